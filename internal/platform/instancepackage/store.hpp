// Reads and writes instance package files (ZIP archives, see names.hpp for
// the layout and limits). Store keeps no state between calls: Open
// validates a package and closes the file; every extraction opens it anew
// and applies the name rules, the size limits and the confinement again,
// since the file may have changed. Extraction writes only through a
// confined handle of the destination folder, so a link already there
// cannot lead a file outside it; entries stream through a temporary file
// beside their target and are never held whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "internal/instances/package.hpp"
#include "internal/platform/instancepackage/export_journal.hpp"

namespace kestrune::platform::instancepackage {

// Scrubs a game client-settings file of account and machine values.
using Sanitizer =
    std::function<base::Result<std::string>(std::string_view content)>;

// An opened, validated package.
struct Package {
  std::string path;
  instances::PackageManifest manifest;
  // Cleaned entry name -> declared size, for every entry but folders and
  // the manifest (a later entry of one name replaces the earlier size).
  std::map<std::string, int64_t> entries;
  int64_t total_size = 0;  // every entry counted, repeats included
};

// Opens and validates a package; failures are PACKAGE_INVALID,
// PACKAGE_SECURITY_VIOLATION or PACKAGE_UNSUPPORTED_VERSION.
base::Result<Package> OpenPackage(const std::string& path);

class Store final : public instances::PackageIO {
 public:
  // `sanitize` scrubs every "clientsettings.json" written or read.
  // `journal` notes every write in progress (see export_journal.hpp).
  explicit Store(Sanitizer sanitize, ExportJournal journal = ExportJournal(""))
      : sanitize_(std::move(sanitize)), journal_(std::move(journal)) {}

  base::Result<std::unique_ptr<instances::PackageArchive>> Open(
      const std::string& path) override;
  // Writes "<target>.partial" and renames it over the target once complete;
  // a failure or cancellation leaves neither a partial file nor a changed
  // target.
  base::Status Write(const base::Context& ctx, const std::string& target,
                     const instances::PackageWriteSource& source) override;

 private:
  base::Status WriteNoted(const base::Context& ctx,
                          const std::filesystem::path& final_path,
                          const instances::PackageWriteSource& source);
  Sanitizer sanitize_;
  ExportJournal journal_;
};

}  // namespace kestrune::platform::instancepackage
