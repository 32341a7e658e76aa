// The composition root's own adapters: each implements one port of a domain
// package by calling a concrete object of another, passing its failures
// back unchanged. None keeps state or takes a lock of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/worker_group.hpp"
#include "internal/app/lifecycle.hpp"
#include "internal/launching/ports.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/operations/manager.hpp"
#include "internal/operations/repository.hpp"
#include "internal/platform/dataroot/manager.hpp"
#include "internal/presence/service.hpp"
#include "internal/platform/nativefs/nativefs.hpp"
#include "internal/settings/data_root_service.hpp"
#include "internal/transport/bridge/lifecycle.hpp"
#include "internal/transport/bridge/opener.hpp"

namespace kestrune::app {

// The lifecycle's worker group, as the operation manager, the data-folder
// service and presence start their background work, and the lifecycle as
// the controllers take their context from it.
class LifecycleWorkers final : public bridge::Lifecycle {
 public:
  explicit LifecycleWorkers(app::Lifecycle& lifecycle)
      : lifecycle_(lifecycle) {}
  bool Go(base::WorkerFunc work) override;
  base::Context Context() const override { return lifecycle_.Context(); }

 private:
  app::Lifecycle& lifecycle_;
};

// The data-folder manager as the data-folder service sees it.
class DataRootAdapter final : public settings::DataRoot {
 public:
  explicit DataRootAdapter(const platform::dataroot::Manager& manager)
      : manager_(manager) {}

  base::Status CheckTarget(const std::string& path) override;
  base::Result<std::string> Current() override;
  std::string Home() override;
  base::Result<std::unique_ptr<settings::Relocation>> PrepareRelocation(
      const std::string& path) override;
  base::Result<std::string> ReadError() override;
  bool IsTargetNotWritable(const base::Error& err) override;

 private:
  const platform::dataroot::Manager& manager_;
};

// The mutation gate's relocation side.
class RelocationGateAdapter final : public settings::RelocationGate {
 public:
  explicit RelocationGateAdapter(mutations::Gate& gate) : gate_(gate) {}
  base::Status BeginRelocation() override { return gate_.BeginRelocation(); }
  void EndRelocation() override { gate_.EndRelocation(); }

 private:
  mutations::Gate& gate_;
};

// Folders in the desktop's file manager, addresses in its default browser.
class DesktopOpener final : public bridge::Opener {
 public:
  base::Status OpenDirectory(const std::string& path) override {
    return opener_.OpenDirectory(path);
  }
  base::Status OpenUrl(const std::string& address) override {
    return opener_.OpenUrl(address);
  }

 private:
  platform::nativefs::Opener opener_;
};

}  // namespace kestrune::app
