/*
 * Helpers for place handlers: a JSON Accept check, the turning of a "name.secret" capability key
 * into "name~digest", and the rewriting of a URL so that a framed page sees digests instead of
 * secrets. shownOnly splits the URL into origin, path, query and fragment, and percent-decodes the
 * path. hideKeys then swaps each keyed segment of the path through readKey, and the result is
 * re-escaped. A non-empty src query value also goes through hideKeys, and the query is then
 * rebuilt by parseQueryText and encodeQuery. readKey rests on the local unpadded base64url codec,
 * which is built on OpenSSL's standard-alphabet block functions.
 */
#include "store/place_http.h"

#include <openssl/evp.h>
#include <re2/re2.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// --- unpadded base64url through OpenSSL's standard-alphabet block codec ---

std::string base64urlEncode(std::string_view bytes) {
  // Four output characters per started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes; resizing to its returned length drops that NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::optional<std::string> base64urlDecode(std::string_view text) {
  // OpenSSL's decoder forgives white space and padding; the unpadded URL form allows neither.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string in;
  in.reserve(text.size() + 3);
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return std::nullopt;
    in.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
  }
  // A length of 1 modulo 4 was rejected above, so pad is 0, 1 or 2. For example, "-_8" becomes
  // "+/8=", which decodes to three bytes, one of them padding, leaving fb ff.
  size_t pad = (4 - in.size() % 4) % 4;
  in.append(pad, '=');
  std::string out(in.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), int(in.size()));
  if (n < 0) return std::nullopt;
  out.resize(size_t(n) - pad);  // the block decoder counts padding as zero bytes
  return out;
}

std::string sha256(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // An empty string stands for a failed digest.
  if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1) return "";
  return std::string(reinterpret_cast<const char*>(md), len);
}

// --- URL pieces, escaped the way browsers and our own router read them back ---

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; in a query component "+" also stands for a blank.
std::optional<std::string> unescape(std::string_view s, bool query) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%') {
      // A "%" needs two more characters; a truncated or non-hex escape makes the whole text fail
      // rather than pass through.
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(char(hi * 16 + lo));
      i += 2;
    } else if (query && s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Path escaping keeps the sub-delimiters that are plain in a path ("@" of branch keys included).
std::string escapePathText(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c) || std::string_view("$&+,/:;=@").find(char(c)) != std::string_view::npos) {
      out.push_back(char(c));
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Only unreserved bytes stay as they are, a blank becomes "+", and everything else, "/" included,
// is percent-escaped, so "a/b" comes out as "a%2Fb".
std::string escapeQueryText(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out.push_back(char(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

using Query = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=2" into pairs in order; pairs that do not decode, or that hold ";", are dropped.
Query parseQueryText(std::string_view q) {
  Query out;
  while (!q.empty()) {
    size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    size_t eq = pair.find('=');
    auto k = unescape(pair.substr(0, eq), true);
    // A pair without "=" gets an empty value, so "x" and "x=" parse alike.
    auto v = unescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    if (k && v) out.emplace_back(std::move(*k), std::move(*v));
  }
  return out;
}

// Keys in byte order; the values of one key keep their order.
std::string encodeQuery(Query q) {
  std::stable_sort(q.begin(), q.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [k, v] : q) {
    if (!out.empty()) out += '&';
    // Every key is written with "=", even when its value is empty.
    out += escapeQueryText(k) + "=" + escapeQueryText(v);
  }
  return out;
}

// Replaces the key segment after "/file/" or "/api/explore/" with its readKey form.
std::string hideKeys(const std::string& text) {
  // Group 1 is the prefix, group 2 the key (word characters or "-" around one dot), and group 3
  // the closing "/" or the end of the text; a segment without a dot, such as "me", is left alone.
  static const RE2 kKeyed(R"((/file/|/api/explore/)([\w-]+\.[\w-]+)(/|$))");
  std::string out;
  re2::StringPiece m[4];
  size_t pos = 0;
  // Matching resumes after each replaced segment, and the text between matches is copied
  // unchanged.
  while (pos <= text.size() && kKeyed.Match(text, pos, text.size(), RE2::UNANCHORED, m, 4)) {
    size_t start = size_t(m[0].data() - text.data());
    out.append(text, pos, start - pos);
    out.append(m[1].data(), m[1].size());
    out += readKey(std::string_view(m[2].data(), m[2].size()));
    out.append(m[3].data(), m[3].size());
    pos = start + m[0].size();
    // An empty match would not advance pos, so the loop stops there.
    if (m[0].empty()) break;
  }
  if (pos < text.size()) out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

bool wantsJSON(const http::Request& r) {
  return r.headers.get("Accept").find("application/json") != std::string::npos;
}

std::string readKey(std::string_view key) {
  size_t dot = key.find('.');
  if (dot == std::string_view::npos) return "";
  auto secret = base64urlDecode(key.substr(dot + 1));
  if (!secret) return "";
  return std::string(key.substr(0, dot)) + "~" + base64urlEncode(sha256(*secret));
}

std::string shownOnly(std::string_view url) {
  std::string_view rest = url;
  std::string_view fragment;
  bool hasFragment = false;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
    hasFragment = true;
  }
  std::string_view rawQuery;
  bool hasQuery = false;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    rawQuery = rest.substr(q + 1);
    rest = rest.substr(0, q);
    hasQuery = true;
  }
  // "scheme://authority" stays as it is; only the path is looked at.
  std::string_view origin;
  if (size_t sep = rest.find("://"); sep != std::string_view::npos) {
    size_t slash = rest.find('/', sep + 3);
    // When no "/" follows the authority, slash is npos, the whole text before "?" is the origin
    // and the path is empty.
    origin = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  // The path is decoded with "+" kept literal; a malformed escape makes the whole answer "".
  auto path = unescape(rest, false);
  if (!path) return "";

  std::string out(origin);
  // Re-escaping from the decoded form normalises the path: "/x/a%41b" comes back as "/x/aAb" and
  // so differs from the input.
  out += escapePathText(hideKeys(*path));
  // The raw query is kept byte for byte unless src needs rewriting.
  std::string query(rawQuery);
  Query pairs = parseQueryText(rawQuery);
  auto src =
      std::find_if(pairs.begin(), pairs.end(), [](const auto& p) { return p.first == "src"; });
  if (src != pairs.end() && !src->second.empty()) {
    std::string hidden = hideKeys(src->second);
    // Every "src" pair is removed and one rewritten value is appended, so repeated src keys
    // collapse to the first one; pairs that parseQueryText dropped also vanish from the result.
    std::erase_if(pairs, [](const auto& p) { return p.first == "src"; });
    pairs.emplace_back("src", std::move(hidden));
    query = encodeQuery(std::move(pairs));
  }
  // A bare "?" is kept so that an otherwise unchanged URL still compares equal.
  if (hasQuery || !query.empty()) out += "?" + query;
  if (hasFragment) out += "#" + std::string(fragment);
  // "" for an unchanged URL lets a second pass stop: "/view?z=1&src=plain" becomes
  // "/view?src=plain&z=1", which then maps to itself.
  return out == url ? "" : out;
}

}  // namespace corvane
