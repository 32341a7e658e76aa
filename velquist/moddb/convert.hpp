// The API's reply records and their conversion into the client's records.
// Internal to the package.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "velquist/moddb/moddb.hpp"

namespace velquist::moddb::internal {

struct ApiSummary {
  int64_t mod_id = 0;
  int64_t asset_id = 0;
  int64_t downloads = 0;
  std::string name, summary, author, side, type, last_released;
  std::vector<std::string> mod_id_strs;
  std::string url_alias;
  std::string logo;
  std::vector<std::string> tags;
};

struct ModsResponse {
  std::string status_code;
  std::vector<ApiSummary> mods;
};

struct ApiRelease {
  int64_t release_id = 0;
  std::string main_file, filename;
  std::vector<std::string> tags;
  std::string mod_version, created, changelog;
};

struct ApiDetail {
  int64_t mod_id = 0;
  std::string name, text, author, url_alias;
  std::string logo_file, homepage_url, source_code_url;
  int64_t downloads = 0;
  std::string side, created, last_released;
  std::vector<std::string> tags;
  std::vector<ApiRelease> releases;
  std::vector<base::json::Json> screenshots;
};

struct ModResponse {
  std::string status_code;
  ApiDetail mod;
};

base::Status ReadModsResponse(const base::json::Json& doc, ModsResponse& out);
base::Status ReadModResponse(const base::json::Json& doc, ModResponse& out);

// The kept summaries ("mod" entries with an id), in reply order.
std::vector<Mod> ConvertSummaries(const std::vector<ApiSummary>& summaries);
ModDetails MapDetails(const ApiDetail& detail);

// The elements that are not blank, untrimmed, in order.
std::vector<std::string> NonEmpty(const std::vector<std::string>& list);
Side NormalizeSide(std::string_view side);
std::optional<base::Time> ParseDate(std::string_view text);
std::string ReleaseType(std::string_view version);
std::optional<Screenshot> ParseScreenshot(const base::json::Json& value);

}  // namespace velquist::moddb::internal
