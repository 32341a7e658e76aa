/*
 * Checks the news cache through real files in a temporary directory. One test saves an entry,
 * inspects the exact text and mode of the file, and loads it back; another follows invalid UTF-8
 * through the same path. The last writes JSON by hand to reach each way Load can fail, then shows
 * what it tolerates.
 */
#include "internal/platform/newscache/newscache.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/text.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::newscache {
namespace {

using namespace std::chrono_literals;

// Dereferences the parse result unchecked, so only valid RFC 3339 text may be passed.
base::Time At(std::string_view text) { return *base::ParseRFC3339(text); }

// Sets every field that decoding requires, with the id doubling as the URL. The image is empty, so
// a test that wants the imageUrl key must set it.
news::Item ItemNamed(std::string id) {
  return news::Item{.id = id,
                    .title = "Title of " + id,
                    .url = id,
                    .summary = "Summary",
                    .image_url = "",
                    .published_at = At("2026-12-01T10:00:00.25Z"),
                    .category = "news"};
}

void WriteText(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(NewsCacheTest, SavesCompactOwnerOnlyAndLoadsBackEqual) {
  testsupport::TempDir dir;
  // The test does not create the "cache" folder, so Save has to.
  const auto path = dir / "cache" / "news.json";
  Cache cache(path);
  news::CacheEntry entry{{ItemNamed("https://a/1"), ItemNamed("https://a/2")},
                         At("2026-12-31T12:00:00.123456789Z")};
  entry.items[1].image_url = "https://cdn/x.png";
  ASSERT_TRUE(cache.Save(entry));

  const std::string text = testsupport::ReadFile(path);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a prefix test. It pins the key
  // order and the absence of spaces.
  EXPECT_EQ(text.rfind("{\"items\":[{\"id\":\"https://a/1\",\"title\":", 0), 0u)
      << text;
  // The closing brace in the search text shows that fetchedAt is the last key, and the nine digits
  // show that nanoseconds are kept.
  EXPECT_NE(text.find("\"fetchedAt\":\"2026-12-31T12:00:00.123456789Z\"}"),
            std::string::npos)
      << text;
  // Only the item that has an image names one.
  EXPECT_EQ(text.find("imageUrl"), text.rfind("imageUrl"));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The wider mask takes in the setuid, setgid and sticky bits, which must be clear too.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  auto loaded = cache.Load();
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_EQ(*loaded, entry);
}

TEST(NewsCacheTest, InvalidUtf8IsStoredReplaced) {
  testsupport::TempDir dir;
  Cache cache(dir / "news.json");
  news::CacheEntry entry{{ItemNamed("https://a/1")},
                         At("2026-12-31T12:00:00Z")};
  // The byte 0xff never occurs in UTF-8. It is replaced on saving by U+FFFD, whose three bytes are
  // EF BF BD, so the file stays loadable.
  entry.items[0].title = "Bad \xff title";
  ASSERT_TRUE(cache.Save(entry));
  auto loaded = cache.Load();
  ASSERT_TRUE(loaded) << loaded.error().Text();
  EXPECT_EQ(loaded->items[0].title, "Bad \xef\xbf\xbd title");
}

TEST(NewsCacheTest, LoadFailures) {
  testsupport::TempDir dir;
  Cache cache(dir / "news.json");
  auto missing = cache.Load();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(base::Is(missing.error(), news::kErrNewsCacheNotFound));

  // A fragment without braces or a title, so a case can add a title to make the item valid or
  // leave it out to make it invalid.
  constexpr char kItem[] =
      R"("id":"https://a/1","url":"https://a/1","publishedAt":"2026-12-01T10:00:00Z")";
  // The first two cases lack a usable fetch time: one has none, the other has year 1, which counts
  // as unset because it is before 1970. The next two have one but lack an item's title or
  // publishedAt. The rest have a wrong type, an unreadable time or broken JSON.
  struct Case {
    std::string text;
    base::Error want;  // empty: any decoding failure
  } cases[] = {
      {R"({"items":[]})", kErrNoFetchTime},
      {R"({"items":[{"title":"T",)" + std::string(kItem) +
           R"(}],"fetchedAt":"0001-01-01T00:00:00Z"})",
       kErrNoFetchTime},
      {R"({"items":[{)" + std::string(kItem) +
           R"(}],"fetchedAt":"2026-12-01T10:00:00Z"})",
       kErrInvalidItem},
      {R"({"items":[{"title":"T","id":"https://a/1","url":"https://a/1"}],"fetchedAt":"2026-12-01T10:00:00Z"})",
       kErrInvalidItem},
      {R"({"items":{},"fetchedAt":"2026-12-01T10:00:00Z"})", {}},
      {R"({"items":[{"title":5}],"fetchedAt":"2026-12-01T10:00:00Z"})", {}},
      {R"({"fetchedAt":"yesterday"})", {}},
      {"{not json", {}},
  };
  for (const Case& c : cases) {
    WriteText(dir / "news.json", c.text);
    auto loaded = cache.Load();
    ASSERT_FALSE(loaded) << c.text;
    // A damaged file must stay distinguishable from one that was never written.
    EXPECT_FALSE(base::Is(loaded.error(), news::kErrNewsCacheNotFound));
    if (c.want) {
      EXPECT_TRUE(base::Is(loaded.error(), c.want))
          << c.text << ": " << loaded.error().Text();
    }
  }

  // Unknown keys are ignored and keys match in any letter case.
  WriteText(dir / "news.json",
            R"({"Items":[{"Title":"T",)" + std::string(kItem) +
                R"(,"extra":1}],"FETCHEDAT":"2026-12-01T10:00:00Z","v":2})");
  auto loaded = cache.Load();
  ASSERT_TRUE(loaded) << loaded.error().Text();
  // at() throws on an empty list, so a lost item fails the test instead of reading out of bounds.
  EXPECT_EQ(loaded->items.at(0).title, "T");
}

}  // namespace
}  // namespace kestrune::platform::newscache
