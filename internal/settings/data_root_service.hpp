// What the settings page uses to show, check and move the data folder: it
// holds the relocation gate across the move, runs the copy on a background
// worker, reports progress and failure as events, and quits the launcher so
// that the new process started by the move can finish it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "base/worker_group.hpp"
#include "internal/events/publisher.hpp"
#include "internal/mutations/admission.hpp"

namespace kestrune::settings {

// A prepared move, run once on a background worker.
class Relocation {
 public:
  virtual ~Relocation() = default;
  virtual base::Status Run(
      const base::Context& ctx,
      const std::function<void(int64_t copied, int64_t total)>& progress) = 0;
};

class DataRoot {
 public:
  virtual ~DataRoot() = default;
  virtual base::Status CheckTarget(const std::string& path) = 0;
  virtual base::Result<std::string> Current() = 0;
  virtual std::string Home() = 0;
  virtual base::Result<std::unique_ptr<Relocation>> PrepareRelocation(
      const std::string& path) = 0;
  virtual base::Result<std::string> ReadError() = 0;
  // Whether the failure means the target cannot be created or written into.
  virtual bool IsTargetNotWritable(const base::Error& err) = 0;
};

class RelocationChecker {
 public:
  virtual ~RelocationChecker() = default;
  virtual base::Status CheckDataRootRelocation(const base::Context& ctx) = 0;
};

class Quitter {
 public:
  virtual ~Quitter() = default;
  virtual void Quit(const base::Context& ctx) = 0;
};

struct DataFolder {
  std::string current_path;
  std::string default_path;
  std::string last_error;
};

inline constexpr char kNoWriteAccessMessage[] =
    "Kestrune has no write access to this folder";
inline constexpr char kShuttingDownMessage[] = "The launcher is shutting down";

class DataRootService {
 public:
  struct Ports {
    DataRoot* root = nullptr;
    mutations::RelocationGate* gate = nullptr;
    RelocationChecker* checker = nullptr;
    base::WorkerGroup* workers = nullptr;
    events::Publisher* events = nullptr;
    Quitter* quitter = nullptr;
    std::function<base::Time()> now = base::Now;
  };

  explicit DataRootService(Ports ports);

  base::Result<DataFolder> Get();
  base::Status Check(const base::Context& ctx, const std::string& path);
  base::Status Move(const base::Context& ctx, const std::string& path);

  // How long the worker waits between the last event and quitting.
  void SetQuitDelayForTesting(std::chrono::milliseconds delay) {
    quit_delay_ = delay;
  }

 private:
  void RunMove(const base::Context& ctx,
               std::unique_ptr<Relocation> relocation);
  base::Error TranslateTargetFailure(const base::Error& err);
  void PublishProgress(int64_t copied, int64_t total, double progress,
                       const char* phase);

  Ports ports_;
  std::chrono::milliseconds quit_delay_{500};
};

}  // namespace kestrune::settings
