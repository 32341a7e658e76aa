// Text forms shared by every package: durations as Go prints them, %q
// quoting, RFC 3339 times.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

using Duration = std::chrono::nanoseconds;
using Time = std::chrono::time_point<std::chrono::system_clock, Duration>;

// 1.5s, 2m3.25s, 1h0m0s, 850.2ms, 12.5µs, 500ns, 0s.
std::string FormatDuration(Duration d);

// A text in double quotes with Go's %q escapes.
std::string Quote(std::string_view text);

// UTC in RFC 3339 with nanoseconds, trailing zeros of the fraction dropped
// and no fraction at all for whole seconds: 2026-12-27T07:05:09.5Z.
std::string FormatRFC3339Nano(Time t);
// UTC in RFC 3339 without fraction: 2026-12-27T07:05:09Z.
std::string FormatRFC3339(Time t);
// Reads RFC 3339 with an optional fraction and a "Z" or ±hh:mm offset.
Result<Time> ParseRFC3339(std::string_view text);

// The current wall-clock time.
Time Now();

// `text` with its control characters written as escapes ("\n", "\r",
// "\x1b"; a tab stays), so that it cannot break a line or send a terminal
// sequence. The launcher's log lines are escaped this way.
std::string EscapeControls(std::string_view text);
// The same, appended to `out` (the log's hot path reuses one buffer).
void AppendEscapedControls(std::string& out, std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string ToValidUtf8(std::string_view text);

std::string ToLowerAscii(std::string_view text);
// Lower case by the Unicode simple mapping, one character at a time, as Go's
// strings.ToLower; invalid UTF-8 becomes U+FFFD.
std::string ToLower(std::string_view text);
bool EqualFoldAscii(std::string_view a, std::string_view b);
// The text under Unicode simple case folding, one character at a time
// (U+017F "ſ" and "S" both fold to "s"); invalid UTF-8 becomes U+FFFD.
std::string FoldCase(std::string_view text);
// Equal under simple case folding, as Go's strings.EqualFold.
bool EqualFold(std::string_view a, std::string_view b);
// Without leading and trailing Unicode white space, as Go's
// strings.TrimSpace.
std::string_view TrimSpace(std::string_view text);

// The words of the text (split at Unicode white space, as Go's
// strings.Fields) joined by single blanks.
std::string CollapseSpace(std::string_view text);

// The text holds a character that makes a shown name other than it reads:
// a control character (U+0000 to U+001F, U+007F to U+009F), a line or
// paragraph separator, or a bidirectional embedding, override or isolate
// (U+202A to U+202E, U+2066 to U+2069).
bool HasHiddenControls(std::string_view text);

}  // namespace base
