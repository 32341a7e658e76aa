/*
 * Checks the entry name rules and the manifest's file form. The name cases run from a table
 * through ValidateEntryName, with success and failure both reduced to one string so that a single
 * comparison covers kind, path and error text. The manifest test compares the encoded text byte
 * for byte, reads it back, and then decodes a hand-written version 1 manifest.
 */
#include "internal/platform/instancepackage/names.hpp"

#include <gtest/gtest.h>

#include "internal/platform/instancepackage/manifest.hpp"

namespace kestrune::platform::instancepackage {
namespace {

TEST(PackageNamesTest, CleanAndTarget) {
  struct Case {
    std::string name;
    std::string want;  // "kind:rel", or the error text
  } cases[] = {
      {"./configs\\Config\\a.json", "config:Config/a.json"},
      {"icon.png", "icon:icon.png"},
      {"mods/A.DLL", "mod:A.DLL"},
      {"mods/b.Cs", "mod:b.Cs"},
      {"mods/c.zip/", "mod:c.zip"},
      {"./",
       "PACKAGE_SECURITY_VIOLATION: Package contains an unsafe path "
       "segment"},
      {"/",
       "PACKAGE_SECURITY_VIOLATION: Package contains an unsafe path "
       "segment"},
      {"..",
       "PACKAGE_SECURITY_VIOLATION: Package contains an absolute or "
       "parent path"},
      {"configs/a/./b",
       "PACKAGE_SECURITY_VIOLATION: Package contains an "
       "unsafe path segment"},
      {"configs/.kestrune-cover.png",
       "PACKAGE_SECURITY_VIOLATION: Package contains a launcher metadata "
       "file"},
      {"manifest.json",
       "PACKAGE_SECURITY_VIOLATION: Package contains an "
       "unexpected file"},
  };
  for (const Case& c : cases) {
    auto target = ValidateEntryName(c.name);
    std::string got;
    if (target) {
      // Indexed by the enum's value, so the order must match EntryKind: 0 is the icon, 1 a config,
      // 2 a mod.
      const char* kinds[] = {"icon", "config", "mod"};
      got = std::string(kinds[int(target->kind)]) + ":" + target->rel;
    } else {
      got = target.error().Text();
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(PackageManifestTest, EncodesInOrderAndReadsKeysInAnyCase) {
  instances::PackageManifest m;
  m.schema_version = 3;
  m.name = "N";
  m.game_version = {"id", ""};
  // Disabled on purpose of the expected text: "enabled" must appear although it is false, while
  // the empty strings leave no key.
  m.mods = {{"", "", "M", "", "m.zip", "embedded", "", "", false, ""}};
  m.created_at = *base::ParseRFC3339("2026-12-31T12:00:00.5Z");
  EXPECT_EQ(EncodeManifest(m),
            "{\n  \"schemaVersion\": 3,\n  \"name\": \"N\",\n"
            "  \"gameVersion\": {\n    \"id\": \"id\",\n    \"name\": \"\"\n"
            "  },\n  \"mods\": [\n    {\n      \"name\": \"M\",\n"
            "      \"fileName\": \"m.zip\",\n      \"source\": \"embedded\",\n"
            "      \"enabled\": false\n    }\n  ],\n"
            "  \"createdAt\": \"2026-12-31T12:00:00.5Z\"\n}\n");
  // The client is empty in `m` and therefore not written; decoding fills in "vanilla", the one
  // field in which the result differs from the input.
  EXPECT_EQ(*DecodeManifest(EncodeManifest(m)), [&] {
    auto want = m;
    want.game_client = "vanilla";
    return want;
  }());

  // Covers several rules at once: "name" comes after "Name" and wins, "optimum" gives way to
  // "vanilla" under version 1, and "extra" is ignored. A game version with just an id is enough.
  auto v1 = DecodeManifest(
      R"({"SCHEMAVERSION":1,"Name":"x","name":"y","gameclient":"optimum",
          "GameVersion":{"ID":"1"},"extra":[1]})");
  ASSERT_TRUE(v1) << v1.error().Text();
  EXPECT_EQ(v1->game_client, "vanilla");
  EXPECT_EQ(v1->name, "y");
  EXPECT_EQ(v1->game_version.id, "1");
}

}  // namespace
}  // namespace kestrune::platform::instancepackage
