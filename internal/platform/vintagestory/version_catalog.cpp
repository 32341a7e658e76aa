/*
 * Offers the library's version list to the version services by copying each release into their own
 * type. The library catalog is held by reference, and List asks it anew on each call and keeps
 * nothing itself.
 */
#include "internal/platform/vintagestory/version_catalog.hpp"

namespace kestrune::platform::vintagestory {

VersionCatalog::VersionCatalog(velquist::versions::Catalog& catalog)
    : catalog_(catalog) {}

base::Result<std::vector<versions::AvailableGameVersion>> VersionCatalog::List(
    const base::Context& ctx) {
  KST_ASSIGN(const std::vector<velquist::versions::Release> releases,
             catalog_.List(ctx));
  std::vector<versions::AvailableGameVersion> out;
  out.reserve(releases.size());
  for (const velquist::versions::Release& r : releases) {
    // Only what the library knows is filled in. The installed flag and the install status keep
    // their defaults.
    versions::AvailableGameVersion entry;
    entry.id = r.id;
    entry.name = r.name;
    entry.channel = r.channel;
    entry.platform = r.platform;
    entry.architecture = r.architecture;
    entry.filename = r.filename;
    entry.download_url = r.download_url;
    entry.download_size = r.download_size;
    entry.checksum = r.checksum;
    entry.checksum_algorithm = r.checksum_algorithm;
    entry.latest = r.latest;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace kestrune::platform::vintagestory
