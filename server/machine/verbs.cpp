#include "machine/verbs.h"

#include <cstdio>
#include <mutex>

#include "base/strings.h"
#include "machine/desktop.h"
#include "machine/forwarder.h"
#include "machine/gate.h"
#include "machine/house_link.h"
#include "machine/page_link.h"
#include "machine/web_url.h"
#include "place/local_place.h"
#include "place/open_root.h"
#include "place/replay_request.h"
#include "repo/ids.h"

namespace corvane {

namespace {

constexpr size_t kVerbBody = 4096;

// The first 4,096 bytes of the body; nothing when reading fails.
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

void plainText(http::ResponseWriter& w, const std::string& text) {
  w.header().set("Content-Type", "text/plain; charset=utf-8");
  w.header().set("X-Content-Type-Options", "nosniff");
  w.writeHeader(200);
  w.write(text);
}

// An address that names an account must name a real one: "@.." or "@a/b" could otherwise
// reach outside the home folder.
bool validAccount(const std::string& address) {
  if (address.empty() || address[0] != '@') return true;
  return validNamePart(addressParts(address).first);
}

void linkVerb(http::ResponseWriter& w, const std::string& text) {
  size_t blank = text.find(' ');
  if (blank == std::string::npos) return http::writeError(w, 400, "bad request");
  std::string name = text.substr(0, blank);
  std::string folder = text.substr(blank + 1);
  if (!validNamePart(name) || folder.empty() || folder[0] != '/') {
    return http::writeError(w, 400, "bad request");
  }
  auto link = linkIntoHouse(name, folder);
  if (!link) return http::writeError(w, 500, link.error().message);
  plainText(w, *link);
}

void openVerb(http::ResponseWriter& w, http::Request& r, const std::string& text) {
  if (text.empty()) return http::writeError(w, 400, "bad request");
  // Further lines (a word for a protected address, say) are for the cloud.
  std::string address(trim(std::string_view(text).substr(0, text.find('\n'))));
  if (!validAccount(address)) return http::writeError(w, 400, "bad request");
  if (auto p = placeHere(address, tokenFromRequest(r))) return answerOpen(w, r, *p, "");
  // The cloud gets the body as read; the replayed request carries its length.
  ReplayRequest again(r, text);
  forwardToCloud(w, again);
}

void revealVerb(http::ResponseWriter& w, http::Request& r, const std::string& text) {
  std::string path = text;
  if (path.empty() || path[0] != '/') {
    if (!validAccount(path)) return http::writeError(w, 400, "bad request");
    auto folder = houseDoors().checkoutOf(path, tokenFromRequest(r));
    if (!folder) return http::writeError(w, 500, folder.error().message);
    path = *folder;
  }
  revealPath(path);
  w.writeHeader(204);
}

// One line per visit, written whole, so lines of concurrent visits never interleave.
void printVisit(const std::string& url) {
  static std::mutex mu;
  std::lock_guard lock(mu);
  std::string line = "visit " + url + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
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

  if (verb == "link") return linkVerb(w, text);
  if (verb == "open") return openVerb(w, r, text);
  if (verb == "folder") return plainText(w, chooseFolder());
  if (verb == "reveal") return revealVerb(w, r, text);
  if (verb == "page" || verb == "visit") {
    auto url = parseHttpURL(text);
    if (!url) return http::writeError(w, 400, "only http links");
    if (verb == "page") return plainText(w, pageLink(url->str()));
    printVisit(url->str());
    w.writeHeader(204);
    return;
  }
  http::writeError(w, 404, "no such path");
}

}  // namespace corvane
