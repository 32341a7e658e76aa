// The page's forms of instances, existing game data folders and instance
// packages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/instances/instance.hpp"
#include "internal/instances/migration.hpp"
#include "internal/instances/package.hpp"
#include "internal/instances/package_service.hpp"
#include "internal/transport/bridge/record.hpp"

namespace kestrune::bridge {

// The address under which the cover handler serves instance covers.
inline constexpr std::string_view kCoverPathPrefix = "/instance-covers/";

// The update time and cover path stay behind; the counts and the play time
// are 0 unless the instance list fills them.
struct InstanceDto {
  instances::Instance instance;
  int64_t enabled_mod_count = 0;
  int64_t total_mod_count = 0;
  int64_t playtime_seconds = 0;
};

InstanceDto ToInstanceDto(const instances::Instance& instance);
// "/instance-covers/<id>?v=<update time>": the address changes whenever the
// instance does, so the page never shows a cached old cover. Empty when the
// instance has no cover.
std::string CoverUrl(const instances::Instance& instance);
Json ToJson(const InstanceDto& dto);
// The instance list's JSON text, written in one pass: the same text as the
// dump of each record's ToJson, at a fraction of the cost for a large
// library. The dispatcher sends it as it stands.
std::string ToJsonText(const std::vector<InstanceDto>& list);

struct MigrationCandidateDto {
  instances::MigrationCandidate candidate;
};
Json ToJson(const MigrationCandidateDto& dto);

// The game client and the creation time of the manifest stay behind, as
// do the mods' update policies.
struct PackageManifestDto {
  instances::PackageManifest manifest;
};
Json ToJson(const PackageManifestDto& dto);

struct PackageInspectionDto {
  instances::PackageInspection inspection;
};
Json ToJson(const PackageInspectionDto& dto);

}  // namespace kestrune::bridge
