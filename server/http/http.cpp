/*
 * Header storage, the shared error and redirect answers, and URL escaping helpers. HeaderMap is a
 * vector searched linearly with case-insensitive name comparison, so lookups cost a scan and keep
 * arrival order. writeError and redirect settle every header before calling writeHeader and write
 * the body after it. percentDecode, escapePath and parseQuery are plain string transforms;
 * parseQuery builds on percentDecode after turning "+" into blanks.
 */
#include "http/http.h"

#include "base/strings.h"

namespace corvane::http {

// Returns the first match in arrival order; an absent name and an empty value both give "", so
// callers that must tell them apart use has().
std::string HeaderMap::get(std::string_view name) const {
  for (const auto& [k, v] : fields_) {
    if (equalFold(k, name)) return v;
  }
  return "";
}

bool HeaderMap::has(std::string_view name) const {
  for (const auto& f : fields_) {
    if (equalFold(f.first, name)) return true;
  }
  return false;
}

// Because del runs first, the new field lands at the end of the order, after every other name.
void HeaderMap::set(std::string_view name, std::string_view value) {
  del(name);
  add(name, value);
}

// No duplicate check: repeated names such as Set-Cookie are kept side by side.
void HeaderMap::add(std::string_view name, std::string_view value) {
  fields_.emplace_back(std::string(name), std::string(value));
}

// Removes every field of the name, not just the first.
void HeaderMap::del(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return equalFold(f.first, name); });
}

void writeError(ResponseWriter& w, int status, std::string_view message) {
  HeaderMap& h = w.header();
  // A length set for the content that failed would no longer fit the message.
  h.del("Content-Length");
  h.set("Content-Type", "text/plain; charset=utf-8");
  h.set("X-Content-Type-Options", "nosniff");
  // The headers are complete here, before the status is written and the body follows.
  w.writeHeader(status);
  std::string body(message);
  body += '\n';
  w.write(body);
}

namespace {

// Resolves a location relative to the request's path the way a browser would, so handlers can
// say redirect(w, r, "other") from inside a folder.
std::string absoluteLocation(const Request& r, std::string_view location) {
  // Empty locations and absolute paths go out unchanged.
  if (location.empty() || location.front() == '/') return std::string(location);
  size_t colon = location.find(':');
  size_t slash = location.find('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    return std::string(location);  // has a scheme
  }
  std::string base = r.rawPath.empty() ? "/" : r.rawPath;
  // Drops everything after the last slash: "/a/b" becomes "/a/", and "c" then yields "/a/c". When
  // rawPath holds no slash, npos + 1 wraps to 0 and the base becomes empty.
  base.erase(base.rfind('/') + 1);
  return base + std::string(location);
}

// Escapes the five characters that matter inside a double-quoted attribute value and in text.
std::string htmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// -1 for any byte that is not a hex digit, which the decoder treats as a bad escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void redirect(ResponseWriter& w, const Request& r, std::string_view location, int status) {
  std::string loc = absoluteLocation(r, location);
  HeaderMap& h = w.header();
  h.set("Location", loc);
  h.del("Content-Length");
  // The HTML body is added only for GET, and only when the handler chose no Content-Type of its
  // own.
  bool withBody = r.method == "GET" && !h.has("Content-Type");
  if (withBody) h.set("Content-Type", "text/html; charset=utf-8");
  w.writeHeader(status);
  if (withBody) w.write("<a href=\"" + htmlEscape(loc) + "\">Moved</a>.\n");
}

std::pair<std::string, bool> percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two characters must follow the "%": for "bad%2" (size 5) the "%" is at 3 and 3 + 2 >= 5, so
    // decoding fails.
    if (i + 2 >= s.size()) return {"", false};
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return {"", false};
    // "%2f" gives 2*16 + 15 = 47, a "/": decoded paths may hold slashes that were escaped in
    // rawPath.
    out += char(hi * 16 + lo);
    // Skips the two hex digits; the loop's increment then steps past them.
    i += 2;
  }
  return {out, true};
}

std::string escapePath(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Iterating as unsigned char keeps c >> 4 in 0..15 for bytes above 127, so 0xE2 becomes "%E2".
  for (unsigned char c : s) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view q) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& part : split(q, '&')) {
    // Empty parts, as from "&&" or a trailing "&", yield no pair.
    if (part.empty()) continue;
    size_t eq = part.find('=');
    // With no "=" the find gives npos and the whole part becomes the key with an empty value.
    std::string key = part.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : part.substr(eq + 1);
    // In a query, "+" stands for a blank (form encoding).
    for (char& c : key) c = c == '+' ? ' ' : c;
    for (char& c : value) c = c == '+' ? ' ' : c;
    // "+" is replaced before decoding, so an escaped "%2B" still comes out as a literal "+".
    auto [k, kok] = percentDecode(key);
    auto [v, vok] = percentDecode(value);
    // A pair is dropped when either its key or its value has a bad escape.
    if (kok && vok) out.emplace_back(std::move(k), std::move(v));
  }
  return out;
}

}  // namespace corvane::http
