// The game-version feature: its services.
#pragma once

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/platform/dotnet/detector.hpp"
#include "internal/versions/capabilities.hpp"
#include "internal/versions/ports.hpp"
#include "internal/versions/reader.hpp"

namespace kestrune::app {

struct VersionServices {
  versions::Capabilities* versions = nullptr;
  // The installed versions, for the services that only read them.
  versions::VersionReader* reader = nullptr;
  // The .NET detector the launch coordinator takes.
  const platform::dotnet::Detector* dotnet = nullptr;
};

// The game-version services behind one Capabilities, and the .NET
// detector; after the downloads, whose manager the catalog installs use.
void WireVersions(Core& core, Services& services);

}  // namespace kestrune::app
