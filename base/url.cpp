/*
 * Parses web addresses into their parts, resolves one against another and writes them back as
 * text. ParseUrl cuts from the outside in: fragment, scheme, query, authority, and what remains is
 * the path. The parts are stored as written, apart from the lowercased scheme; missing escapes are
 * added only on output, through EscapeExcept. ResolveReference combines two parsed addresses using
 * ResolvePath, and String joins the parts again. The path helpers at the end work on plain text
 * without a Url.
 */
#include "base/url.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/text.hpp"

namespace base {
namespace {

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' ||
         c == '~';
}
bool In(char c, std::string_view set) {
  return set.find(c) != std::string_view::npos;
}

// Quote shows control characters as escapes, so a refused address cannot break the line its error
// is printed on.
Error ParseError(std::string_view text, std::string_view why) {
  return Error(fmt::format("parse {}: {}", Quote(text), why));
}

// Every "%" must start a two-digit escape.
bool ValidEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // The length is tested first, so a cut-off escape fails without reading past the end: for
    // "%4", i + 2 is 2 and equals the size.
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) {
      return false;
    }
    i += 2;
  }
  return true;
}

// Keeps the bytes of `keep` (and unreserved ones) and valid escapes,
// percent-escapes the rest.
std::string EscapeExcept(std::string_view s, std::string_view keep) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (IsUnreserved(c) || In(c, keep)) {
      out += c;
    } else {
      // Where char is signed, a byte such as 0xC3 would be negative and index kHex out of bounds.
      // As unsigned it gives kHex[12] and kHex[3], hence "%C3".
      auto b = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if (!IsUnreserved(c) && !In(c, "!$&'()*+,;=:%@")) return false;
  }
  return true;
}

// The argument includes its colon. No port at all passes, and so does a bare ":".
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool ValidHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    return ValidOptionalPort(host.substr(close + 1));
  }
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos &&
      !ValidOptionalPort(host.substr(colon))) {
    return false;
  }
  for (size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (c == '%') {
      if (i + 2 >= host.size() || !IsHex(host[i + 1]) || !IsHex(host[i + 2])) {
        return false;
      }
      i += 2;
      continue;
    }
    // Bytes from 0x80 up are accepted, so a host written in UTF-8 parses and is kept as it stands.
    if (static_cast<unsigned char>(c) >= 0x80 || IsUnreserved(c)) continue;
    if (!In(c, "!$&'()*+,;=:[]<>\"")) return false;
  }
  return true;
}

// RFC 3986 merge and dot-segment removal, as Go's resolvePath.
std::string ResolvePath(std::string_view base, std::string_view ref) {
  std::string full;
  if (ref.empty()) {
    full = base;
  } else if (ref[0] != '/') {
    // A relative path replaces what follows the last slash of the base: "/s/42" with "a.png" gives
    // "/s/a.png".
    size_t slash = base.rfind('/');
    full = std::string(base.substr(
               0, slash == std::string_view::npos ? 0 : slash + 1)) +
           std::string(ref);
  } else {
    full = ref;
  }
  if (full.empty()) return "";
  // dst starts with a slash, which the empty element before a leading "/" makes double.
  // "/s/../up.png" runs through "/", "//s", back to "/" at the "..", then "//up.png"; the final
  // check drops the extra slash.
  std::string dst = "/";
  bool first = true;
  std::string_view remaining = full;
  std::string_view elem;
  bool found = true;
  while (found) {
    size_t slash = remaining.find('/');
    found = slash != std::string_view::npos;
    elem = remaining.substr(0, slash);
    remaining = found ? remaining.substr(slash + 1) : std::string_view();
    if (elem == ".") {
      first = false;
      continue;
    }
    if (elem == "..") {
      std::string str = dst.substr(1);
      size_t index = str.rfind('/');
      dst = "/";
      // Nothing is left to step out of, so a surplus ".." is dropped at the root. Setting first
      // again keeps the next element from adding a second slash.
      if (index == std::string::npos) {
        first = true;
      } else {
        dst += str.substr(0, index);
      }
      continue;
    }
    if (!first) dst += '/';
    dst += elem;
    first = false;
  }
  // A path that ends in a dot segment names a directory, so "/s/." becomes "/s/" and not "/s".
  if (elem == "." || elem == "..") dst += '/';
  if (dst.size() > 1 && dst[1] == '/') dst.erase(0, 1);
  return dst;
}

