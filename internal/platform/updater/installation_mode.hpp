// Whether the running launcher may replace itself: an "installed" copy
// lives in a folder that carries the install marker and that the user may
// change, with a parent the update helper can unpack beside it; anything
// else (an AppImage, an unpacked archive without the marker, a folder the
// user cannot write) is "portable", and doubt means "portable".
#pragma once

#include <string>
#include <string_view>

namespace kestrune::platform::updater {

// The file a release archive's top folder carries beside `kestrune`.
inline constexpr char kInstallMarker[] = ".kestrune-install";
inline constexpr char kWriteProbe[] = ".kestrune-write-test";

// From /proc/self/exe (links resolved) and the APPIMAGE variable.
std::string DetectInstallationMode();

// The same choice for an executable path (links not resolved here) and the
// value of APPIMAGE (empty: not set).
std::string DetectInstallationModeAt(const std::string& executable,
                                     std::string_view appimage);

// Creates (or empties) and removes the write probe in `folder`.
bool IsDirectoryWritable(const std::string& folder);

// The running executable with its links resolved; empty when unknown.
std::string CurrentExecutable();

}  // namespace kestrune::platform::updater
