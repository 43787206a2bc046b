#include "machine/verbs.h"

#include "base/strings.h"
#include "machine/forwarder.h"
#include "machine/gate.h"
#include "place/local_place.h"
#include "place/open_root.h"
#include "place/replay_request.h"

namespace corvane {

namespace {

constexpr size_t kVerbBody = 4096;

// The first `limit` bytes of the body; nothing when reading fails.
std::optional<std::string> readVerbBody(http::Request& r) {
  std::string out;
  char buf[1024];
  while (out.size() < kVerbBody) {
    auto n = r.body().read(buf, std::min(sizeof buf, kVerbBody - out.size()));
    if (!n) return std::nullopt;
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

void openVerb(http::ResponseWriter& w, http::Request& r, const std::string& text) {
  if (text.empty()) return http::writeError(w, 400, "bad request");
  // Further lines (a word for a protected address, say) are for the cloud.
  std::string address(trim(std::string_view(text).substr(0, text.find('\n'))));
  if (auto p = placeHere(address, tokenFromRequest(r))) return answerOpen(w, r, *p, "");
  ReplayRequest again(r, text);
  forwardToCloud(w, again);
}

}  // namespace

void machineVerb(http::ResponseWriter& w, http::Request& r, const std::string& verb) {
  // A page of another site may not make this machine open or show anything, even when the
  // gate let its request through.
  if (std::string site = r.headers.get("Sec-Fetch-Site"); !site.empty() && site != "same-origin") {
    return http::writeError(w, 403, "not yours");
  }
  auto body = readVerbBody(r);
  if (!body) return http::writeError(w, 400, "bad request");
  std::string text(trim(*body));
  if (verb == "open") return openVerb(w, r, text);
  http::writeError(w, 404, "no such path");
}

}  // namespace corvane
