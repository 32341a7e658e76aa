/*
 * Runs tables of accepted and refused inputs through the ID and file name rules, checking the full
 * error text of each refusal. The cases sit on the limits: 180 and 181 bytes, and control
 * characters at the edge or inside.
 */
#include "internal/versions/rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::versions {
namespace {

TEST(RulesTest, VersionIds) {
  struct Case {
    std::string id;
    // An empty string can stand for a refusal because ValidateId does not accept an ID that is
    // empty after trimming.
    std::string trimmed;  // empty: refused with `error`
    std::string error;
  };
  const std::string two_byte = "\xc3\xa9";  // é
  // 180 and 182 bytes long, so the limit is shown to count bytes: 91 characters are already too
  // many.
  std::string ninety, ninety_one;
  for (int i = 0; i < 90; ++i) ninety += two_byte;
  ninety_one = ninety + two_byte;
  // The no-break space and U+0085 are trimmed as white space at the edges. U+0085 is also a
  // control character, so the second case passes only if trimming comes before that check.
  for (const Case& c : std::vector<Case>{
           {" \t1.21.0\n", "1.21.0", ""},
           {"\xc2\xa0" "1.0\xc2\x85", "1.0", ""},
           {"my\xc2\xa0version", "my\xc2\xa0version", ""},
           {"a/b\\c d", "a/b\\c d", ""},
           {std::string(180, 'a'), std::string(180, 'a'), ""},
           {ninety, ninety, ""},
           {"", "", "Enter a version ID"},
           {" \t ", "", "Enter a version ID"},
           {std::string(181, 'a'), "", "Version ID cannot exceed 180 bytes"},
           {ninety_one, "", "Version ID cannot exceed 180 bytes"},
           {"a\tb", "", "Version ID cannot contain control characters"},
           {"a\x7f", "", "Version ID cannot contain control characters"},
           {"a\xc2\x9b", "", "Version ID cannot contain control characters"},
       }) {
    auto id = ValidateId(c.id);
    if (c.trimmed.empty()) {
      ASSERT_FALSE(id) << c.id;
      EXPECT_EQ(id.error().Text(), "VALIDATION_ERROR: " + c.error);
    } else {
      ASSERT_TRUE(id) << c.id;
      EXPECT_EQ(*id, c.trimmed);
    }
  }
}

TEST(RulesTest, CatalogFilenames) {
  for (const char* bad : {"", ".", "..", "/abs.tar.gz", "a/b.tar.gz",
                          "a\\b.exe", "dir/"}) {
    auto checked = ValidateCatalogFilename(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().Text(),
              "VERSION_CATALOG_UNAVAILABLE: The game version catalog contains "
              "an invalid package filename");
  }
  // "..a" starts like the parent folder but is an ordinary name.
  for (const char* good : {"vs_install_win-x64_1.21.0.exe",
                           "vs_client_linux-x64_1.21.0.tar.gz", "..a"}) {
    EXPECT_TRUE(ValidateCatalogFilename(good)) << good;
  }
}

}  // namespace
}  // namespace kestrune::versions
