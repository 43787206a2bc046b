#include "machine/page_link.h"

#include <re2/re2.h>

#include <chrono>
#include <map>

#include "base/strings.h"
#include "http/client.h"
#include "machine/web_url.h"

namespace corvane {

namespace {

constexpr size_t kPageBytes = 1 << 20;
constexpr auto kPageTime = std::chrono::seconds(5);
constexpr int kPageHops = 10;
constexpr const char* kAgent =
    "Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
    "Safari/605.1.15";

// Pages come in every encoding; matching bytes as Latin-1 lets a page that is not valid UTF-8
// match just the same, and the captured bytes are passed on as they were written.
RE2::Options latin1() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

const RE2& metaTag() {
  static const RE2 re("(?is)(<meta\\s[^>]*>)", latin1());
  return re;
}
const RE2& attribute() {
  static const RE2 re("(?is)([\\w:-]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')", latin1());
  return re;
}
const RE2& titleTag() {
  static const RE2 re("(?is)<title[^>]*>(.*?)</title>", latin1());
  return re;
}

void appendUTF8(std::string& out, uint32_t cp) {
  // References to surrogates, NUL or beyond Unicode stand for the replacement character.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

const std::map<std::string_view, uint32_t>& namedEntities() {
  static const std::map<std::string_view, uint32_t> names = {
      {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},
      {"apos", '\''},     {"nbsp", 0xA0},     {"copy", 0xA9},     {"reg", 0xAE},
      {"trade", 0x2122},  {"hellip", 0x2026}, {"mdash", 0x2014},  {"ndash", 0x2013},
      {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},
      {"rdquo", 0x201D},  {"bdquo", 0x201E},  {"laquo", 0xAB},    {"raquo", 0xBB},
      {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"middot", 0xB7},   {"bull", 0x2022},
      {"euro", 0x20AC},   {"pound", 0xA3},    {"yen", 0xA5},      {"cent", 0xA2},
      {"sect", 0xA7},     {"para", 0xB6},     {"deg", 0xB0},      {"plusmn", 0xB1},
      {"times", 0xD7},    {"divide", 0xF7},   {"frac12", 0xBD},   {"iexcl", 0xA1},
      {"iquest", 0xBF},   {"shy", 0xAD},      {"dagger", 0x2020}, {"Dagger", 0x2021},
      {"prime", 0x2032},  {"thinsp", 0x2009}, {"ensp", 0x2002},   {"emsp", 0x2003},
      {"zwj", 0x200D},    {"zwnj", 0x200C},   {"larr", 0x2190},   {"rarr", 0x2192},
      {"uarr", 0x2191},   {"darr", 0x2193},   {"hearts", 0x2665}, {"star", 0x2606},
      {"check", 0x2713},  {"Agrave", 0xC0},   {"Aacute", 0xC1},   {"Acirc", 0xC2},
      {"Atilde", 0xC3},   {"Auml", 0xC4},     {"Aring", 0xC5},    {"AElig", 0xC6},
      {"Ccedil", 0xC7},   {"Egrave", 0xC8},   {"Eacute", 0xC9},   {"Ecirc", 0xCA},
      {"Euml", 0xCB},     {"Igrave", 0xCC},   {"Iacute", 0xCD},   {"Icirc", 0xCE},
      {"Iuml", 0xCF},     {"Ntilde", 0xD1},   {"Ograve", 0xD2},   {"Oacute", 0xD3},
      {"Ocirc", 0xD4},    {"Otilde", 0xD5},   {"Ouml", 0xD6},     {"Oslash", 0xD8},
      {"Ugrave", 0xD9},   {"Uacute", 0xDA},   {"Ucirc", 0xDB},    {"Uuml", 0xDC},
      {"Yacute", 0xDD},   {"szlig", 0xDF},    {"agrave", 0xE0},   {"aacute", 0xE1},
      {"acirc", 0xE2},    {"atilde", 0xE3},   {"auml", 0xE4},     {"aring", 0xE5},
      {"aelig", 0xE6},    {"ccedil", 0xE7},   {"egrave", 0xE8},   {"eacute", 0xE9},
      {"ecirc", 0xEA},    {"euml", 0xEB},     {"igrave", 0xEC},   {"iacute", 0xED},
      {"icirc", 0xEE},    {"iuml", 0xEF},     {"ntilde", 0xF1},   {"ograve", 0xF2},
      {"oacute", 0xF3},   {"ocirc", 0xF4},    {"otilde", 0xF5},   {"ouml", 0xF6},
      {"oslash", 0xF8},   {"ugrave", 0xF9},   {"uacute", 0xFA},   {"ucirc", 0xFB},
      {"uuml", 0xFC},     {"yacute", 0xFD},   {"yuml", 0xFF},     {"OElig", 0x152},
      {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},
      {"alpha", 0x3B1},   {"beta", 0x3B2},    {"gamma", 0x3B3},   {"delta", 0x3B4},
      {"pi", 0x3C0},      {"mu", 0x3BC},      {"lambda", 0x3BB},  {"omega", 0x3C9},
  };
  return names;
}

// The reference starting at s[0] == '&': its code point and length, or length 0 when the
// text there is not one that is decoded.
std::pair<uint32_t, size_t> reference(std::string_view s) {
  size_t semi = s.find(';', 1);
  if (semi == std::string_view::npos || semi > 32) return {0, 0};
  std::string_view body = s.substr(1, semi - 1);
  if (body.size() >= 2 && body[0] == '#') {
    bool hex = body[1] == 'x' || body[1] == 'X';
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return {0, 0};
    uint32_t cp = 0;
    for (char c : digits) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return {0, 0};
      cp = cp * (hex ? 16 : 10) + uint32_t(d);
    }
    return {cp, semi + 1};
  }
  auto it = namedEntities().find(body);
  if (it == namedEntities().end()) return {0, 0};
  return {it->second, semi + 1};
}

// Runs of white space become one blank; the ends are trimmed.
std::string squeeze(std::string_view s) { return join(fields(s), " "); }

}  // namespace

std::string decodeEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      auto [cp, len] = reference(s.substr(i));
      if (len > 0) {
        appendUTF8(out, cp);
        i += len;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

std::string describePage(const std::string& url, const std::string& finalURL,
                         std::string_view body) {
  std::string out = "link: " + url + "\n";

  // The first tag that names a key gives its content.
  std::map<std::string, std::string> meta;
  re2::StringPiece rest(body.data(), body.size());
  re2::StringPiece tag;
  while (RE2::FindAndConsume(&rest, metaTag(), &tag)) {
    std::map<std::string, std::string> attrs;
    re2::StringPiece in = tag, name, dq, sq;
    while (RE2::FindAndConsume(&in, attribute(), &name, &dq, &sq)) {
      std::string key = toLower(std::string_view(name.data(), name.size()));
      std::string value =
          dq.data() ? std::string(dq.data(), dq.size()) : std::string(sq.data(), sq.size());
      attrs.emplace(std::move(key), std::move(value));
    }
    std::string key = attrs["property"];
    if (key.empty()) key = attrs["name"];
    if (!key.empty()) meta.emplace(key, attrs["content"]);
  }

  std::string title;
  if (auto it = meta.find("og:title"); it != meta.end()) {
    title = it->second;
  } else {
    re2::StringPiece whole(body.data(), body.size()), inner;
    if (RE2::PartialMatch(whole, titleTag(), &inner)) title.assign(inner.data(), inner.size());
  }
  title = squeeze(decodeEntities(title));
  if (!title.empty()) out += "name: " + title + "\n";

  if (auto it = meta.find("og:image"); it != meta.end()) {
    std::string image = decodeEntities(trim(it->second));
    auto base = parseHttpURL(finalURL.empty() ? url : finalURL);
    auto ref = parseWebURL(image);
    if (base && ref && !image.empty()) out += "image: " + resolveURL(*base, *ref).str() + "\n";
  }
  return out;
}

std::string pageLink(const std::string& url) {
  http::ClientRequest req;
  req.url = url;
  req.headers.set("User-Agent", kAgent);
  req.timeout = kPageTime;
  req.connectTimeout = kPageTime;
  req.maxRedirects = kPageHops;
  auto got = http::fetchAll(req, kPageBytes);
  if (!got) return "link: " + url + "\n";
  return describePage(url, got->head.finalURL, got->body);
}

}  // namespace corvane
