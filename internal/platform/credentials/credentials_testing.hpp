// A keyring in memory for tests, which can be told to fail with any kind of
// native failure.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/file.hpp"
#include "internal/platform/credentials/store.hpp"

namespace kestrune::platform::credentials::testkit {

// Provides two keyring backends for tests behind the KeyringBackend interface, one holding entries
// in a map and one in files. Both identify an entry by service and user joined with a colon, and
// report a missing one as a kNotFound failure. In the map version, Delete, Get and Set pass
// through one call counter before they touch the entries, and that counter decides whether an
// injected failure is returned. Blob and Put reach the same map uncounted. One mutex guards the
// map, the counter and the failure settings.
class MemoryBackend final : public KeyringBackend {
 public:
  // Every call from the `after`-th on (counting from 0) fails with `kind`.
  void FailFrom(int after, int kind) {
    std::scoped_lock lock(mu_);
    // The threshold is compared with the calls made since construction, as the counter is not
    // reset here. After five calls, FailFrom(2, kind) therefore fails the very next one.
    fail_from_ = after;
    fail_kind_ = kind;
  }
  void Heal() {
    std::scoped_lock lock(mu_);
    fail_from_.reset();
  }

  base::Status Delete(const base::Context&, std::string_view service,
                      std::string_view user) override {
    std::scoped_lock lock(mu_);
    // Counting comes first, so an injected failure returns before the entry is erased. Count takes
    // no lock itself and relies on the one held here, since a std::mutex must not be locked twice
    // by one thread.
    KST_TRY(Count(NativeOperation::kDelete));
    if (entries_.erase(Key(service, user)) == 0) {
      return base::Fail(
          NativeFailure(NativeFailureKind::kNotFound, NativeOperation::kDelete,
                        NativeTarget::kItem, base::Error("none")));
    }
    return base::Ok();
  }
  base::Result<std::string> Get(const base::Context&, std::string_view service,
                                std::string_view user) override {
    std::scoped_lock lock(mu_);
    KST_TRY(Count(NativeOperation::kGet));
    auto it = entries_.find(Key(service, user));
    if (it == entries_.end()) {
      return base::Fail(
          NativeFailure(NativeFailureKind::kNotFound, NativeOperation::kGet,
                        NativeTarget::kItem, base::Error("none")));
    }
    return it->second;
  }
  base::Status Set(const base::Context&, std::string_view service,
                   std::string_view user, std::string_view secret) override {
    std::scoped_lock lock(mu_);
    KST_TRY(Count(NativeOperation::kSet));
    entries_[Key(service, user)] = std::string(secret);
    return base::Ok();
  }

  // The stored blob of an account under the launcher's service name.
  std::optional<std::string> Blob(const std::string& user) const {
    std::scoped_lock lock(mu_);
    auto it = entries_.find(Key(kServiceName, user));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void Put(const std::string& user, std::string blob) {
    std::scoped_lock lock(mu_);
    entries_[Key(kServiceName, user)] = std::move(blob);
  }
  size_t Size() const {
    std::scoped_lock lock(mu_);
    return entries_.size();
  }
  int Calls() const {
    std::scoped_lock lock(mu_);
    return calls_;
  }

 private:
  static std::string Key(std::string_view service, std::string_view user) {
    return std::string(service) + ":" + std::string(user);
  }
  base::Status Count(NativeOperation op) {
    // Failing calls are counted too. With a threshold of 2, calls 0 and 1 pass, and call 2 and
    // those after it fail until Heal clears the threshold.
    const int call = calls_++;
    if (fail_from_ && call >= *fail_from_) {
      return base::Fail(
          NativeFailure(static_cast<NativeFailureKind>(fail_kind_), op,
                        NativeTarget::kItem, base::Error("injected failure")));
    }
    return base::Ok();
  }

  mutable std::mutex mu_;
  std::map<std::string, std::string> entries_;
  std::optional<int> fail_from_;
  int fail_kind_ = 0;
  int calls_ = 0;
};

// A keyring kept in a folder, one file per entry, so that what one process
// stored survives it for the next (crash tests).
class FolderBackend final : public KeyringBackend {
 public:
  explicit FolderBackend(std::filesystem::path folder)
      : folder_(std::move(folder)) {
    // A folder that already exists keeps its content, which is how a second process finds the
    // entries of the first.
    std::filesystem::create_directories(folder_);
  }

  base::Status Delete(const base::Context&, std::string_view service,
                      std::string_view user) override {
    if (!std::filesystem::remove(PathOf(service, user))) return NotFound();
    return base::Ok();
  }
  base::Result<std::string> Get(const base::Context&, std::string_view service,
                                std::string_view user) override {
    base::Result<std::string> text =
        base::ReadFile(PathOf(service, user).string());
    if (!text) return base::Fail(NotFound().error());
    return text;
  }
  base::Status Set(const base::Context&, std::string_view service,
                   std::string_view user, std::string_view secret) override {
    // The temporary stream is flushed and closed at the end of this statement, before Set returns.
    // Truncating keeps the tail of a longer earlier secret from staying behind the new one.
    std::ofstream(PathOf(service, user), std::ios::binary | std::ios::trunc)
        << secret;
    return base::Ok();
  }

 private:
  std::filesystem::path PathOf(std::string_view service,
                               std::string_view user) const {
    std::string name;
    // Two hex digits per byte keep characters such as a slash out of the file name: "a:" becomes
    // "613a". The unsigned type keeps the shifted index within 0 to 15 for bytes above 127.
    for (unsigned char c : std::string(service) + ":" + std::string(user)) {
      name += "0123456789abcdef"[c >> 4];
      name += "0123456789abcdef"[c & 15];
    }
    return folder_ / name;
  }
  static base::Status NotFound() {
    return base::Fail(NativeFailure(NativeFailureKind::kNotFound,
                                    NativeOperation::kGet, NativeTarget::kItem,
                                    base::Error("none")));
  }

  std::filesystem::path folder_;
};

}  // namespace kestrune::platform::credentials::testkit
