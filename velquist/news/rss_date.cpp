// RSS publication dates, read with the rules of Go's time.Parse for the
// layouts RFC1123Z and RFC1123, so that a date reads the same as it did for
// the feeds' other readers: names without regard to letter case, runs of
// blanks matching one blank, fixed two-digit days, minutes and seconds, an
// optional fraction of a second, and a checked calendar date.
#include <time.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velquist/news/feed.hpp"

namespace velquist::news {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                   "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDigit(std::string_view s, size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

// A literal of the layout; a blank matches one or more blanks.
bool Skip(std::string_view& value, std::string_view literal) {
  while (!literal.empty()) {
    if (literal[0] == ' ') {
      if (!value.empty() && value[0] != ' ') return false;
      while (!literal.empty() && literal[0] == ' ') literal.remove_prefix(1);
      while (!value.empty() && value[0] == ' ') value.remove_prefix(1);
      continue;
    }
    if (value.empty() || value[0] != literal[0]) return false;
    literal.remove_prefix(1);
    value.remove_prefix(1);
  }
  return true;
}

// One or two digits; exactly two when fixed.
std::optional<int> Number(std::string_view& value, bool fixed) {
  if (!IsDigit(value, 0)) return std::nullopt;
  if (!IsDigit(value, 1)) {
    if (fixed) return std::nullopt;
    int n = value[0] - '0';
    value.remove_prefix(1);
    return n;
  }
  int n = (value[0] - '0') * 10 + (value[1] - '0');
  value.remove_prefix(2);
  return n;
}

template <size_t N>
std::optional<int> Name(std::string_view& value,
                        const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    if (value.size() >= names[i].size() &&
        base::EqualFoldAscii(value.substr(0, names[i].size()), names[i])) {
      value.remove_prefix(names[i].size());
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

struct Clock {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int64_t nanos = 0;
};

// "Mon, 02 Jan 2006 15:04:05" with an optional fraction; the rest of the
// text (the zone) stays in `value`.
std::optional<Clock> ReadClock(std::string_view& value) {
  Clock c;
  if (!Name(value, kDays) || !Skip(value, ", ")) return std::nullopt;
  auto day = Number(value, true);
  if (!day || !Skip(value, " ")) return std::nullopt;
  auto month = Name(value, kMonths);
  if (!month || !Skip(value, " ")) return std::nullopt;
  if (value.size() < 4) return std::nullopt;
  for (size_t i = 0; i < 4; ++i) {
    if (!IsDigit(value, i)) return std::nullopt;
    c.year = c.year * 10 + (value[i] - '0');
  }
  value.remove_prefix(4);
  if (!Skip(value, " ")) return std::nullopt;
  auto hour = Number(value, false);
  if (!hour || *hour >= 24 || !Skip(value, ":")) return std::nullopt;
  auto minute = Number(value, true);
  if (!minute || *minute >= 60 || !Skip(value, ":")) return std::nullopt;
  auto second = Number(value, true);
  if (!second || *second >= 60) return std::nullopt;
  if (value.size() >= 2 && (value[0] == '.' || value[0] == ',') &&
      IsDigit(value, 1)) {
    size_t n = 1;
    int64_t scale = 100000000;
    while (IsDigit(value, n)) {
      if (n > 9) return std::nullopt;  // beyond nanoseconds
      c.nanos += (value[n] - '0') * scale;
      scale /= 10;
      ++n;
    }
    value.remove_prefix(n);
  }
  c.day = *day;
  c.month = *month + 1;
  c.hour = *hour;
  c.minute = *minute;
  c.second = *second;
  std::chrono::year_month_day date{std::chrono::year(c.year),
                                   std::chrono::month(c.month),
                                   std::chrono::day(c.day)};
  if (c.day < 1 || !date.ok()) return std::nullopt;
  return c;
}

// Nanoseconds since 1970 in 64 bits reach from 1677 to 2262; a day further
// off than this (with a margin for the zone offset) cannot be represented.
constexpr int64_t kMaxDaysFromEpoch = 106750;

std::optional<base::Time> AsUTC(const Clock& c) {
  std::chrono::sys_days days = std::chrono::year_month_day{
      std::chrono::year(c.year), std::chrono::month(c.month),
      std::chrono::day(c.day)};
  int64_t count = days.time_since_epoch().count();
  if (count > kMaxDaysFromEpoch || count < -kMaxDaysFromEpoch) {
    return std::nullopt;
  }
  return base::Time(days) + std::chrono::hours(c.hour) +
         std::chrono::minutes(c.minute) + std::chrono::seconds(c.second) +
         std::chrono::nanoseconds(c.nanos);
}

// "-0700" or "+0130", the whole rest of the text.
std::optional<int> NumericOffset(std::string_view value) {
  if (value.size() != 5 || (value[0] != '+' && value[0] != '-')) {
    return std::nullopt;
  }
  std::string_view hh = value.substr(1, 2), mm = value.substr(3, 2);
  auto h = Number(hh, true);
  auto m = Number(mm, true);
  if (!h || !m || *h > 24 || *m > 60) return std::nullopt;
  int offset = (*h * 60 + *m) * 60;
  return value[0] == '-' ? -offset : offset;
}

// "+hh" or "-hh" with hours up to 23; the length it covers, or 0.
size_t SignedOffsetLength(std::string_view value) {
  if (value.empty() || (value[0] != '+' && value[0] != '-')) return 0;
  size_t n = 1;
  int hours = 0;
  while (IsDigit(value, n)) {
    hours = hours * 10 + (value[n] - '0');
    if (hours > 23) return 0;
    ++n;
  }
  return n == 1 ? 0 : n;
}

// The length of a zone abbreviation at the start of `value`, or 0.
size_t ZoneNameLength(std::string_view value) {
  if (value.size() < 3) return 0;
  if (value.starts_with("ChST") || value.starts_with("MeST")) return 4;
  if (value.starts_with("GMT")) return 3 + SignedOffsetLength(value.substr(3));
  if (value[0] == '+' || value[0] == '-') return SignedOffsetLength(value);
  size_t upper = 0;
  while (upper < 6 && upper < value.size() && value[upper] >= 'A' &&
         value[upper] <= 'Z') {
    ++upper;
  }
  switch (upper) {
    case 3:
      return 3;
    case 4:
      return value[3] == 'T' || value.starts_with("WITA") ? 4 : 0;
    case 5:
      return value[4] == 'T' ? 5 : 0;
    default:
      return 0;
  }
}

// The offset of a named zone: the local zone's when it carries that name
// at the moment, "GMT+h" by its hours, else zero.
int NamedOffset(std::string_view name, base::Time utc_reading) {
  time_t t = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          utc_reading));
  struct tm local {};
  if (localtime_r(&t, &local) != nullptr && local.tm_zone != nullptr &&
      name == local.tm_zone) {
    return static_cast<int>(local.tm_gmtoff);
  }
  if (name.size() > 3 && name.starts_with("GMT")) {
    int hours = 0;
    for (char c : name.substr(4)) hours = hours * 10 + (c - '0');
    return (name[3] == '-' ? -hours : hours) * 3600;
  }
  return 0;
}

}  // namespace

std::optional<base::Time> ParseRSSDate(std::string_view text) {
  std::string_view value = base::TrimSpace(text);
  std::optional<Clock> clock = ReadClock(value);
  if (!clock || !Skip(value, " ")) return std::nullopt;
  std::optional<base::Time> utc = AsUTC(*clock);
  if (!utc) return std::nullopt;
  base::Time reading = *utc;
  if (auto offset = NumericOffset(value)) {
    return reading - std::chrono::seconds(*offset);
  }
  if (value == "UTC") return reading;
  size_t n = ZoneNameLength(value);
  if (n == 0 || n != value.size()) return std::nullopt;
  return reading - std::chrono::seconds(NamedOffset(value, reading));
}

}  // namespace velquist::news
