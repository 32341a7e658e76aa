#include "internal/mods/archive.hpp"

#include "internal/errs/errs.hpp"

namespace kestrune::mods {

namespace modinfo = velquist::modinfo;

base::Result<ModArchiveInfo> ReadModArchiveInfo(const std::string& path) {
  base::Result<ModArchiveInfo> info = modinfo::ReadArchive(path);
  if (info) return info;
  const base::Error& err = info.error();
  if (base::Is(err, modinfo::kErrNotZipArchive) ||
      base::Is(err, modinfo::kErrModinfoNotFound)) {
    return ModArchiveInfo{};
  }
  if (base::Is(err, modinfo::kErrModinfoTooLarge)) {
    return base::Fail(
        errs::New(errs::kInvalidModFile, "modinfo.json is unexpectedly large"));
  }
  if (base::Is(err, modinfo::kErrInvalidModinfo)) {
    return base::Fail(
        errs::New(errs::kInvalidModFile,
                  "The downloaded mod contains an invalid modinfo.json", err));
  }
  return base::Fail(errs::New(errs::kInvalidModFile,
                              "Could not inspect the downloaded mod archive",
                              err));
}

}  // namespace kestrune::mods
