// In-memory stand-ins for the settings ports, for tests of the settings
// services and of their readers.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "internal/settings/repository.hpp"

namespace kestrune::settings {

// Keeps the stored document as the store does: reads overlay it on the
// defaults, saves replace it whole.
class MemoryRepository final : public Repository {
 public:
  base::Result<Settings> GetSettings(const base::Context&) override {
    std::scoped_lock lock(mu_);
    Settings settings;
    if (document_) {
      if (base::Status read = ReadDocument(*document_, settings); !read) {
        return base::Fail(base::Wrap(read.error(), "decode settings"));
      }
    }
    return settings;
  }

  base::Status SaveSettings(const base::Context&,
                            const Settings& settings) override {
    std::scoped_lock lock(mu_);
    if (fail_saves_) return base::Fail("database is locked");
    document_ = ToDocument(settings);
    ++saves_;
    return base::Ok();
  }

  // Puts a document in place as if an earlier run had stored it.
  void SetDocument(base::json::Json document) {
    std::scoped_lock lock(mu_);
    document_ = std::move(document);
  }
  std::optional<base::json::Json> Document() const {
    std::scoped_lock lock(mu_);
    return document_;
  }
  void SetFailSaves(bool fail) {
    std::scoped_lock lock(mu_);
    fail_saves_ = fail;
  }
  int Saves() const {
    std::scoped_lock lock(mu_);
    return saves_;
  }

 private:
  mutable std::mutex mu_;
  std::optional<base::json::Json> document_;
  bool fail_saves_ = false;
  int saves_ = 0;
};

// Records every limit it is given.
class RecordingLimiter final : public DownloadLimiter {
 public:
  void SetLimit(int limit) override {
    std::scoped_lock lock(mu_);
    limits_.push_back(limit);
  }
  std::vector<int> Limits() const {
    std::scoped_lock lock(mu_);
    return limits_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<int> limits_;
};

}  // namespace kestrune::settings
