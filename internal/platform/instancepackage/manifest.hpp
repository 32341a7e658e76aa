// The manifest's file form: "manifest.json", two-space indented JSON and a
// line feed, keys in a fixed order and empty values left out.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "internal/instances/package.hpp"

namespace kestrune::platform::instancepackage {

std::string EncodeManifest(const instances::PackageManifest& manifest);

// Keys match in any letter case, unknown keys are ignored, and a value of
// the wrong type is invalid JSON. Checks the format version (1 to 3), the
// game client (schema 1 always reads as vanilla), the name and the game
// version; failures are PACKAGE_INVALID or PACKAGE_UNSUPPORTED_VERSION.
base::Result<instances::PackageManifest> DecodeManifest(std::string_view text);

}  // namespace kestrune::platform::instancepackage
