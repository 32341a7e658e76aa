// The pieces of search, exposed to the package's tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velquist/moddb/moddb.hpp"

namespace velquist::moddb::internal {

// The listing query for a game version ("gameversion=1.21", "gv=1.21.5"),
// or nothing for a text that names no game version the API can filter by.
std::optional<std::string> GameVersionParam(std::string_view game_version);

// The mod's id, slug, name, author, summary and tags joined by blanks and
// lower-cased: a text query matches when it occurs in it.
std::string FoldedSearchText(const Mod& mod);
bool ContainsAllFold(const std::vector<std::string>& have,
                     const std::vector<std::string>& want);
// For the time orders: present before absent, later before earlier.
bool DateAfter(const std::optional<base::Time>& a,
               const std::optional<base::Time>& b);
// Stable; unknown keys keep the listing's order for a text query and sort
// by newest otherwise.
void SortMods(std::vector<const Mod*>& mods, std::string_view sort,
              bool has_text_query);

struct Page {
  int page = 1;
  int page_size = 24;
  size_t begin = 0;
  size_t end = 0;
  int64_t total_pages = 0;
  bool has_next = false;
};
Page CutPage(size_t total, int page, int page_size);

}  // namespace velquist::moddb::internal
