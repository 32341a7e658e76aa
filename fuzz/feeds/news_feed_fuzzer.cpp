// The news feed parser on arbitrary bytes. The first byte picks the entry
// point, so that descriptions, dates and addresses are reached directly and
// not only through the rare inputs that make a well-formed feed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velquist/news/feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  using namespace velquist::news;
  switch (data[0] % 4) {
    case 0:
      (void)ParseFeed(input);
      break;
    case 1:
      (void)ParseDescription(input);
      break;
    case 2:
      (void)ParseRSSDate(input);
      (void)CategoryOf(input);
      (void)Truncate(input, 7);
      break;
    default:
      (void)CanonicalArticleURL(input);
      (void)CanonicalImageURL(input);
      break;
  }
  return 0;
}
