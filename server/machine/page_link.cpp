/*
 * Fetches a web page and turns it into a short link card: pageLink makes one bounded fetch, and
 * describePage reads the body with regular expressions rather than an HTML parser. Meta tags fill
 * a map from property or name to content. The title comes from "og:title", else from the first
 * <title> element. "og:image" is resolved through the web_url helpers against the address the page
 * was finally fetched from.
 */
#include "machine/page_link.h"

#include <re2/re2.h>

#include <chrono>
#include <map>

#include "base/strings.h"
#include "doc/html_char_refs.h"
#include "http/client.h"
#include "machine/web_url.h"

namespace corvane {

namespace {

// At most 1 << 20 = 1,048,576 body bytes are read, and kPageTime bounds both connecting and the
// whole exchange.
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

// Runs of white space become one blank; the ends are trimmed.
std::string squeeze(std::string_view s) { return join(fields(s), " "); }

}  // namespace

std::string describePage(const std::string& url, const std::string& finalURL,
                         std::string_view body) {
  std::string out = "link: " + url + "\n";

  // The first tag that names a key gives its content.
  std::map<std::string, std::string> meta;
  re2::StringPiece rest(body.data(), body.size());
  re2::StringPiece tag;
  // Each pass consumes one meta tag, and its attributes are read only within that tag, so one tag
  // never lends its content to another.
  while (RE2::FindAndConsume(&rest, metaTag(), &tag)) {
    std::map<std::string, std::string> attrs;
    re2::StringPiece in = tag, name, dq, sq;
    while (RE2::FindAndConsume(&in, attribute(), &name, &dq, &sq)) {
      std::string key = toLower(std::string_view(name.data(), name.size()));
      // An unmatched group has a null data pointer, while content="" has a non-null one, so the
      // single-quoted value is used only when the double-quoted group did not match.
      std::string value =
          dq.data() ? std::string(dq.data(), dq.size()) : std::string(sq.data(), sq.size());
      attrs.emplace(std::move(key), std::move(value));
    }
    std::string key = attrs["property"];
    if (key.empty()) key = attrs["name"];
    // emplace keeps the first tag for a key: name="og:title" followed by property="og:title" gives
    // "First".
    if (!key.empty()) meta.emplace(key, attrs["content"]);
  }

  std::string title;
  // A found "og:title" wins even when its content is empty, and then <title> is not searched.
  if (auto it = meta.find("og:title"); it != meta.end()) {
    title = it->second;
  } else {
    re2::StringPiece whole(body.data(), body.size()), inner;
    if (RE2::PartialMatch(whole, titleTag(), &inner)) title.assign(inner.data(), inner.size());
  }
  title = squeeze(doc::decodeCharRefs(title));
  if (!title.empty()) out += "name: " + title + "\n";

  if (auto it = meta.find("og:image"); it != meta.end()) {
    std::string image = doc::decodeCharRefs(trim(it->second));
    auto base = parseHttpURL(finalURL.empty() ? url : finalURL);
    auto ref = parseWebURL(image);
    // An image that holds a control byte once decoded, such as "&#10;", fails parseWebURL and is
    // left out. An empty one would only resolve to the page's own address.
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
  // A fetch that fails in any way still gives the link line alone.
  if (!got) return "link: " + url + "\n";
  return describePage(url, got->head.finalURL, got->body);
}

}  // namespace corvane
