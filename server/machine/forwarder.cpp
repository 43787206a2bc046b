/*
 * Forwards a request to the cloud base URL and streams the answer back. The query is filtered by
 * cleanQuery, and headers in both directions are filtered by hopByHop, using the names each side's
 * Connection header lists. http::fetch calls the head callback once, which copies the answer's
 * headers, writes the status and sets `started`, and then calls the chunk callback for each piece,
 * writing and flushing it. The cloud base is read once per process. A 502 is written only when
 * fetch fails before any status went out and the failure is not a cancellation.
 */
#include "machine/forwarder.h"

#include <array>

#include "base/log.h"
#include "base/settings.h"
#include "base/strings.h"
#include "http/client.h"

namespace corvane {

namespace {

// Headers that describe one hop, never the message: they are not passed on in either
// direction, and neither are the forwarding headers a client may have made up.
constexpr std::array<std::string_view, 14> kDropped = {"Connection",
                                                       "Proxy-Connection",
                                                       "Keep-Alive",
                                                       "Proxy-Authenticate",
                                                       "Proxy-Authorization",
                                                       "Te",
                                                       "Trailer",
                                                       "Transfer-Encoding",
                                                       "Upgrade",
                                                       "Host",
                                                       "Forwarded",
                                                       "X-Forwarded-For",
                                                       "X-Forwarded-Host",
                                                       "X-Forwarded-Proto"};

// Names are compared without regard to case, first against the fixed list, then against the names
// the message's own Connection headers listed.
bool hopByHop(std::string_view name, const std::vector<std::string>& named) {
  for (auto d : kDropped)
    if (equalFold(name, d)) return true;
  for (const auto& n : named)
    if (equalFold(name, n)) return true;
  return false;
}

// Header names that a Connection header lists are hop-by-hop too.
std::vector<std::string> connectionNamed(const http::HeaderMap& h) {
  // Every Connection header contributes: "Connection: close, X-Trace" adds "close" and "X-Trace".
  // Blank parts such as in "a,,b" are skipped.
  std::vector<std::string> out;
  for (const auto& [name, value] : h.all())
    if (equalFold(name, "Connection"))
      for (const auto& part : split(value, ','))
        if (auto t = trim(part); !t.empty()) out.emplace_back(t);
  return out;
}

}  // namespace

std::string cleanQuery(const std::string& rawQuery) {
  std::string out;
  for (const auto& pair : split(rawQuery, '&')) {
    // A pair holding ';' is dropped whole, so "a=1;b=2&c=3" gives "c=3". A pair without '='
    // decodes its whole text as the key and an empty value.
    if (pair.empty() || pair.find(';') != std::string::npos) continue;
    size_t eq = pair.find('=');
    auto key = http::percentDecode(std::string_view(pair).substr(0, eq));
    auto value = http::percentDecode(
        eq == std::string::npos ? std::string_view() : std::string_view(pair).substr(eq + 1));
    if (!key.second || !value.second) continue;
    if (!out.empty()) out += '&';
    // The pair goes out as it arrived, still escaped. Decoding only decides whether it is kept.
    out += pair;
  }
  return out;
}

void forwardToCloud(http::ResponseWriter& w, http::Request& r, const std::function<bool()>& stop) {
  // Initialised on the first call, so later changes to the setting are not seen by this process.
  static const std::string base = settings::cloudBase();

  http::ClientRequest out;
  out.method = r.method;
  // rawPath keeps the path's escapes, so "%2F" reaches the cloud unchanged.
  out.url = base + r.rawPath;
  if (std::string q = cleanQuery(r.rawQuery); !q.empty()) out.url += "?" + q;
  auto named = connectionNamed(r.headers);
  for (const auto& [name, value] : r.headers.all())
    if (!hopByHop(name, named)) out.headers.add(name, value);
  // A body is passed only when one was announced, either by a positive Content-Length or by a
  // Transfer-Encoding header.
  bool hasBody = r.contentLength > 0 || r.headers.has("Transfer-Encoding");
  if (hasBody) {
    out.body = &r.body();
    out.bodyLength = r.contentLength;
  }
  // Captures `r` and `stop` by reference. Both outlive the fetch because fetch returns before this
  // function does.
  out.cancelled = [&] { return r.done().fired() || (stop && stop()); };

  bool started = false;
  auto head = http::fetch(
      out,
      [&](const http::ClientResponse& resp) {
        auto answerNamed = connectionNamed(resp.headers);
        for (const auto& [name, value] : resp.headers.all()) {
          if (hopByHop(name, answerNamed)) continue;
          // 15 is the length of "Access-Control-". Shorter names cannot carry the prefix, so the
          // substring is only taken when it fits.
          if (name.size() >= 15 &&
              equalFold(std::string_view(name).substr(0, 15), "Access-Control-"))
            continue;
          w.header().add(name, value);
        }
        w.writeHeader(resp.status);
        // Once the status is written, a later error cannot become a 502. The client just sees the
        // stream end.
        started = true;
        w.flush();
      },
      [&](std::string_view chunk) { return w.write(chunk) && w.flush(); });
  if (head || started) return;
  // A cancelled exchange means the client left or `stop` fired. Nothing is answered and nothing is
  // logged.
  if (head.error().is(Errc::kCancelled)) return;
  logLine("forward " + r.method + " " + r.rawPath + ": " + head.error().message);
  w.writeHeader(502);
}

}  // namespace corvane
