/*
 * Parses a web address into scheme, authority, path, query and fragment, keeps them unescaped, and
 * writes them back with each byte a browser would escape turned into %XX. parseWebURL refuses any
 * control byte and any non-digit port. parseHttpURL narrows the result to http or https with a
 * host. resolveURL joins a reference to a base and removes dot segments, so a relative link on a
 * page becomes an absolute address.
 */
#include "machine/web_url.h"

#include <vector>

#include "base/strings.h"

namespace corvane {

namespace {

// Tab, line feed, carriage return and DEL all count, so no parsed address can hold a line break.
bool controlByte(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool schemeChar(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Bytes that a browser would escape before sending the address.
bool needsEscape(unsigned char c) {
  // Space and every byte from 0x7f up are escaped, so each byte of a UTF-8 character is. "%" is
  // not listed, so escapes already in the text pass unchanged.
  if (c <= 0x20 || c >= 0x7f) return true;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return true;
    default:
      return false;
  }
}

void appendEscaped(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (needsEscape(c)) {
      out += '%';
      // High half first, so 0xC3 gives "C3".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
}

// RFC 3986 section 5.2.4: "." and ".." segments taken out of an absolute path.
std::string removeDotSegments(std::string_view in) {
  std::vector<std::string> out;
  bool absolute = !in.empty() && in[0] == '/';
  auto segs = split(absolute ? in.substr(1) : in, '/');
  for (size_t i = 0; i < segs.size(); i++) {
    const std::string& s = segs[i];
    bool last = i + 1 == segs.size();
    if (s == ".") {
      // A final "." or ".." leaves an empty last segment, so the result ends in "/": "/a/b/.."
      // becomes "/a/". A ".." with nothing left to remove is simply dropped.
      if (last) out.emplace_back();
      continue;
    }
    if (s == "..") {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
      continue;
    }
    out.push_back(s);
  }
  std::string path = join(out, "/");
  return absolute ? "/" + path : path;
}

std::string mergePaths(const WebURL& base, const std::string& ref) {
  // A base with a host but no path counts as "/", so "g" gives "/g".
  if (base.hasAuthority && base.path.empty()) return "/" + ref;
  size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return ref;
  return base.path.substr(0, slash + 1) + ref;
}

}  // namespace

std::string WebURL::host() const {
  std::string_view a = authority;
  // User info ends at the last "@". A bracketed IPv6 host is kept with its brackets; any other
  // host loses the port after its last ":".
  if (size_t at = a.rfind('@'); at != std::string_view::npos) a.remove_prefix(at + 1);
  if (!a.empty() && a[0] == '[') {
    size_t close = a.find(']');
    return toLower(a.substr(0, close == std::string_view::npos ? a.size() : close + 1));
  }
  if (size_t colon = a.rfind(':'); colon != std::string_view::npos) a = a.substr(0, colon);
  return toLower(a);
}

std::string WebURL::str() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (hasAuthority) {
    out += "//";
    appendEscaped(out, authority);
  }
  appendEscaped(out, path);
  if (hasQuery) {
    out += '?';
    appendEscaped(out, query);
  }
  if (hasFragment) {
    out += '#';
    appendEscaped(out, fragment);
  }
  return out;
}

std::optional<WebURL> parseWebURL(std::string_view text) {
  for (unsigned char c : text) {
    if (controlByte(c)) return std::nullopt;
  }
  WebURL u;
  std::string_view rest = text;
  // The fragment is split off first, so a "?" or ":" inside it is never read as a query or a
  // scheme.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    u.hasFragment = true;
    u.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  // A scheme is only there when the text before the first ":" has a scheme's form; a path
  // such as "a/b:c" or "./x:y" stays a path.
  if (size_t colon = rest.find_first_of(":/?");
      colon != std::string_view::npos && rest[colon] == ':' && colon > 0) {
    bool ok = true;
    for (size_t i = 0; i < colon && ok; i++) ok = schemeChar(rest[i], i == 0);
    if (ok) {
      u.scheme = toLower(rest.substr(0, colon));
      rest.remove_prefix(colon + 1);
    }
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.hasQuery = true;
    u.query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    u.hasAuthority = true;
    u.authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // The port, when there is one, is digits only.
    std::string_view hostPort = u.authority;
    if (size_t at = hostPort.rfind('@'); at != std::string_view::npos) {
      hostPort.remove_prefix(at + 1);
    }
    // Colons inside IPv6 brackets are skipped so they are not taken for a port. An empty port
    // after ":" passes.
    if (size_t close = hostPort.rfind(']'); close != std::string_view::npos) {
      hostPort.remove_prefix(close + 1);
    }
    if (size_t colon = hostPort.rfind(':'); colon != std::string_view::npos) {
      for (char c : hostPort.substr(colon + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
      }
    }
  }
  u.path = rest;
  return u;
}

std::optional<WebURL> parseHttpURL(std::string_view text) {
  auto u = parseWebURL(text);
  if (!u || (u->scheme != "http" && u->scheme != "https")) return std::nullopt;
  if (!u->hasAuthority || u->host().empty()) return std::nullopt;
  return u;
}

WebURL resolveURL(const WebURL& base, const WebURL& ref) {
  WebURL t;
  // A reference with its own scheme replaces the base wholly; only its dot segments are removed.
  if (!ref.scheme.empty()) {
    t = ref;
    t.path = removeDotSegments(ref.path);
    return t;
  }
  t.scheme = base.scheme;
  t.hasFragment = ref.hasFragment;
  t.fragment = ref.fragment;
  if (ref.hasAuthority) {
    t.hasAuthority = true;
    t.authority = ref.authority;
    t.path = removeDotSegments(ref.path);
    t.hasQuery = ref.hasQuery;
    t.query = ref.query;
    return t;
  }
  t.hasAuthority = base.hasAuthority;
  t.authority = base.authority;
  // An empty path keeps the base's path, and also its query unless the reference brings one: "?y"
  // against "d;p?q" gives "d;p?y".
  if (ref.path.empty()) {
    t.path = base.path;
    t.hasQuery = ref.hasQuery || base.hasQuery;
    t.query = ref.hasQuery ? ref.query : base.query;
    return t;
  }
  t.path = removeDotSegments(ref.path[0] == '/' ? ref.path : mergePaths(base, ref.path));
  t.hasQuery = ref.hasQuery;
  t.query = ref.query;
  return t;
}

}  // namespace corvane
