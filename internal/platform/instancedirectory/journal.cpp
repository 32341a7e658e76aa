/*
 * Keeps a record of running imports as one JSON file each, with the id held only in the file name.
 * Record makes the id and writes the file, List recovers ids and contents from the folder, and
 * Forget deletes by id. Nothing is cached in memory, so List also finds records written by an
 * earlier run of the program.
 */
#include "internal/platform/instancedirectory/journal.hpp"

#include <filesystem>

#include "base/file.hpp"
#include "base/id.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "internal/platform/atomicfile/atomicfile.hpp"

namespace kestrune::platform::instancedirectory {

namespace fs = std::filesystem;
using base::json::Json;

namespace {

// The id comes from the caller because the file does not contain it. One item of the wrong type
// rejects the whole entry, so a caller never gets a shortened `before` list.
base::Result<instances::ImportJournal::Entry> ReadEntry(const fs::path& path,
                                                        std::string id) {
  base::Result<std::string> text = base::ReadFile(path.string());
  if (!text) return base::Fail("cannot open import journal");
  KST_ASSIGN(Json doc, base::json::Parse(*text));
  if (!doc.is_object() || !doc["directory"].is_string() ||
      !doc["before"].is_array()) {
    return base::Fail("invalid import journal");
  }
  instances::ImportJournal::Entry entry;
  entry.id = std::move(id);
  entry.directory = doc["directory"].get<std::string>();
  for (const Json& item : doc["before"]) {
    if (!item.is_string()) return base::Fail("invalid import journal");
    entry.before.insert(item.get<std::string>());
  }
  return entry;
}

}  // namespace

std::string ImportJournalFiles::PathOf(std::string_view id) const {
  return (fs::path(dir_) / (std::string(kImportJournalPrefix) +
                            std::string(id) +
                            std::string(kImportJournalSuffix)))
      .string();
}

base::Result<std::string> ImportJournalFiles::Record(
    const std::string& directory, const std::set<std::string>& before) {
  std::string id = base::NewId();
  Json doc{{"directory", directory}, {"before", before}};
  // The id is returned only after the write has succeeded, so a caller never holds an id without a
  // file.
  KST_TRY(atomicfile::Write(PathOf(id), base::json::Dump(doc) + "\n"));
  return id;
}

base::Status ImportJournalFiles::Forget(std::string_view id) {
  std::error_code ec;
  // Removing a file that does not exist sets no error, so forgetting an id twice succeeds.
  fs::remove(PathOf(id), ec);
  if (ec) return base::Fail("remove import journal: " + ec.message());
  return base::Ok();
}

base::Result<std::vector<instances::ImportJournal::Entry>>
ImportJournalFiles::List() {
  std::vector<Entry> entries;
  std::error_code ec;
  fs::directory_iterator it(dir_, ec);
  // Before the folder has been created there are simply no journals, which is not a failure.
  if (ec == std::errc::no_such_file_or_directory) return entries;
  if (ec) return base::Fail("list import journals: " + ec.message());
  for (const fs::directory_entry& file : it) {
    const std::string name = file.path().filename().string();
    if (!name.starts_with(kImportJournalPrefix) ||
        !name.ends_with(kImportJournalSuffix) || !file.is_regular_file()) {
      continue;
    }
    // ".kestrune-import-ab12.json" has 26 characters; less 17 for the prefix and 5 for the suffix
    // leaves 4, "ab12". Prefix and suffix cannot overlap in a name that passed the test above, so
    // the length never goes below zero.
    std::string id = name.substr(
        kImportJournalPrefix.size(),
        name.size() - kImportJournalPrefix.size() - kImportJournalSuffix.size());
    base::Result<Entry> entry = ReadEntry(file.path(), id);
    if (!entry) {
      base::log::Warn("skipping an unreadable import journal",
                      {{"path", file.path().string()},
                       {"error", entry.error()}});
      // One damaged file must not hide the other journals, so it is logged and left in place.
      continue;
    }
    entries.push_back(std::move(*entry));
  }
  return entries;
}

}  // namespace kestrune::platform::instancedirectory
