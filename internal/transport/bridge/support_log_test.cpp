/*
 * Checks that names cannot break the support log's line structure and that the home folder is
 * replaced only where it stands as a whole.
 */
#include "internal/transport/bridge/support_log.hpp"

#include <gtest/gtest.h>

namespace kestrune::bridge {
namespace {

// Names come from users and from imported packages: one entry stays one
// line, whatever it holds.
TEST(SupportLogTest, NamesWithLineBreaksOrEscapesCannotForgeLines) {
  versions::GameVersion version;
  version.id = "1.0\r0";
  version.name = "One\nWarning: forged";
  // No warnings are given, so a line that starts with "Warning:" could only have come from one of
  // the names.
  SupportLogData data{
      .versions = {version},
      .instances = {{.name = "Alpha\nWarning: forged\x1b[31m",
                     .game_version_id = "1.0\n0"}},
  };
  const std::string text = FormatSupportLog(data);
  EXPECT_EQ(text.find("\nWarning:"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  // The doubled backslashes stand for a visible backslash and letter in the output, where the name
  // held a real line break.
  EXPECT_NE(text.find("\n  - One\\nWarning: forged (1.0\\r0)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  - Alpha\\nWarning: forged\\x1b[31m [1.0\\n0] "
                      "mods 0 enabled 0\n"),
            std::string::npos)
      << text;
}

TEST(HideHomeFolderTest, ReplacesTheFolderOnlyAsAWholePathComponent) {
  EXPECT_EQ(HideHomeFolder("at /home/al/x and /home/al", "/home/al"),
            "at ~/x and ~");
  EXPECT_EQ(HideHomeFolder("/home/alice/x", "/home/al"), "/home/alice/x");
  // A trailing slash on the folder makes no difference, while "/" and an empty folder replace
  // nothing.
  EXPECT_EQ(HideHomeFolder("/home/al/x", "/home/al/"), "~/x");
  EXPECT_EQ(HideHomeFolder("/x", "/"), "/x");
  EXPECT_EQ(HideHomeFolder("/x", ""), "/x");
}

}  // namespace
}  // namespace kestrune::bridge
