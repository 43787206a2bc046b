// Web addresses as the machine verbs take them from the client and from pages: parsed into
// their parts, checked, resolved against a base and written back out in one safe line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct WebURL {
  std::string scheme;  // lower-cased; "" for a relative reference
  bool hasAuthority = false;
  std::string authority;  // "user@host:port" as written
  std::string path;       // escaped, as written
  bool hasQuery = false;
  std::string query;  // without "?"
  bool hasFragment = false;
  std::string fragment;  // without "#"

  // The host of the authority without user information and port, lower-cased.
  std::string host() const;
  // The address written out. Bytes that may not stand in an address as they are (blanks,
  // quotes, angle brackets, bytes outside ASCII) are percent-escaped, so the result is always
  // one line of printable ASCII.
  std::string str() const;
};

// Parses an absolute address or a relative reference. Nothing for text that holds a control
// character (a byte below 0x20 or 0x7f, line breaks and tabs included) or whose scheme or
// authority is malformed.
std::optional<WebURL> parseWebURL(std::string_view text);

// An absolute "http" or "https" address with a host; nothing for anything else.
std::optional<WebURL> parseHttpURL(std::string_view text);

// Resolves `ref` against the absolute `base` the way a browser resolves a link.
WebURL resolveURL(const WebURL& base, const WebURL& ref);

}  // namespace corvane
