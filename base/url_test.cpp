/*
 * Checks parsing, writing back, reference resolution and the path helpers through the public
 * functions. The tests share no state, and those that inspect a parsed address first assert that
 * parsing worked. Expected results are mostly compared as whole strings, so a change in escaping
 * or in slashes shows up too.
 */
#include "base/url.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(UrlTest, ParsesAndWritesBack) {
  auto u = ParseUrl("HTTPS://user:pw@Example.org:8443/a%20b/c?x=1#frag");
  ASSERT_TRUE(u) << u.error().Text();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_TRUE(u->has_user);
  EXPECT_EQ(u->user, "user:pw");
  // Only the scheme is lowercased; the host keeps its capitals.
  EXPECT_EQ(u->host, "Example.org:8443");
  EXPECT_EQ(u->Hostname(), "Example.org");
  EXPECT_EQ(u->Port(), "8443");
  EXPECT_EQ(u->path, "/a%20b/c");
  EXPECT_EQ(u->raw_query, "x=1");
  EXPECT_EQ(u->fragment, "frag");
  EXPECT_EQ(u->String(), "https://user:pw@Example.org:8443/a%20b/c?x=1#frag");
  // A blank in the path is accepted when parsing and escaped only when written back.
  EXPECT_EQ(ParseUrl("https://h/a b")->String(), "https://h/a%20b");
  EXPECT_EQ(ParseUrl("//cdn.example/i.png")->host, "cdn.example");
  EXPECT_EQ(ParseUrl("mailto:someone")->opaque, "someone");
  auto v6 = ParseUrl("http://[::1]:8080/x");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->Hostname(), "::1");
  EXPECT_EQ(v6->Port(), "8080");
  // Fails because the bracket is never closed before the path begins.
  EXPECT_FALSE(ParseUrl("http://[::1/x"));
}

TEST(UrlTest, RefusesMalformedAddresses) {
  // "1a:b/relative" has no scheme, as a digit cannot begin one, and is then refused for the colon
  // in its first segment.
  for (std::string_view bad :
       {"https://h/%zz", "https://h:80x/", "https://h/\n", ":nothing",
        "https://us er@h/", "https://h/#%g", "1a:b/relative"}) {
    EXPECT_FALSE(ParseUrl(bad)) << bad;
  }
  EXPECT_TRUE(ParseUrl("./a:b"));
}

TEST(UrlTest, ResolvesReferencesAsRFC3986) {
  auto base = ParseUrl("https://h.example/s/42?q=1#f");
  ASSERT_TRUE(base);
  struct Case {
    std::string_view ref, want;
  };
  // The base path is "/s/42", so relative names replace "42", and ".." steps beyond the root are
  // dropped. Only the empty reference keeps the fragment "#f".
  for (const Case& c : std::initializer_list<Case>{
           {"/img/a.png", "https://h.example/img/a.png"},
           {"a.png", "https://h.example/s/a.png"},
           {"../up.png", "https://h.example/up.png"},
           {"../../../x", "https://h.example/x"},
           {"//other.example/p", "https://other.example/p"},
           {"?z=2", "https://h.example/s/42?z=2"},
           {"#g", "https://h.example/s/42?q=1#g"},
           {"", "https://h.example/s/42?q=1#f"},
           {"./", "https://h.example/s/"},
           {"http://x.example/a/./b/../c", "http://x.example/a/c"},
       }) {
    auto ref = ParseUrl(c.ref);
    ASSERT_TRUE(ref) << c.ref;
    EXPECT_EQ(base->ResolveReference(*ref).String(), c.want) << c.ref;
  }
}

TEST(UrlTest, PathUnescapeDecodesEscapesOnly) {
  // "%2F" turns into a real slash, so a path has to be split into segments before it is unescaped.
  EXPECT_EQ(PathUnescape("/a%20b/c%2Fd%5c+e"), "/a b/c/d\\+e");
  // "%/x" has no hex digits and "%4" is one short, so both stay.
  EXPECT_EQ(PathUnescape("/50%/x%4"), "/50%/x%4");
}

TEST(UrlTest, EscapesSegmentsAndCleansPaths) {
  EXPECT_EQ(EscapePathSegment("a b/c;d,e?f$&+:=@~"),
            "a%20b%2Fc%3Bd%2Ce%3Ff$&+:=@~");
  EXPECT_EQ(EscapePathSegment("."), "%2E");
  EXPECT_EQ(EscapePathSegment(".."), "%2E%2E");
  EXPECT_EQ(EscapePathSegment("..."), "...");
  // CleanPath compares elements without decoding them, so the escaped dots survive as a name.
  EXPECT_EQ(CleanPath("/s/" + EscapePathSegment("..")), "/s/%2E%2E");
  EXPECT_EQ(CleanPath("/s/./a//b/../c"), "/s/a/c");
  EXPECT_EQ(CleanPath("/.."), "/");
  EXPECT_EQ(CleanPath(""), ".");
}

}  // namespace
}  // namespace base
