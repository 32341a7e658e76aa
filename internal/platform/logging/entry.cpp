#include "internal/platform/logging/entry.hpp"

#include <fmt/format.h>

#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

namespace kestrune::platform::logging {

namespace {

int AnsiCode(std::string_view level) {
  if (level == "INFO") return 37;
  if (level == "WARN") return 33;
  if (level == "DEBUG") return 90;
  return 31;
}

struct SplitTime {
  std::time_t seconds;
  long nanos;  // 0 to 999999999
};

SplitTime Split(base::Time t) {
  auto ns = t.time_since_epoch().count();
  std::time_t sec = static_cast<std::time_t>(ns / 1'000'000'000);
  long rem = static_cast<long>(ns % 1'000'000'000);
  if (rem < 0) {
    rem += 1'000'000'000;
    --sec;
  }
  return {sec, rem};
}

void AppendDigits(std::string& out, int value, int width) {
  char digits[8];
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits, static_cast<size_t>(width));
}

// "YYYY-MM-DD HH:MM:SS" in local time for one second. Each thread keeps the
// text of the last second it formatted, since consecutive records almost
// always share it.
std::string_view LocalSecondText(std::time_t sec) {
  thread_local std::time_t cached_sec = -1;
  thread_local std::string cached;
  if (sec != cached_sec) {
    std::tm tm{};
    localtime_r(&sec, &tm);
    cached.clear();
    AppendDigits(cached, tm.tm_year + 1900, 4);
    cached += '-';
    AppendDigits(cached, tm.tm_mon + 1, 2);
    cached += '-';
    AppendDigits(cached, tm.tm_mday, 2);
    cached += ' ';
    AppendDigits(cached, tm.tm_hour, 2);
    cached += ':';
    AppendDigits(cached, tm.tm_min, 2);
    cached += ':';
    AppendDigits(cached, tm.tm_sec, 2);
    cached_sec = sec;
  }
  return cached;
}

void AppendLocalTime(std::string& out, base::Time t) {
  SplitTime s = Split(t);
  out.append(LocalSecondText(s.seconds));
  out += '.';
  AppendDigits(out, static_cast<int>(s.nanos / 1'000'000), 3);
}

// The level name left-aligned in five columns.
void AppendPadded(std::string& out, std::string_view level) {
  out.append(level);
  if (level.size() < 5) out.append(5 - level.size(), ' ');
}

std::string LocalRFC3339Nano(base::Time t) {
  SplitTime s = Split(t);
  std::tm tm{};
  localtime_r(&s.seconds, &tm);
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (s.nanos != 0) {
    std::string frac = fmt::format("{:09}", s.nanos);
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02}:{:02}", sign, off / 3600, off / 60 % 60);
}

}  // namespace

std::string_view LevelString(int level) {
  if (level <= -4) return "DEBUG";
  if (level <= 0) return "INFO";
  if (level <= 4) return "WARN";
  return "ERROR";
}

std::string FormatLocalTime(base::Time t) {
  std::string out;
  AppendLocalTime(out, t);
  return out;
}

void Entry::AppendLine(std::string& out) const {
  out += "\33[90m";
  AppendLocalTime(out, time);
  out += "\33[0m \33[";
  AppendDigits(out, AnsiCode(level), 2);
  out += 'm';
  AppendPadded(out, level);
  out += "\33[0m ";
  out += message;
}

void Entry::AppendPlain(std::string& out) const {
  AppendLocalTime(out, time);
  out += " | ";
  AppendPadded(out, level);
  out += " | ";
  out += message;
}

std::string Entry::Line() const {
  std::string out;
  AppendLine(out);
  return out;
}

std::string Entry::Plain() const {
  std::string out;
  AppendPlain(out);
  return out;
}

void to_json(nlohmann::json& j, const Entry& entry) {
  j = nlohmann::json{{"time", LocalRFC3339Nano(entry.time)},
                     {"level", entry.level},
                     {"message", entry.message}};
}

RingBuffer::RingBuffer(int size) : items_(static_cast<size_t>(size)) {}

void RingBuffer::Append(const Entry& entry) {
  std::unique_lock lock(mu_);
  const int capacity = static_cast<int>(items_.size());
  if (capacity == 0) return;
  items_[static_cast<size_t>((start_ + count_) % capacity)] = entry;
  if (count_ < capacity) {
    ++count_;
  } else {
    start_ = (start_ + 1) % capacity;
  }
}

std::vector<Entry> RingBuffer::Snapshot() const {
  std::shared_lock lock(mu_);
  std::vector<Entry> out;
  out.reserve(static_cast<size_t>(count_));
  const int capacity = static_cast<int>(items_.size());
  for (int i = 0; i < count_; ++i) {
    out.push_back(items_[static_cast<size_t>((start_ + i) % capacity)]);
  }
  return out;
}

}  // namespace kestrune::platform::logging
