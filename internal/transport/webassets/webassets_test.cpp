/*
 * Tests the content types, the lookup in the embedded table and the policy text. The lookup test
 * needs a build that contains the interface and is skipped otherwise.
 */
#include "internal/transport/webassets/webassets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::webassets {
namespace {

TEST(WebAssetsTest, ContentTypesByExtension) {
  EXPECT_EQ(ContentTypeFor("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("/assets/a-1.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(ContentTypeFor("/f.woff2"), "font/woff2");
  EXPECT_EQ(ContentTypeFor("/noext"), "application/octet-stream");
}

TEST(WebAssetsTest, ServesTheEmbeddedPageByPath) {
  if (Files().empty()) GTEST_SKIP() << "the web interface was not built";
  // These five requests reduce to the same page: two by the default for an empty path or "/", and
  // two more after the query or fragment is cut off.
  for (const char* path : {"/", "", "/index.html", "/?token=x", "/#/library"}) {
    auto page = Find(path);
    ASSERT_TRUE(page) << path;
    EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
    EXPECT_FALSE(page->immutable);
    std::string text(page->data.begin(), page->data.end());
    EXPECT_NE(text.find("<title>Kestrune Launcher</title>"), std::string::npos);
  }
  EXPECT_FALSE(Find("/instance-covers/abc?v=1"));
  // The path is compared as text with the table and never reaches the file system, so ".." simply
  // matches no entry.
  EXPECT_FALSE(Find("/../etc/passwd"));
  // Finding each entry by its own path also shows that the table is sorted well enough for the
  // binary search.
  for (const EmbeddedFile& file : Files()) {
    auto found = Find(file.path);
    ASSERT_TRUE(found) << file.path;
    EXPECT_EQ(found->immutable, file.path.starts_with("/assets/"));
  }
}

TEST(WebAssetsTest, PolicyAllowsOnlyTheOwnOriginAndHttpsImages) {
  const std::string csp = ContentSecurityPolicy();
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(csp.find("script-src 'self';"), std::string::npos);
  EXPECT_NE(csp.find("img-src 'self' data: blob: https:;"), std::string::npos);
  // The ';' directly after 'self' proves that no further source was added.
  EXPECT_NE(csp.find("connect-src 'self';"), std::string::npos);
  EXPECT_NE(ContentSecurityPolicy("ws://127.0.0.1:9")
                .find("connect-src 'self' ws://127.0.0.1:9;"),
            std::string::npos);
}

}  // namespace
}  // namespace kestrune::webassets
