// The news cache file: one compact JSON document holding the items of the
// last successful fetch and its time, replaced atomically with mode 0600.
#pragma once

#include <filesystem>

#include "base/error.hpp"
#include "internal/news/feed.hpp"
#include "internal/news/ports.hpp"

namespace kestrune::platform::newscache {

// Load's failures besides news::kErrNewsCacheNotFound, read failures and
// JSON decoding failures.
extern const base::Error
    kErrNoFetchTime;  // "news cache has no fetch timestamp"
extern const base::Error
    kErrInvalidItem;  // "news cache contains an invalid item"

// The stored form, and its reading; exposed for tests and tools.
std::string Encode(const news::CacheEntry& entry);
base::Result<news::CacheEntry> Decode(std::string_view text);

// Not synchronised: the news service serialises its calls.
class Cache final : public news::Cache {
 public:
  explicit Cache(std::filesystem::path path) : path_(std::move(path)) {}

  base::Result<news::CacheEntry> Load() override;
  base::Status Save(const news::CacheEntry& entry) override;

 private:
  std::filesystem::path path_;
};

}  // namespace kestrune::platform::newscache
