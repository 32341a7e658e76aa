// Feeds shaped like the blog's and the forum's, written for the tests.
#pragma once

#include <string_view>

namespace velquist::news::fixtures {

// The blog: CDATA descriptions with markup, images on the media host and
// elsewhere, a duplicate post, two posts at one moment, and posts whose
// dates or addresses make them unusable.
inline constexpr std::string_view kBlogFeed =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom">
<channel>
  <title>Vintage Story Blog</title>
  <link>https://www.vintagestory.at/blog.html/</link>
  <atom:link href="https://www.vintagestory.at/blog.html/?rss=1" rel="self"/>
  <item>
    <title>  Development Update #14: Sailing &amp; Rivers </title>
    <link>https://WWW.VintageStory.at:443/blog.html/news/development-update-14-r401/</link>
    <description><![CDATA[<p><img src="https://elsewhere.example/track.png"><img src="//cdn.vintagestory.at/blog/rivers.jpg?w=640"></p>
<script>var tracking = "never shown";</script><p>Rivers now   flow
downhill.</p><style>p{color:red}</style>]]></description>
    <pubDate>Tue, 10 Dec 2024 15:30:00 +0100</pubDate>
  </item>
  <item>
    <title>v1.20.4-rc.1 is out</title>
    <link>https://www.vintagestory.at/blog.html/news/v1204-rc1-r402/</link>
    <description>&lt;p&gt;Bug fixes &amp;amp; more.&lt;/p&gt;</description>
    <pubDate>Wed, 11 Dec 2024 09:00:00 GMT</pubDate>
  </item>
  <item>
    <title>Community spotlight</title>
    <link>https://forum.example/outside?id=3</link>
    <description><![CDATA[<a href="https://www.vintagestory.at/blog.html/news/first-r1/">first</a>
<a href="https://www.vintagestory.at/blog.html/news/community-spotlight-r403/">read</a>]]></description>
    <pubDate>Wed, 11 Dec 2024 09:00:00 +0000</pubDate>
  </item>
  <item>
    <title>Duplicate of the release post</title>
    <link>https://www.vintagestory.at/blog.html/news/v1204-rc1-r402/</link>
    <pubDate>Thu, 12 Dec 2024 09:00:00 +0000</pubDate>
  </item>
  <item>
    <title>One-digit day</title>
    <link>https://www.vintagestory.at/blog.html/news/bad-day-r404/</link>
    <pubDate>Thu, 5 Dec 2024 09:00:00 +0000</pubDate>
  </item>
  <item>
    <title>No zone</title>
    <link>https://www.vintagestory.at/blog.html/news/no-zone-r405/</link>
    <pubDate>Thu, 05 Dec 2024 09:00:00</pubDate>
  </item>
  <item>
    <title>Nowhere to link</title>
    <link>https://www.vintagestory.at/forums/topic/1/</link>
    <description>no link here</description>
    <pubDate>Thu, 05 Dec 2024 09:00:00 +0000</pubDate>
  </item>
</channel>
</rss>
)";

// The forum's news section.
inline constexpr std::string_view kForumFeed = R"(<?xml version="1.0"?>
<rss version="2.0"><channel>
  <title>News</title>
  <item>
    <title>Forum post: v1.21.0 released</title>
    <link>https://www.vintagestory.at/blog.html/news/v1210-r500/</link>
    <description><![CDATA[<p>The stable release.</p>]]></description>
    <pubDate>Mon, 06 Jan 2025 12:00:00 +0000</pubDate>
  </item>
</channel></rss>
)";

// Declares nested entities that would grow to gigabytes if expanded, and
// uses the biggest one.
inline constexpr std::string_view kEntityBomb = R"(<?xml version="1.0"?>
<!DOCTYPE rss [
  <!ENTITY lol "lol">
  <!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
  <!ENTITY lol2 "&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;">
  <!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
  <!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">
  <!ENTITY lol5 "&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;">
  <!ENTITY lol6 "&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;">
  <!ENTITY lol7 "&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;">
  <!ENTITY lol8 "&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;">
  <!ENTITY lol9 "&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;">
  <!ENTITY secret SYSTEM "file:///etc/passwd">
]>
<rss><channel>
  <item>
    <title>&lol9;</title>
    <link>https://www.vintagestory.at/blog.html/news/bomb-r1/</link>
    <pubDate>Mon, 06 Jan 2025 12:00:00 +0000</pubDate>
  </item>
</channel></rss>
)";

}  // namespace velquist::news::fixtures
