// Web addresses read and written the way Go's net/url does: parsing with
// its checks, resolving references (RFC 3986, section 5.2) and writing back.
// Paths, queries and fragments are kept in their escaped form as written.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace base {

struct Url {
  std::string scheme;  // lower case; empty for a relative reference
  // The rest of a "scheme:rest" address without "//" or "/" (mailto:x).
  std::string opaque;
  bool has_user = false;
  std::string user;  // user information as written, without the "@"
  std::string host;  // host and optional ":port" as written
  std::string path;  // escaped
  std::string raw_query;
  bool force_query = false;  // a "?" with nothing after it
  std::string fragment;      // escaped, without the "#"

  // The host without port or IPv6 brackets.
  std::string Hostname() const;
  std::string Port() const;
  // The path with every byte a path may not carry bare percent-escaped.
  std::string EscapedPath() const;
  bool IsAbs() const { return !scheme.empty(); }

  std::string String() const;

  // `ref` resolved against this address as its base.
  Url ResolveReference(const Url& ref) const;
};

// An absolute address or a relative reference. Fails on control characters,
// malformed percent escapes, a malformed port or host, and a first path
// segment with a colon in a relative reference.
Result<Url> ParseUrl(std::string_view text);

// The one rule for putting outside text (an identifier, a key) into an
// address as one path segment: ASCII letters, digits and -._~$&+:=@ stay,
// every other byte becomes %XX, and a segment that is all "." or ".." is
// written %2E or %2E%2E, so that neither cleaning nor the transport reads
// it as a step to another path.
std::string EscapePathSegment(std::string_view segment);

// The bytes an escaped path stands for: each %XX becomes its byte ("+"
// stays). Meant for paths ParseUrl accepted; a malformed escape is kept as
// written.
std::string PathUnescape(std::string_view escaped);

// A slash-separated path without duplicate slashes and dot segments, like
// Go's path.Clean ("" becomes ".").
std::string CleanPath(std::string_view path);

}  // namespace base