// Splits "scheme:rest"; no scheme when the text does not start with one.
Result<std::pair<std::string, std::string_view>> SplitScheme(
    std::string_view raw, std::string_view whole) {
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (IsAlpha(c)) continue;
    // These may follow a letter in a scheme but not begin one, so "1a:b" and "./a:b" yield no
    // scheme.
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return std::pair{std::string(), raw};
      continue;
    }
    if (c == ':') {
      // The caller has already cut the fragment from raw, so the error quotes whole.
      if (i == 0) return Fail(ParseError(whole, "missing protocol scheme"));
      return std::pair{ToLowerAscii(raw.substr(0, i)), raw.substr(i + 1)};
    }
    return std::pair{std::string(), raw};
  }
  return std::pair{std::string(), raw};
}

}  // namespace

std::string Url::Hostname() const {
  std::string_view h = host;
  if (!h.empty() && h[0] == '[') {
    size_t close = h.find(']');
    // For "[::1]:8080" close is 4, so three characters from index 1 give "::1".
    return std::string(h.substr(1, close == std::string_view::npos
                                       ? std::string_view::npos
                                       : close - 1));
  }
  size_t colon = h.rfind(':');
  return std::string(h.substr(0, colon));
}

std::string Url::Port() const {
  std::string_view h = host;
  size_t from = 0;
  if (!h.empty() && h[0] == '[') {
    // Searching from the "]" skips the colons inside an IPv6 address.
    from = h.find(']');
    if (from == std::string_view::npos) return "";
  }
  size_t colon = h.find(':', from);
  return colon == std::string_view::npos ? ""
                                         : std::string(h.substr(colon + 1));
}

std::string Url::EscapedPath() const {
  // Keeping "%" leaves existing escapes alone, so escaping twice changes nothing: "/a b" and
  // "/a%20b" both give "/a%20b".
  return EscapeExcept(path, "!$&'()*+,;=:@[]/%");
}

std::string Url::String() const {
  std::string out;
  if (!scheme.empty()) {
    out += scheme;
    out += ':';
  }
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || has_user) {
      if (!host.empty() || !path.empty() || has_user) out += "//";
      if (has_user) {
        out += user;
        out += '@';
      }
      out += host;
    }
    std::string p = EscapedPath();
    if (!p.empty() && p[0] != '/' && !host.empty()) out += '/';
    // With nothing before it, a first segment such as "a:b" would be read back as a scheme;
    // "./a:b" is not.
    if (out.empty()) {
      std::string_view first = std::string_view(p).substr(0, p.find('/'));
      if (first.find(':') != std::string_view::npos) out += "./";
    }
    out += p;
  }
  if (force_query || !raw_query.empty()) {
    out += '?';
    out += raw_query;
  }
  if (!fragment.empty()) {
    out += '#';
    out += EscapeExcept(fragment, "!$&'()*+,/:;=?@%");
  }
  return out;
}

Url Url::ResolveReference(const Url& ref) const {
  Url url = ref;
  if (ref.scheme.empty()) url.scheme = scheme;
  // A reference with its own scheme or authority takes at most the scheme from the base. The empty
  // second argument makes ResolvePath only remove dot segments.
  if (!ref.scheme.empty() || !ref.host.empty() || ref.has_user) {
    url.path = ResolvePath(ref.EscapedPath(), "");
    return url;
  }
  if (!ref.opaque.empty()) {
    url.has_user = false;
    url.user.clear();
    url.host.clear();
    url.path.clear();
    return url;
  }
  // Without a path or query of its own, the reference keeps the base's query; the base's fragment
  // survives only if the reference has none. Testing force_query lets a bare "?" clear the query.
  if (ref.path.empty() && !ref.force_query && ref.raw_query.empty()) {
    url.raw_query = raw_query;
    url.force_query = force_query;
    if (ref.fragment.empty()) url.fragment = fragment;
  }
  url.host = host;
  url.has_user = has_user;
  url.user = user;
  url.path = ResolvePath(EscapedPath(), ref.EscapedPath());
  return url;
}

