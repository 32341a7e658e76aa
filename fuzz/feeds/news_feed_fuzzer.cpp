// The news feed parser on arbitrary bytes: the whole feed, and each step it
// is made of on its own, so that descriptions, dates and addresses are
// reached directly and not only through inputs that make a well-formed feed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "velquist/news/feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velquist::news;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)Parse(input);
  (void)ParseDescription(input);
  (void)ParseRSSDate(input);
  (void)CategoryOf(input);
  (void)Truncate(input, 7);
  (void)CanonicalArticleUrl(input);
  (void)CanonicalImageUrl(input);
  return 0;
}
