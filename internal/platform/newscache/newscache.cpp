/*
 * Turns a news cache entry into compact JSON and back, and keeps it in one file. Save encodes and
 * hands the text to atomicfile::Write; Load reads the file and passes it to Decode. Decoding is
 * the strict side: it checks the JSON types first, then the fetch time, then that each item has
 * the fields it needs, and one bad item rejects the whole entry.
 */
#include "internal/platform/newscache/newscache.hpp"

#include <filesystem>

#include "base/file.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "internal/platform/atomicfile/atomicfile.hpp"

namespace kestrune::platform::newscache {

namespace json = base::json;

const base::Error kErrNoFetchTime =
    base::Sentinel("news cache has no fetch timestamp");
const base::Error kErrInvalidItem =
    base::Sentinel("news cache contains an invalid item");

namespace {

// Times before 1970 (the stored form of an unset time included) count as
// unset.
bool IsZero(base::Time t) { return t <= base::Time{}; }

// The ordered JSON type keeps keys as inserted, so the order of these statements is the order in
// the file. imageUrl is left out when empty.
json::OrderedJson EncodeItem(const news::Item& item) {
  json::OrderedJson out = {{"id", item.id},
                           {"title", item.title},
                           {"url", item.url},
                           {"summary", item.summary}};
  if (!item.image_url.empty()) out["imageUrl"] = item.image_url;
  out["publishedAt"] = base::FormatRFC3339Nano(item.published_at);
  out["category"] = item.category;
  return out;
}

// Fails on a wrong type but not on a missing key, which leaves the field at its default. IsValid
// catches the missing ones that matter.
base::Result<news::Item> DecodeItem(const json::Json& doc) {
  if (!doc.is_object()) {
    return base::Fail("json: cannot unmarshal " + std::string(doc.type_name()) +
                      " into news item");
  }
  news::Item item;
  KST_TRY(json::Read(doc, "id", item.id));
  KST_TRY(json::Read(doc, "title", item.title));
  KST_TRY(json::Read(doc, "url", item.url));
  KST_TRY(json::Read(doc, "summary", item.summary));
  KST_TRY(json::Read(doc, "imageUrl", item.image_url));
  KST_TRY(json::ReadTime(doc, "publishedAt", item.published_at));
  KST_TRY(json::Read(doc, "category", item.category));
  return item;
}

// Summary, image and category may be empty.
bool IsValid(const news::Item& item) {
  return !item.id.empty() && !item.title.empty() && !item.url.empty() &&
         !IsZero(item.published_at);
}

}  // namespace

std::string Encode(const news::CacheEntry& entry) {
  json::OrderedJson items = json::OrderedJson::array();
  for (const news::Item& item : entry.items) items.push_back(EncodeItem(item));
  json::OrderedJson doc = {
      {"items", std::move(items)},
      {"fetchedAt", base::FormatRFC3339Nano(entry.fetched_at)}};
  return json::Dump(doc);
}

base::Result<news::CacheEntry> Decode(std::string_view text) {
  KST_ASSIGN(json::Json doc, json::Parse(text));
  if (!doc.is_object()) {
    return base::Fail("json: cannot unmarshal " + std::string(doc.type_name()) +
                      " into news cache");
  }
  news::CacheEntry entry;
  // An absent or null list counts as no items; any other value that is not an array is an error.
  if (const json::Json* items = json::Find(doc, "items");
      items != nullptr && !items->is_null()) {
    if (!items->is_array()) {
      return base::Fail("json: cannot unmarshal " +
                        std::string(items->type_name()) +
                        " into field items of type array");
    }
    for (const json::Json& raw : *items) {
      KST_ASSIGN(news::Item item, DecodeItem(raw));
      entry.items.push_back(std::move(item));
    }
  }
  KST_TRY(json::ReadTime(doc, "fetchedAt", entry.fetched_at));
  // Tested before the items, so an entry lacking both a fetch time and a valid item reports
  // kErrNoFetchTime.
  if (IsZero(entry.fetched_at)) return base::Fail(kErrNoFetchTime);
  for (const news::Item& item : entry.items) {
    if (!IsValid(item)) return base::Fail(kErrInvalidItem);
  }
  return entry;
}

base::Result<news::CacheEntry> Cache::Load() {
  base::Result<std::string> content = base::ReadFile(path_.string());
  if (!content) {
    std::error_code ec;
    // symlink_status does not follow links. A link whose target is gone is therefore reported as a
    // read failure, and "not found" means that nothing exists at the path.
    if (std::filesystem::symlink_status(path_, ec).type() ==
        std::filesystem::file_type::not_found) {
      return base::Fail(news::kErrNewsCacheNotFound);
    }
    return base::Fail(base::Wrap(content.error(), "read news cache"));
  }
  return Decode(*content);
}

// Writes the entry as given; the checks on items and fetch time run only in Decode.
base::Status Cache::Save(const news::CacheEntry& entry) {
  return atomicfile::Write(path_, Encode(entry));
}

}  // namespace kestrune::platform::newscache
