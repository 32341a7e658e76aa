// In-memory stand-ins for the version services' ports, for tests.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/versions/ports.hpp"
#include "internal/versions/reader.hpp"
#include "internal/versions/repository.hpp"

namespace kestrune::versions {

// Keeps records with the store's rules (repository_testing.hpp): newest
// install first, a plain insert refuses an existing ID, an update or a
// deletion of an unknown one is GAME_VERSION_NOT_FOUND. Counts the writes of
// UpdateVersion. It does not know instances, so it refuses no deletion.
class MemoryRepository final : public Repository {
 public:
  base::Result<std::vector<GameVersion>> ListVersions(
      const base::Context&) override {
    std::scoped_lock lock(mu_);
    std::vector<GameVersion> out;
    for (const auto& [id, v] : rows_) out.push_back(v);
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.installed_at > b.installed_at;
    });
    return out;
  }
  base::Result<GameVersion> GetVersion(const base::Context&,
                                       std::string_view id) override {
    std::scoped_lock lock(mu_);
    auto it = rows_.find(std::string(id));
    if (it == rows_.end()) {
      return base::Fail(NotFound());
    }
    return it->second;
  }
  base::Status SaveVersion(const base::Context& ctx,
                           const GameVersion& version) override {
    std::scoped_lock lock(mu_);
    if (base::Error err = ctx.Err()) return base::Fail(err);
    if (rows_.contains(version.id)) {
      return base::Fail(errs::New(errs::kGameVersionAlreadyInstalled,
                                  "This game version is already installed"));
    }
    rows_.emplace(version.id, version);
    return base::Ok();
  }
  base::Status UpdateVersion(const base::Context&,
                             const GameVersion& version) override {
    std::scoped_lock lock(mu_);
    auto it = rows_.find(version.id);
    if (it == rows_.end()) return base::Fail(NotFound());
    ++updates_;
    it->second = version;
    return base::Ok();
  }
  base::Status DeleteVersion(const base::Context&,
                             std::string_view id) override {
    std::scoped_lock lock(mu_);
    if (rows_.erase(std::string(id)) == 0) return base::Fail(NotFound());
    return base::Ok();
  }

  int Updates() const {
    std::scoped_lock lock(mu_);
    return updates_;
  }
  size_t Size() const {
    std::scoped_lock lock(mu_);
    return rows_.size();
  }

 private:
  static base::Error NotFound() {
    return errs::New(errs::kGameVersionNotFound, "Game version not found");
  }

  mutable std::mutex mu_;
  std::map<std::string, GameVersion> rows_;
  int updates_ = 0;
};

// Answers with the name of the instance registered for a version.
class FakeReferences final : public References {
 public:
  base::Result<std::optional<std::string>> VersionReference(
      const base::Context&, std::string_view id) override {
    auto it = users.find(std::string(id));
    if (it == users.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  std::map<std::string, std::string> users;
};

class FakeCatalog final : public Catalog {
 public:
  base::Result<std::vector<AvailableGameVersion>> List(
      const base::Context&) override {
    if (failure) return base::Fail(failure);
    return entries;
  }
  std::vector<AvailableGameVersion> entries;
  base::Error failure;
};

// The stored version records as they are, in place of the reader that
// checks them against the disk.
class StoredVersions final : public VersionReader {
 public:
  explicit StoredVersions(Repository& repository) : repository_(repository) {}
  base::Result<GameVersion> Get(const base::Context& ctx,
                                std::string_view id) override {
    return repository_.GetVersion(ctx, id);
  }
  base::Result<GameVersion> ResolveExecutable(const base::Context& ctx,
                                              std::string_view id) override {
    return Get(ctx, id);
  }

 private:
  Repository& repository_;
};

}  // namespace kestrune::versions
