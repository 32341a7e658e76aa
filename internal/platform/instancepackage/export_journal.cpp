/*
 * Keeps one small JSON note for each package write and uses the notes still there at start-up to
 * find and delete half-written files. Note stores the target path in a new file and Drop removes
 * it by the returned path. SweepLeftovers reads each remaining note, has SweepTarget delete the
 * matching files, then drops the note. It takes every note for an ended write, so it must not run
 * beside an export.
 */
#include "internal/platform/instancepackage/export_journal.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/file.hpp"
#include "base/id.hpp"
#include "base/json.hpp"
#include "base/log.hpp"

namespace kestrune::platform::instancepackage {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartial = ".partial";
constexpr size_t kLibraryTempSuffix = 6;

// Gives nothing for a note that cannot be read or parsed, such as one cut short by a crash; the
// sweep then deletes no package file for it.
std::optional<std::string> ReadTarget(const fs::path& note) {
  base::Result<std::string> text = base::ReadFile(note.string());
  if (!text) return std::nullopt;
  base::Result<base::json::Json> doc = base::json::Parse(*text);
  if (!doc || !doc->is_object() || !(*doc)["target"].is_string()) {
    return std::nullopt;
  }
  return (*doc)["target"].get<std::string>();
}

// A regular file (not a link) changed no earlier than the note was made.
bool MadeSince(const fs::path& path, const struct stat& note) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return false;
  }
  // Compares whole seconds, so a partial file from the same second as its note counts: 100 against
  // 100 passes, 99 does not.
  return info.st_mtim.tv_sec >= note.st_mtim.tv_sec;
}

void RemoveLeftover(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec) {
    base::log::Warn("could not remove a partial package a killed export left",
                    {{"path", path.string()}, {"error", ec.message()}});
    return;
  }
  base::log::Warn("removed a partial package a killed export left",
                  {{"path", path.string()}});
}

// For "/x/pack.zip" this looks at "/x/pack.zip.partial" and at names of exactly 17 + 6 characters
// such as "pack.zip.partial.a1B2c3". The finished "/x/pack.zip" is never a candidate.
void SweepTarget(const std::string& target, const struct stat& note) {
  const fs::path partial = target + std::string(kPartial);
  if (MadeSince(partial, note)) RemoveLeftover(partial);
  const std::string prefix = partial.filename().string() + ".";
  std::error_code ec;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(partial.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == prefix.size() + kLibraryTempSuffix &&
        name.starts_with(prefix) && MadeSince(entry.path(), note)) {
      RemoveLeftover(entry.path());
    }
  }
}

}  // namespace

base::Result<std::string> ExportJournal::Note(const std::string& target) const {
  if (folder_.empty()) return std::string();
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return base::Fail("create " + folder_ + ": " + ec.message());
  const std::string note = folder_ + "/" + base::NewId() + ".json";
  std::ofstream out(note, std::ios::binary | std::ios::trunc);
  out << base::json::Dump(base::json::Json{{"target", target}}) << "\n";
  // Flushed before the check, so that a failed write shows in the stream state and is reported
  // before the caller goes on.
  out.flush();
  if (!out) return base::Fail("write " + note);
  return note;
}

void ExportJournal::Drop(const std::string& note) {
  // Note returns an empty path when no journal is kept, so callers can pass its result on
  // unchecked.
  if (note.empty()) return;
  std::error_code ec;
  fs::remove(note, ec);
  if (ec) {
    base::log::Warn("could not remove an export note",
                    {{"path", note}, {"error", ec.message()}});
  }
}

void ExportJournal::SweepLeftovers() const {
  if (folder_.empty()) return;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, ec)) {
    struct stat note{};
    if (!entry.path().string().ends_with(".json") ||
        ::lstat(entry.path().c_str(), &note) != 0 || !S_ISREG(note.st_mode)) {
      continue;
    }
    if (std::optional<std::string> target = ReadTarget(entry.path())) {
      SweepTarget(*target, note);
    }
    // Dropped even when unreadable, so that a bad note does not come back at each start.
    Drop(entry.path().string());
  }
}

}  // namespace kestrune::platform::instancepackage
