#include "machine/routes.h"

#include <vector>

#include "base/strings.h"
#include "machine/client_handler.h"
#include "machine/forwarder.h"
#include "machine/gate.h"
#include "machine/verbs.h"

namespace corvane {

namespace {

bool liveRequest(const http::Request& r) {
  return r.method == "GET" &&
         r.headers.get("Accept").find("text/event-stream") != std::string::npos;
}

// A request for a place: served here when the key has a local folder, else by the cloud. A
// live stream forwarded to the cloud is cut as soon as the place lands on this machine, so the
// client reconnects and is then served locally.
void placeRoute(http::ResponseWriter& w, http::Request& r, const std::string& key,
                const std::string& path) {
  auto& hooks = placeHooks();
  if (std::string root = hooks.rootOf(key); !root.empty() && hooks.servePlace) {
    hooks.servePlace(w, r, root, key, path);
    return;
  }
  std::shared_ptr<const OneShot> landed;
  if (liveRequest(r)) landed = hooks.landing(key);
  forwardToCloud(w, r, [landed] { return landed && landed->fired(); });
}

// Decoded segments of an escaped path; ok=false when an escape is broken.
bool decodeSegments(const std::vector<std::string>& raw, std::vector<std::string>& out) {
  for (const auto& s : raw) {
    auto [d, ok] = http::percentDecode(s);
    if (!ok) return false;
    out.push_back(std::move(d));
  }
  return true;
}

std::string joinFrom(const std::vector<std::string>& segs, size_t from) {
  std::string out;
  for (size_t i = from; i < segs.size(); i++) {
    if (i > from) out += '/';
    out += segs[i];
  }
  return out;
}

}  // namespace

PlaceHooks& placeHooks() {
  static PlaceHooks hooks;
  return hooks;
}

std::string cleanRequestPath(const std::string& rawPath) {
  if (rawPath.empty() || rawPath[0] != '/') return "/" + (rawPath.empty() ? "" : rawPath);
  auto segs = split(std::string_view(rawPath).substr(1), '/');
  bool trailing = rawPath.size() > 1 && rawPath.back() == '/';
  if (trailing) segs.pop_back();
  std::vector<std::string> kept;
  for (const auto& s : segs) {
    auto [d, ok] = http::percentDecode(s);
    if (s.empty() || (ok && d == ".")) continue;
    if (ok && d == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(s);
  }
  std::string out = "/" + join(kept, "/");
  if (trailing && out != "/") out += '/';
  return out;
}

void serveMachine(http::ResponseWriter& w, http::Request& r, int port) {
  if (!fromThisMachine(w, r, port)) return;
  signedIn(tokenFromRequest(r));

  // Unclean paths are answered with their clean form, so that every pattern below sees one
  // spelling of each path.
  if (std::string clean = cleanRequestPath(r.rawPath); clean != r.rawPath) {
    http::redirect(w, r, r.rawQuery.empty() ? clean : clean + "?" + r.rawQuery, 301);
    return;
  }

  auto raw = split(std::string_view(r.rawPath).substr(1), '/');
  std::vector<std::string> seg;
  if (!decodeSegments(raw, seg)) {
    http::writeError(w, 400, "bad request");
    return;
  }

  // "/api/repo/{id}/file/{key}/{path...}" and "/api/users/{name}/file/{key}/{path...}": the
  // key must be followed by "/", so a place base without it goes to the cloud.
  if (seg.size() >= 6 && seg[0] == "api" && (seg[1] == "repo" || seg[1] == "users") &&
      !seg[2].empty() && seg[3] == "file" && !seg[4].empty()) {
    std::string key = seg[1] == "repo" ? seg[2] : "@" + seg[2];
    placeRoute(w, r, key, joinFrom(seg, 5));
    return;
  }
  // "POST /{verb}": one non-empty segment. It comes before "/api/" because a pattern with a
  // method wins for that method, and "/api" without its slash is not below "/api/".
  if (r.method == "POST" && seg.size() == 1 && !seg[0].empty()) {
    machineVerb(w, r, seg[0]);
    return;
  }
  if (seg.size() >= 2 && seg[0] == "api") {
    forwardToCloud(w, r);
    return;
  }
  // "/api" names the forwarded subtree without its slash.
  if (seg.size() == 1 && seg[0] == "api") {
    http::redirect(w, r, r.rawQuery.empty() ? "/api/" : "/api/?" + r.rawQuery, 301);
    return;
  }
  serveClient(w, r);
}

}  // namespace corvane
