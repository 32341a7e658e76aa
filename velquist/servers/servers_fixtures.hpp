// Pages shaped like the public server list's, written for the tests.
#pragma once

#include <string_view>

namespace velquist::servers::fixtures {

// The older listing layout: one "div.server" per server.
inline constexpr std::string_view kPlainListing = R"(<!DOCTYPE html>
<html><head><title>Public servers</title></head><body>
<div id="servers">
  <div class="server" data-sid="11">
    <a href="vintagestoryjoin://play.alpha.example:42420"> Alpha Realm </a>
    <b>3 players</b>
    <div class="serverdesc">A calm   survival server.</div>
    <img src="/thumbs/11.png" title="35 mods installed">
    <abbr title="Password Protected">PW</abbr>
  </div>
  <div class="server">
    <abbr title="Whitelisted players only">Beta Fortress</abbr>
    <b>1 player</b>
  </div>
  <div class="server"><b>40 players</b></div>
  <div class="server">
    <a href="vintagestoryjoin://gamma.example">Gamma</a>
    <b>99999999999999999999 players</b>
  </div>
</div>
</body></html>
)";

// The current layout: "li.section" items with a "data-sid".
inline constexpr std::string_view kSectionedListing = R"(<!DOCTYPE html>
<html><body><ul class="serverlist">
<li class="section" data-sid="42">
  <a href="/s/42"><img src="thumbs/42.png"></a>
  <h3>Old name</h3>
  <div class="summary">Roleplay and rivers.</div>
  <div class="labels"><span>12 / 40</span><span>1.20.4</span><span>1.21.0</span></div>
  <span class="modded-marker"><i class="fa fa-cog"></i></span>
  <i class="fa fa-scroll"></i><i class="fa fa-lock"></i>
  <span title="Physical server location: Germany ">DE</span>
  <span class="tag" title="en">EN</span>
  <span class="tag" title="Tag: pvp">pvp</span>
  <span class="tag" title="de">DE</span>
  <img title="120 mods installed" src="second.png">
  <h3> Kingdom of Rivers </h3>
  <a href="vintagestoryjoin://">Join</a>
</li>
<li class="section" data-sid="7"><div class="summary">No name at all</div></li>
<li class="section"><h3>No data-sid, no item</h3></li>
<li class="section" data-sid="9"><h3>Quiet</h3></li>
<LI CLASS="section" DATA-SID="8">
  <H3>Peers</H3>
  <div class="labels"><span>12/20</span></div>
  <div class="server"><a href="vintagestoryjoin://inner.example">Inner</a></div>
</LI>
</ul></body></html>
)";

inline constexpr std::string_view kDetailPage = R"(<!DOCTYPE html>
<html><head><title>Kingdom of Rivers</title></head><body>
<main data-sid="1"></main>
<main data-sid="42">
  <h1>  </h1>
  <h1>Kingdom of Rivers</h1>
  <h1>Other heading</h1>
  <img alt="Banner" src="/banners/42.jpg">
  <img alt="Thumbnail" src="thumb.png">
  <img alt="banner" src="ignored.png">
  <div><span>Players:</span><span>7 / 64</span></div>
  <div><span>Location:</span> <span>Finland</span></div>
  <div><span>Game Version:</span><!-- shown below --><span>1.21.0</span></div>
  <div><span>Players:</span></div>
  <span class="tag" title="Language: en">EN</span>
  <span class="tag" title="fi">FI</span>
  <a href="/u/Operator">Operator Name</a>
  <a class="external" href="https://mods.example/show/mod/1">Carry On@1.8.0</a>
  <a class="external" href="/show/mod/2">Primitive Survival</a>
  <a class="external" href="mod3">@weird</a>
  <a class="btn" href="vintagestoryjoin:// rivers.example:42420 ">Join</a>
  <div class="text-section"><p>Welcome &amp; <b>enjoy</b></p><br><img src="x.png" alt='a"b'></div>
</main>
</body></html>
)";

}  // namespace velquist::servers::fixtures
