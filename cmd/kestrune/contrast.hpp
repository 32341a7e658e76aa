// How legible text is in a screenshot: the contrast ratio of the text's
// colour against its background, by relative luminance as WCAG 2 defines
// them (4.5:1 is the least for body text).
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

namespace kestrune::shell::testkit {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  auto operator<=>(const Rgb&) const = default;
};

inline double Luminance(Rgb c) {
  auto linear = [](uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

inline double ContrastRatio(Rgb a, Rgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Region {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Region&) const = default;
};

// A line of text as a screenshot shows it: its background is the region's
// most frequent colour, its colour the pixel that stands out most from it
// (the core of a glyph; anti-aliased edges lie between the two).
struct TextContrast {
  Rgb background;
  Rgb text;
  double ratio = 1;
};

// The opaque pixels of an image surface in CAIRO_FORMAT_ARGB32 or RGB24,
// read within a region clipped to the surface.
class Pixels {
 public:
  Pixels(cairo_surface_t* surface, Region region) : surface_(surface) {
    cairo_surface_flush(surface);
    x0_ = std::max(region.x, 0);
    y0_ = std::max(region.y, 0);
    x1_ = std::min(region.x + region.width,
                   cairo_image_surface_get_width(surface));
    y1_ = std::min(region.y + region.height,
                   cairo_image_surface_get_height(surface));
  }

  Rgb At(int x, int y) const {
    uint32_t argb;
    std::memcpy(&argb,
                cairo_image_surface_get_data(surface_) +
                    y * cairo_image_surface_get_stride(surface_) + x * 4,
                sizeof argb);
    return Rgb{static_cast<uint8_t>(argb >> 16),
               static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb)};
  }

  template <typename F>
  void ForEach(F visit) const {
    for (int y = y0_; y < y1_; ++y) {
      for (int x = x0_; x < x1_; ++x) visit(x, y);
    }
  }

 private:
  cairo_surface_t* surface_;
  int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
};

// Whether two pictures agree on every pixel of `region`.
inline bool SameIn(cairo_surface_t* a, cairo_surface_t* b, Region region) {
  const Pixels first(a, region), second(b, region);
  bool same = true;
  first.ForEach(
      [&](int x, int y) { same = same && first.At(x, y) == second.At(x, y); });
  return same;
}

// Measures `region` of an image surface.
inline TextContrast MeasureText(cairo_surface_t* surface, Region region) {
  const Pixels pixels(surface, region);
  std::map<Rgb, int> counts;
  pixels.ForEach([&](int x, int y) { ++counts[pixels.At(x, y)]; });
  TextContrast found;
  if (counts.empty()) return found;
  found.background = std::ranges::max_element(counts, {}, [](const auto& e) {
                       return e.second;
                     })->first;
  found.text = found.background;
  for (const auto& [colour, count] : counts) {
    const double ratio = ContrastRatio(colour, found.background);
    if (ratio > found.ratio) {
      found.ratio = ratio;
      found.text = colour;
    }
  }
  return found;
}

}  // namespace kestrune::shell::testkit