Result<Url> ParseUrl(std::string_view text) {
  for (char c : text) {
    // Without the cast, UTF-8 bytes would be negative where char is signed and be refused as
    // controls.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Fail(ParseError(text, "invalid control character in URL"));
    }
  }
  Url url;
  std::string_view rest = text;
  // The fragment is cut first, so a "?" or ":" inside it is not taken for a query or scheme.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    if (!ValidEscapes(url.fragment)) {
      return Fail(ParseError(text, "invalid URL escape"));
    }
  }
  KST_ASSIGN(auto split, SplitScheme(rest, text));
  url.scheme = std::move(split.first);
  rest = split.second;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.raw_query = rest.substr(q + 1);
    // Remembers a bare "?", so that String can write "/x?" back and not "/x".
    url.force_query = url.raw_query.empty();
    rest = rest.substr(0, q);
  }
  if (!rest.starts_with('/')) {
    if (!url.scheme.empty()) {
      url.opaque = rest;
      return url;
    }
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return Fail(
          ParseError(text, "first path segment in URL cannot contain colon"));
    }
  }
  if ((!url.scheme.empty() || !rest.starts_with("///")) &&
      rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    rest = slash == std::string_view::npos ? std::string_view()
                                           : authority.substr(slash);
    authority = authority.substr(0, slash);
    std::string_view host = authority;
    // The last "@" ends the user part, which may itself contain one: "a@b@h" gives user "a@b" and
    // host "h".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view user = authority.substr(0, at);
      if (!ValidUserinfo(user) || !ValidEscapes(user)) {
        return Fail(ParseError(text, "net/url: invalid userinfo"));
      }
      url.has_user = true;
      url.user = user;
      host = authority.substr(at + 1);
    }
    if (!ValidHost(host)) return Fail(ParseError(text, "invalid host"));
    url.host = host;
  }
  if (!ValidEscapes(rest)) return Fail(ParseError(text, "invalid URL escape"));
  url.path = rest;
  return url;
}

std::string EscapePathSegment(std::string_view segment) {
  // Dots are unreserved, so EscapeExcept would leave these two as they are. It does escape "%", so
  // text that is already escaped gets escaped again: "%20" becomes "%2520".
  if (segment == ".") return "%2E";
  if (segment == "..") return "%2E%2E";
  return EscapeExcept(segment, "$&+:=@");
}

std::string PathUnescape(std::string_view escaped) {
  auto hex = [](char c) {
    // Valid only for characters that passed IsHex; setting bit 0x20 lowers a letter, so both "F"
    // and "f" give 15.
    return IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
  };
  std::string out;
  out.reserve(escaped.size());
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%' && i + 2 < escaped.size() && IsHex(escaped[i + 1]) &&
        IsHex(escaped[i + 2])) {
      out += static_cast<char>(hex(escaped[i + 1]) * 16 + hex(escaped[i + 2]));
      // Skipping the digits means a decoded "%" is not read again: "%2541" becomes "%41".
      i += 2;
    } else {
      out += escaped[i];
    }
  }
  return out;
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  // The last element ends at path.size(), which moves i one past it and ends the loop. A trailing
  // slash yields one empty element, which is skipped.
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view elem = path.substr(i, slash - i);
    i = slash + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // A ".." removes the element before it unless that is a kept ".." itself, so "../../a" stays
      // whole. A rooted path drops the surplus ones.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

}  // namespace base
