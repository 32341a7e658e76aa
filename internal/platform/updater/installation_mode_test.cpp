/*
 * Checks that the mode is "installed" only when the marker, a writable folder and a writable
 * parent come together outside an AppImage, and "portable" otherwise. One test builds real folders
 * and changes a single condition per case against the first one. The other passes paths that give
 * no clear answer and asks about the test program itself.
 */
#include "internal/platform/updater/installation_mode.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.hpp"
#include "testing/unprivileged.hpp"

namespace kestrune::platform::updater {
namespace {

namespace fs = std::filesystem;

TEST(InstallationModeTest, InstalledOnlyWithTheMarkerInWritableFolders) {
  testsupport::TempDir dir;
  // Another user must be able to reach the folders.
  fs::permissions(dir.path(), fs::perms::all);
  struct Case {
    std::string name;
    bool marker;
    fs::perms folder;
    fs::perms parent;
    std::string appimage;
    std::string want;
  };
  const fs::perms open = fs::perms::all;
  // Mode 0755: other users may enter and list the folder but not create a file in it, so the write
  // probe has to fail there.
  const fs::perms read_only = fs::perms::owner_all | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec;
  const std::vector<Case> cases = {
      {"marker, writable folders", true, open, open, "", "installed"},
      {"no marker", false, open, open, "", "portable"},
      {"read-only folder", true, read_only, open, "", "portable"},
      {"read-only parent", true, open, read_only, "", "portable"},
      {"inside an AppImage", true, open, open, "/tmp/k.AppImage", "portable"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path parent = dir / std::to_string(index++);
    const fs::path folder = parent / "kestrune launcher";
    fs::create_directories(folder);
    std::ofstream(folder / "kestrune") << "#!/bin/sh\n";
    // Writing an empty string still creates the file; the marker counts by being there, not by its
    // content.
    if (c.marker) std::ofstream(folder / kInstallMarker) << "";
    fs::permissions(folder, c.folder);
    fs::permissions(parent, c.parent);
    const std::string exe = (folder / "kestrune").string();
    // As an ordinary user: for root, permission bits refuse nothing.
    const int got = testsupport::RunUnprivileged([&] {
      // The callback returns a number, so 1 stands for "installed" and 2 for everything else.
      return DetectInstallationModeAt(exe, c.appimage) == "installed" ? 1 : 2;
    });
    EXPECT_EQ(got, c.want == "installed" ? 1 : 2);
    // The probe must be gone in each case, whether or not it could be created.
    EXPECT_FALSE(fs::exists(folder / kWriteProbe));
  }
}

TEST(InstallationModeTest, DoubtMeansPortable) {
  EXPECT_EQ(DetectInstallationModeAt("", ""), "portable");
  EXPECT_EQ(DetectInstallationModeAt("/kestrune", ""), "portable");
  EXPECT_EQ(DetectInstallationModeAt("/nonexistent/dir/kestrune", ""),
            "portable");
  // The test binary's own folder carries no marker.
  EXPECT_EQ(DetectInstallationMode(), "portable");
  EXPECT_FALSE(CurrentExecutable().empty());
}

}  // namespace
}  // namespace kestrune::platform::updater
