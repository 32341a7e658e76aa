/*
 * Turns the API's JSON replies into the client's own types in two passes. The Read functions copy
 * a document into plain Api records and are strict: a field of the wrong type fails the whole
 * reply. ConvertSummaries and MapDetails then build the public types from those records and are
 * lenient: a date that can't be read is left unset, an odd side becomes "unknown", and an unusable
 * screenshot is dropped. No state is kept between calls.
 */
#include "velquist/moddb/convert.hpp"

#include <algorithm>
#include <chrono>
#include <set>

namespace velquist::moddb::internal {

namespace {

using base::json::Json;

base::Error Mismatch(std::string_view key, std::string_view want) {
  return base::Error(fmt::format(
      "json: cannot unmarshal into field {} of type {}", key, want));
}

// A list of texts where a null element reads as an empty text.
base::Status ReadTexts(const Json& object, std::string_view key,
                       std::vector<std::string>& out) {
  // A missing or null list is not an error and leaves out as it was.
  const Json* v = base::json::Find(object, key);
  if (v == nullptr || v->is_null()) return base::Ok();
  if (!v->is_array()) return base::Fail(Mismatch(key, "[]string"));
  std::vector<std::string> values;
  values.reserve(v->size());
  for (const Json& item : *v) {
    if (item.is_null()) {
      values.emplace_back();
    } else if (item.is_string()) {
      values.push_back(item.get<std::string>());
    } else {
      return base::Fail(Mismatch(key, "string"));
    }
  }
  // Assigned only when the whole list has been read, so a bad element halfway leaves out
  // untouched.
  out = std::move(values);
  return base::Ok();
}

// A list of records, each read by `read`; a null element is a zero record.
template <typename T, typename ReadOne>
base::Status ReadRecords(const Json& object, std::string_view key,
                         std::vector<T>& out, ReadOne read) {
  const Json* v = base::json::Find(object, key);
  if (v == nullptr || v->is_null()) return base::Ok();
  if (!v->is_array()) return base::Fail(Mismatch(key, "array"));
  // Sized up front so that a null element can be skipped and still leave its zero record in place,
  // keeping positions in step with the array.
  std::vector<T> values(v->size());
  for (size_t i = 0; i < v->size(); ++i) {
    const Json& item = (*v)[i];
    if (item.is_null()) continue;
    if (!item.is_object()) return base::Fail(Mismatch(key, "object"));
    KST_TRY(read(item, values[i]));
  }
  out = std::move(values);
  return base::Ok();
}

// Stops at the first field that doesn't fit; s may by then be partly filled. ReadRecords reads
// into a local list, so such a record never reaches its caller.
base::Status ReadSummary(const Json& o, ApiSummary& s) {
  KST_TRY(base::json::Read(o, "modid", s.mod_id));
  KST_TRY(base::json::Read(o, "assetid", s.asset_id));
  KST_TRY(base::json::Read(o, "downloads", s.downloads));
  KST_TRY(base::json::Read(o, "name", s.name));
  KST_TRY(base::json::Read(o, "summary", s.summary));
  KST_TRY(base::json::Read(o, "author", s.author));
  KST_TRY(base::json::Read(o, "side", s.side));
  KST_TRY(base::json::Read(o, "type", s.type));
  KST_TRY(base::json::Read(o, "lastreleased", s.last_released));
  KST_TRY(ReadTexts(o, "modidstrs", s.mod_id_strs));
  KST_TRY(base::json::Read(o, "urlalias", s.url_alias));
  KST_TRY(base::json::Read(o, "logo", s.logo));
  KST_TRY(ReadTexts(o, "tags", s.tags));
  return base::Ok();
}

base::Status ReadRelease(const Json& o, ApiRelease& r) {
  KST_TRY(base::json::Read(o, "releaseid", r.release_id));
  KST_TRY(base::json::Read(o, "mainfile", r.main_file));
  KST_TRY(base::json::Read(o, "filename", r.filename));
  KST_TRY(ReadTexts(o, "tags", r.tags));
  KST_TRY(base::json::Read(o, "modversion", r.mod_version));
  KST_TRY(base::json::Read(o, "created", r.created));
  KST_TRY(base::json::Read(o, "changelog", r.changelog));
  return base::Ok();
}

base::Status ReadDetail(const Json& o, ApiDetail& d) {
  KST_TRY(base::json::Read(o, "modid", d.mod_id));
  KST_TRY(base::json::Read(o, "name", d.name));
  KST_TRY(base::json::Read(o, "text", d.text));
  KST_TRY(base::json::Read(o, "author", d.author));
  KST_TRY(base::json::Read(o, "urlalias", d.url_alias));
  KST_TRY(base::json::Read(o, "logofile", d.logo_file));
  KST_TRY(base::json::Read(o, "homepageurl", d.homepage_url));
  KST_TRY(base::json::Read(o, "sourcecodeurl", d.source_code_url));
  KST_TRY(base::json::Read(o, "downloads", d.downloads));
  KST_TRY(base::json::Read(o, "side", d.side));
  KST_TRY(base::json::Read(o, "created", d.created));
  KST_TRY(base::json::Read(o, "lastreleased", d.last_released));
  KST_TRY(ReadTexts(o, "tags", d.tags));
  KST_TRY(ReadRecords(o, "releases", d.releases, ReadRelease));
  // The elements are kept as raw JSON because a screenshot may be a text or an object.
  // ParseScreenshot judges them one by one later, so an odd element costs that screenshot and not
  // the reply; only a value that isn't an array fails here.
  if (const Json* shots = base::json::Find(o, "screenshots");
      shots != nullptr && !shots->is_null()) {
    if (!shots->is_array()) return base::Fail(Mismatch("screenshots", "array"));
    d.screenshots.assign(shots->begin(), shots->end());
  }
  return base::Ok();
}

// A null document is let through like an object. Any other kind, such as an array or a number,
// fails with its JSON type named in the error.
base::Status RequireObject(const Json& doc) {
  if (doc.is_object() || doc.is_null()) return base::Ok();
  return base::Fail(fmt::format("json: cannot unmarshal {} into reply record",
                                doc.type_name()));
}

std::string Decimal(int64_t v) { return std::to_string(v); }

// Has no overflow check: its callers pass at most four digits, so v stays within 9999. A sign or a
// space is refused, and out is written only on success.
bool ParseDigits(std::string_view s, int& out) {
  if (s.empty()) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// "2024-03-15 18:20:05" with an optional fraction after "." or ",", in UTC;
// the hour may have one digit.
std::optional<base::Time> ParseSpaceSeparated(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The shortest text accepted is "2024-03-15 8:20:05", 18 characters long. Checking the length
  // first also keeps the indexes 4, 7 and 10 in range.
  if (s.size() < 18 || s[4] != '-' || s[7] != '-' || s[10] != ' ') {
    return std::nullopt;
  }
  if (!ParseDigits(s.substr(0, 4), year) ||
      !ParseDigits(s.substr(5, 2), month) ||
      !ParseDigits(s.substr(8, 2), day)) {
    return std::nullopt;
  }
  std::string_view clock = s.substr(11);
  size_t colon = clock.find(':');
  // The colon's position gives the number of hour digits: 1 for "8:20:05", 2 for "18:20:05". A
  // missing colon gives npos, which is neither, and is refused too.
  if (colon != 1 && colon != 2) return std::nullopt;
  if (!ParseDigits(clock.substr(0, colon), hour)) return std::nullopt;
  clock.remove_prefix(colon + 1);
  // What is left must begin with five characters such as "20:05"; minutes and seconds have two
  // digits each.
  if (clock.size() < 5 || clock[2] != ':' ||
      !ParseDigits(clock.substr(0, 2), minute) ||
      !ParseDigits(clock.substr(3, 2), second)) {
    return std::nullopt;
  }
  clock.remove_prefix(5);
  int64_t nanos = 0;
  if (!clock.empty()) {
    // Anything but a fraction after the seconds, a zone suffix for instance, is refused here, and
    // ParseDate then tries the text as RFC 3339.
    if (clock[0] != '.' && clock[0] != ',') return std::nullopt;
    std::string_view frac = clock.substr(1);
    if (frac.empty()) return std::nullopt;
    for (size_t i = 0; i < frac.size(); ++i) {
      if (frac[i] < '0' || frac[i] > '9') return std::nullopt;
      // Digits past the ninth are checked but dropped, as nanoseconds can't hold them; this also
      // keeps the sum below one billion.
      if (i < 9) nanos = nanos * 10 + (frac[i] - '0');
    }
    // Scales short fractions up to nanoseconds: ".5" gives 5, then eight multiplications by ten
    // make it 500,000,000.
    for (size_t i = frac.size(); i < 9; ++i) nanos *= 10;
  }
  using namespace std::chrono;
  year_month_day date{std::chrono::year(year), std::chrono::month(month),
                      std::chrono::day(day)};
  // ok() refuses days the calendar lacks, such as 2023-02-29. A leap second written as 60 is
  // refused as well.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  return base::Time(sys_days(date)) + hours(hour) + minutes(minute) +
         seconds(second) + nanoseconds(nanos);
}

}  // namespace

base::Status ReadModsResponse(const Json& doc, ModsResponse& out) {
  KST_TRY(RequireObject(doc));
  KST_TRY(base::json::Read(doc, "statuscode", out.status_code));
  KST_TRY(ReadRecords(doc, "mods", out.mods, ReadSummary));
  return base::Ok();
}

// A reply without a mod, or with a null one, still reads successfully and leaves out.mod as it
// was. Telling that from a real record is up to the caller, which looks at the mod id.
base::Status ReadModResponse(const Json& doc, ModResponse& out) {
  KST_TRY(RequireObject(doc));
  KST_TRY(base::json::Read(doc, "statuscode", out.status_code));
  if (const Json* mod = base::json::Find(doc, "mod");
      mod != nullptr && !mod->is_null()) {
    if (!mod->is_object()) return base::Fail(Mismatch("mod", "object"));
    KST_TRY(ReadDetail(*mod, out.mod));
  }
  return base::Ok();
}

// Keeps the order of the listing but can return fewer entries than it was given, even none for a
// listing that wasn't empty.
std::vector<Mod> ConvertSummaries(const std::vector<ApiSummary>& summaries) {
  std::vector<Mod> mods;
  mods.reserve(summaries.size());
  for (const ApiSummary& s : summaries) {
    // Entries of another type are left out, as are those without an id, which includes the zero
    // records that null elements leave behind.
    if (s.type != "mod" || s.mod_id == 0) continue;
    Mod m;
    m.id = Decimal(s.mod_id);
    // An asset id of 0 stays an empty text rather than "0", so a lookup by asset id can't match
    // it.
    if (s.asset_id != 0) m.asset_id = Decimal(s.asset_id);
    // The url alias is preferred; the first of the mod's id strings stands in when there is none.
    if (!s.url_alias.empty()) {
      m.slug = s.url_alias;
    } else if (!s.mod_id_strs.empty()) {
      m.slug = s.mod_id_strs.front();
    }
    m.name = s.name;
    m.author_name = s.author;
    m.summary = s.summary;
    m.image_url = s.logo;
    m.side = NormalizeSide(s.side);
    m.mod_id_strings = NonEmpty(s.mod_id_strs);
    m.tags = NonEmpty(s.tags);
    m.downloads = s.downloads;
    m.updated_at = ParseDate(s.last_released);
    mods.push_back(std::move(m));
  }
  return mods;
}

// Builds the public record from one detail record, releases and screenshots included. It doesn't
// check for a zero id; the caller must have made sure that a mod was found.
ModDetails MapDetails(const ApiDetail& d) {
  ModDetails m;
  m.id = Decimal(d.mod_id);
  m.slug = d.url_alias;
  m.name = d.name;
  m.author_name = d.author;
  m.image_url = d.logo_file;
  // Takes the first release in the reply's order; versions are not compared. Releases listed as
  // "2.0.0", "1.0.0" give "2.0.0".
  if (!d.releases.empty()) m.latest_version = d.releases.front().mod_version;
  m.side = NormalizeSide(d.side);
  // The set merges the tags of all releases without repeats: {"1.21.0", "1.20.0"} and {"1.21.0"}
  // become "1.20.0", "1.21.0". The order is that of text, so "1.10.0" comes before "1.9.0".
  std::set<std::string> game_versions;
  for (const ApiRelease& r : d.releases)
    game_versions.insert(r.tags.begin(), r.tags.end());
  m.game_versions.assign(game_versions.begin(), game_versions.end());
  m.tags = NonEmpty(d.tags);
  m.downloads = d.downloads;
  m.created_at = ParseDate(d.created);
  m.updated_at = ParseDate(d.last_released);
  m.description = d.text;
  for (const Json& shot : d.screenshots) {
    if (std::optional<Screenshot> s = ParseScreenshot(shot))
      m.screenshots.push_back(*s);
  }
  m.releases.reserve(d.releases.size());
  for (const ApiRelease& r : d.releases) {
    Release rel;
    rel.id = Decimal(r.release_id);
    rel.version = r.mod_version;
    rel.game_versions = NonEmpty(r.tags);
    // The type is worked out from the version text, as the release record has no field for it.
    rel.release_type = ReleaseType(r.mod_version);
    rel.file_name = r.filename;
    rel.download_url = r.main_file;
    rel.published_at = ParseDate(r.created);
    rel.changelog = r.changelog;
    m.releases.push_back(std::move(rel));
  }
  m.website_url = d.homepage_url;
  m.source_url = d.source_code_url;
  return m;
}

std::vector<std::string> NonEmpty(const std::vector<std::string>& list) {
  std::vector<std::string> kept;
  for (const std::string& s : list) {
    // Trimming only decides whether a text is blank; the ones kept go in unchanged, outer spaces
    // included.
    if (!base::TrimSpace(s).empty()) kept.push_back(s);
  }
  return kept;
}

// Ignores case and outer spaces, so " Both " gives "both"; an empty or unrecognised side gives
// "unknown".
Side NormalizeSide(std::string_view side) {
  std::string s = base::ToLower(base::TrimSpace(side));
  if (s == "both" || s == "client" || s == "server") return s;
  return "unknown";
}

// Tries the space-separated form first and RFC 3339 second. Empty or unreadable text gives no date
// rather than an error, so one bad date doesn't lose the mod.
std::optional<base::Time> ParseDate(std::string_view text) {
  text = base::TrimSpace(text);
  if (text.empty()) return std::nullopt;
  if (std::optional<base::Time> t = ParseSpaceSeparated(text)) return t;
  if (base::Result<base::Time> t = base::ParseRFC3339(text)) return *t;
  return std::nullopt;
}

std::string ReleaseType(std::string_view version) {
  std::string v = base::ToLower(version);
  // Alpha is looked for first, so a version naming both, such as "2.0-alpha-pre", is an alpha. The
  // markers match anywhere in the lowercased text: "1.0.0-RC.1" gives "beta", and a version with
  // no marker, even an empty one, gives "stable".
  if (v.find("alpha") != std::string::npos) return "alpha";
  if (v.find("beta") != std::string::npos ||
      v.find("rc") != std::string::npos || v.find("pre") != std::string::npos) {
    return "beta";
  }
  return "stable";
}

std::optional<Screenshot> ParseScreenshot(const Json& value) {
  // The prefix test is case-sensitive and refuses plain http and relative paths alike.
  auto https = [](const Json& v) {
    return v.is_string() &&
           v.get_ref<const std::string&>().starts_with("https://");
  };
  if (value.is_string()) {
    if (!https(value)) return std::nullopt;
    return Screenshot{value.get<std::string>(), ""};
  }
  if (!value.is_object()) return std::nullopt;
  // The order is the order of preference. A key whose value isn't an https text is passed over
  // rather than ending the search, so a relative "mainfile" still lets a good "url" be used.
  for (const char* key : {"mainfile", "url", "file", "filename", "image"}) {
    auto it = value.find(key);
    if (it == value.end() || !https(*it)) continue;
    Screenshot s{it->get<std::string>(), ""};
    // A caption that is missing or not a text leaves the caption empty and doesn't cost the
    // screenshot.
    if (auto caption = value.find("caption");
        caption != value.end() && caption->is_string()) {
      s.caption = caption->get<std::string>();
    }
    return s;
  }
  return std::nullopt;
}

}  // namespace velquist::moddb::internal
