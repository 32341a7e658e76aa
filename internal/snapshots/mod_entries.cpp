/*
 * Identifies, compares and checks mod entries. ModKey gives each entry the identity by which
 * SameModSet matches two lists, while ValidateMods decides whether a restore can go ahead, using
 * IsSafeModFileName and asking storage for files that cannot be downloaded.
 */
#include "internal/snapshots/mod_entries.hpp"

#include <map>

#include "base/text.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::snapshots {

std::string ModKey(const Mod& mod) {
  if (mod.source == kSourceModDb) {
    return "moddb:" + std::string(base::TrimSpace(mod.mod_id));
  }
  // The trimmed view decides the fallback, so an identifier of " " with file name "x.zip" gives
  // "local:x.zip".
  std::string_view identifier = base::TrimSpace(mod.identifier);
  if (identifier.empty()) identifier = base::TrimSpace(mod.file_name);
  return "local:" + std::string(identifier);
}

std::string ModDisplayName(const Mod& mod) {
  if (!base::TrimSpace(mod.identifier).empty()) return mod.identifier;
  if (!base::TrimSpace(mod.mod_id).empty()) return mod.mod_id;
  return mod.file_name;
}

bool SameModSet(const std::vector<Mod>& a, const std::vector<Mod>& b) {
  // The loops below only look up entries of b in a, so this check is what catches an entry that a
  // has and b lacks.
  if (a.size() != b.size()) return false;
  std::map<std::string, std::string> versions;
  for (const Mod& mod : a) versions[ModKey(mod)] = mod.version;
  for (const Mod& mod : b) {
    auto it = versions.find(ModKey(mod));
    if (it == versions.end() || it->second != mod.version) return false;
  }
  return true;
}

bool IsSafeModFileName(std::string_view name) {
  // The explicit length 2 keeps the NUL in the search set; built from the bare literal, the view
  // would end after "/".
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) ==
             std::string_view::npos &&
         !name.starts_with(".kestrune-");
}

base::Status ValidateMods(const std::vector<Mod>& mods, const Storage& storage,
                          std::string_view folder) {
  for (const Mod& mod : mods) {
    // An empty name passes here, since a catalog entry is judged by its ids alone.
    if (!mod.file_name.empty() && !IsSafeModFileName(mod.file_name)) {
      return base::Fail(errs::New(
          errs::kSnapshotInvalid,
          "Snapshot lists an unsafe mod file name: " + mod.file_name));
    }
    if (mod.source == kSourceModDb) {
      if (base::TrimSpace(mod.mod_id).empty() ||
          base::TrimSpace(mod.release_id).empty()) {
        return base::Fail(errs::New(errs::kSnapshotInvalid,
                                    "Snapshot mod metadata is incomplete"));
      }
    } else if (mod.source == kSourceUnknown) {
      // A mod the catalog cannot bring back is restorable only from its
      // own copy in the snapshot.
      const char* subfolder = mod.enabled ? "Mods" : "ModsDisabled";
      // The enabled flag picks the one folder searched; a copy lying in the other does not count.
      if (!storage.HasDataFile(folder, subfolder, mod.file_name)) {
        return base::Fail(errs::New(
            errs::kSnapshotInvalid,
            "This snapshot contains a mod that Kestrune cannot download "
            "automatically: " +
                ModDisplayName(mod) + " " + mod.version));
      }
    } else {
      return base::Fail(errs::New(errs::kSnapshotInvalid,
                                  "Snapshot contains an unsupported mod source"));
    }
  }
  return base::Ok();
}

}  // namespace kestrune::snapshots
