/*
 * Runs the page readers over fixture files and short inline pages and compares the resulting
 * records. Listing and Detail parse the text and hand the root to the reader under test, so these
 * tests cover parsing and rules together. Expected addresses stay relative until ResolveUrlsTest,
 * which fills a record by hand. RenderHtmlTest reaches the renderer through the detail reader's
 * description field.
 */
#include "velquist/servers/pages.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "velquist/html/html.hpp"
#include "velquist/servers/servers_testing.hpp"

namespace velquist::servers {
namespace {

std::vector<Server> Listing(std::string_view html) {
  auto doc = html::Document::Parse(html);
  EXPECT_TRUE(doc);
  // The records own their strings, so they stay valid after `doc` is destroyed on return.
  return ParseServers(doc->Root());
}

std::pair<Server, bool> Detail(std::string_view html) {
  auto doc = html::Document::Parse(html);
  EXPECT_TRUE(doc);
  return ParseServerDetail(doc->Root());
}

// Names alone show both which items were kept and their order, before the tests index into the
// list.
std::vector<std::string> Names(const std::vector<Server>& servers) {
  std::vector<std::string> names;
  for (const Server& s : servers) names.push_back(s.name);
  return names;
}

TEST(ParseServersTest, ReadsThePlainLayout) {
  std::vector<Server> servers = Listing(fixtures::Read("plain_listing.html"));
  ASSERT_EQ(Names(servers), (std::vector<std::string>{"Gamma", "Alpha Realm",
                                                      "Beta Fortress"}));

  // The largest value sorts first, and is also what Count gives for a number too long for 64 bits.
  EXPECT_EQ(servers[0].players, std::numeric_limits<int64_t>::max());

  const Server& alpha = servers[1];
  EXPECT_EQ(alpha.id, "11");
  EXPECT_EQ(alpha.address, "play.alpha.example:42420");
  EXPECT_TRUE(alpha.joinable);
  EXPECT_EQ(alpha.players, 3);
  EXPECT_EQ(alpha.description, "A calm survival server.");
  EXPECT_EQ(alpha.image_url, "");  // thumbnails belong to the sectioned layout
  EXPECT_EQ(alpha.mod_count, 35);
  EXPECT_TRUE(alpha.password_protected);
  EXPECT_FALSE(alpha.requires_whitelist);

  const Server& beta = servers[2];
  // A plain item needs no "data-sid" to be listed; a sectioned one without it would not start an
  // item.
  EXPECT_EQ(beta.id, "");
  EXPECT_EQ(beta.players, 1);
  EXPECT_TRUE(beta.requires_whitelist);
  EXPECT_FALSE(beta.joinable);
}

TEST(ParseServersTest, ReadsTheSectionedLayout) {
  std::vector<Server> servers =
      Listing(fixtures::Read("sectioned_listing.html"));
  // Equal counts keep page order; no count sorts after every count; the
  // "div.server" inside an item is a server of its own.
  ASSERT_EQ(Names(servers),
            (std::vector<std::string>{"Kingdom of Rivers", "Peers", "Quiet",
                                      "Inner"}));

  Server want;
  want.id = "42";
  want.url = "/s/42";
  want.name = "Kingdom of Rivers";
  want.description = "Roleplay and rivers.";
  want.image_url = "thumbs/42.png";
  want.game_version = "1.20.4";
  want.players = 12;
  want.max_players = 40;
  want.mod_count = 120;
  want.location = "Germany";
  want.languages = {"en", "de"};
  want.modified = true;
  want.requires_whitelist = true;
  want.password_protected = true;
  want.joinable = true;  // with an empty address
  // Compares whole records, so a field filled by mistake fails the test as well as a missing one.
  EXPECT_EQ(servers[0], want);

  const Server& peers = servers[1];
  EXPECT_EQ(peers.id, "8");
  EXPECT_EQ(peers.players, 12);
  EXPECT_EQ(peers.max_players, 20);
  EXPECT_EQ(peers.address, "inner.example");  // fed by the nested item
  EXPECT_EQ(servers[3].address, "inner.example");
  EXPECT_EQ(servers[3].id, "");
}

TEST(ParseServersTest, EmptyWhenNoItemHasAName) {
  // The item has a player count but no link, heading or abbreviation to name it.
  EXPECT_TRUE(Listing("<div class='server'><b>4 players</b></div>").empty());
  EXPECT_TRUE(Listing("").empty());
}

TEST(ParseServerDetailTest, ReadsTheDetailPage) {
  auto [server, found] = Detail(fixtures::Read("detail.html"));
  ASSERT_TRUE(found);
  Server want;
  want.id = "42";  // the last "main" wins
  want.name = "Kingdom of Rivers";
  want.address = "rivers.example:42420";
  want.joinable = true;
  want.banner_url = "/banners/42.jpg";
  want.image_url = "thumb.png";
  want.players = 7;
  want.max_players = 64;
  want.location = "Finland";
  want.game_version = "1.21.0";
  want.languages = {"Language: en", "fi"};
  want.operator_name = "Operator Name";
  want.operator_url = "/u/Operator";
  // Three kinds of link text: one with a version, one that yields none, and one whose leading at
  // sign stays in the name.
  want.mods = {{"Carry On", "1.8.0", "https://mods.example/show/mod/1"},
               {"Primitive Survival", "", "/show/mod/2"},
               {"@weird", "", "mod3"}};
  want.mod_count = 3;
  want.full_description = "Welcome & enjoy";
  // The rendered form escapes the ampersand and the quote again, while the plain description above
  // holds the bare character.
  want.description_html =
      "<p>Welcome &amp; <b>enjoy</b></p><br/><img src=\"x.png\" "
      "alt=\"a&#34;b\"/>";
  EXPECT_EQ(server, want);
}

TEST(ParseServerDetailTest, NotFoundWithoutAName) {
  // The heading holds one blank, which trimming reduces to an empty name.
  EXPECT_FALSE(Detail("<main data-sid='3'><h1> </h1></main>").second);
}

TEST(RenderHtmlTest, WritesNodesBackAsHtml) {
  auto doc = html::Document::Parse(
      "<div class=text-section><script>if (a < b) x();</script>"
      "<pre>\n\nkept</pre><svg viewBox='0 0 1 1'><foreignObject/></svg>"
      "<!--note--><custom-tag data-x='1'>t</custom-tag></div>");
  ASSERT_TRUE(doc);
  // The page has no name, so the found flag is false; the record is filled all the same.
  Server server = ParseServerDetail(doc->Root()).first;
  EXPECT_EQ(server.description_html,
            "<script>if (a < b) x();</script><pre>\n\nkept</pre>"
            "<svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg>"
            "<!--note--><custom-tag data-x=\"1\">t</custom-tag>");
}

TEST(ResolveUrlsTest, ResolvesAgainstThePageAddress) {
  Server s;
  s.url = "/s/42";
  s.image_url = "thumb.png";
  s.banner_url = "";
  s.operator_url = "https://other.example/u/x";
  // Against "/s/42" the last segment is dropped, leaving "/s/", and the two dots then climb to the
  // root: "/show/mod/2".
  s.mods = {{"m", "1", "../show/mod/2"}};
  ResolveUrls(s, "https://servers.example/s/42");
  EXPECT_EQ(s.url, "https://servers.example/s/42");
  EXPECT_EQ(s.image_url, "https://servers.example/s/thumb.png");
  EXPECT_EQ(s.banner_url, "");
  EXPECT_EQ(s.operator_url, "https://other.example/u/x");
  EXPECT_EQ(s.mods[0].url, "https://servers.example/show/mod/2");

  Server unchanged;
  // A percent sign must be followed by two hex digits, so this does not parse and is kept as it
  // is.
  unchanged.image_url = "%zz";
  ResolveUrls(unchanged, "https://servers.example/");
  EXPECT_EQ(unchanged.image_url, "%zz");
  ResolveUrls(s, "%zz");  // an unreadable base changes nothing
  EXPECT_EQ(s.url, "https://servers.example/s/42");
}

}  // namespace
}  // namespace velquist::servers
