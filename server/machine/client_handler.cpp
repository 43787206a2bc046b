/*
 * Serves the browser client over GET only. Requests are tried in a fixed order: the live-edit
 * stream at "/?edits" when editing is on, then a redirect for requests made from a page under a
 * place root, then a file of the client. Any other path gets index.html, or a 404 when that cannot
 * be read. With editing on, the page gets the live-reload script, and the edit stream sends a
 * fresh stamp whenever a client file's mtime or size changes.
 */
#include "machine/client_handler.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "base/client_files.h"
#include "base/strings.h"
#include "http/content.h"
#include "http/sse.h"
#include "machine/web_url.h"

namespace corvane {

namespace {

// How often serveEdits recomputes the stamp.
constexpr auto kEditsTick = std::chrono::milliseconds(300);
// Used only for files under /vendor/three/; every other client file is sent with no-cache.
constexpr std::string_view kForever = "public, max-age=31536000, immutable";
// The sealed view runs the scripts it is handed as blobs and nothing else: it may not load
// anything, reach the network or run inline script.
constexpr std::string_view kBoxPolicy = "default-src 'none'; script-src blob:";

// Fixed while the process initialises, before any request.
std::atomic<bool> editsOn = [] {
  // Any non-empty value turns editing on; an unset or empty variable leaves it off.
  const char* v = std::getenv("CORVANE_EDITS");
  return v != nullptr && *v != '\0';
}();

// Only the root path qualifies, and a key "edits" with any value (empty included) counts.
bool asksForEdits(const http::Request& r) {
  if (r.path != "/") return false;
  for (const auto& [key, value] : http::parseQuery(r.rawQuery)) {
    if (key == "edits") return true;
  }
  return false;
}

// For example, 71 gives 71 % 36 = 35 ("z") and then 71 / 36 = 1 ("1"), so the result is "1z"; −71
// gives "-1z".
std::string base36(int64_t v) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  bool negative = v < 0;
  // The magnitude as unsigned, so the smallest value has one too.
  uint64_t u = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  std::string out;
  // A do-while loop so that 0 yields "0" rather than an empty string.
  do {
    out.insert(out.begin(), kDigits[u % 36]);
    u /= 36;
  } while (u != 0);
  return negative ? "-" + out : out;
}

}  // namespace

bool liveEditing() { return editsOn.load(); }
void setLiveEditing(bool on) { editsOn.store(on); }

void serveClient(http::ResponseWriter& w, http::Request& r) {
  // Editing is checked before the other handlers so that "/?edits" never falls through to the
  // page.
  if (r.method != "GET") return http::writeError(w, 405, "method not allowed");
  if (liveEditing() && asksForEdits(r)) return serveEdits(w, r);
  if (backInPlace(w, r)) return;
  if (plimAsset(w, r)) return;
  auto page = appPage();
  if (!page) return http::writeError(w, 404, "404 page not found");
  sendPage(w, *page);
}

// The live-reload script goes before the first "</head>". A page without one is sent unchanged.
Result<std::string> appPage() {
  auto page = client().read("index.html");
  if (!page) return page;
  if (liveEditing()) {
    if (size_t at = page->find("</head>"); at != std::string::npos) {
      page->insert(at, kLiveReloadScript);
    }
  }
  return page;
}

void sendPage(http::ResponseWriter& w, const std::string& page) {
  w.header().set("Content-Type", "text/html; charset=utf-8");
  w.header().set("Cache-Control", "no-cache");
  w.writeHeader(200);
  w.write(page);
}

// The stamp changes when any file's mtime or size changes. Directories are skipped.
std::string srcStamp() {
  uint64_t sum = 0;  // wraps around, as the stamp only has to change
  client().walk([&](const std::string&, const ClientFileInfo& info) {
    if (info.dir) return;
    sum += uint64_t(info.mtimeNs) ^ uint64_t(info.size);
  });
  return base36(int64_t(sum));
}

// The first stamp is sent at once, and later ones only when the stamp differs. The loop ends when
// a write fails or when the request's done signal fires within a tick.
void serveEdits(http::ResponseWriter& w, http::Request& r) {
  if (!http::startEventStream(w)) return;
  std::string last;
  bool first = true;
  for (;;) {
    std::string stamp = srcStamp();
    if (first || stamp != last) {
      if (!http::writeEvent(w, stamp)) return;
      last = stamp;
      first = false;
    }
    if (r.done().waitFor(kEditsTick)) return;
  }
}

// Redirects a request made from a page under a place root back into that place. For example, the
// Referer path "/api/repo/ann/notes/file/x.md" with a request for "/app.js" is sent to
// "/api/repo/ann/notes/file/app.js". Status 307 keeps the method.
bool backInPlace(http::ResponseWriter& w, http::Request& r) {
  if (r.method != "GET") return false;
  // The guard that framed pages load must come from the client, never from the page's place.
  if (r.path == "/hush.js") return false;
  auto ref = parseWebURL(r.headers.get("Referer"));
  if (!ref || !ref->hasAuthority) return false;
  std::string_view hostPort = ref->authority;
  // Any user-info before "@" is dropped so that only host:port is compared with the Host header.
  if (size_t at = hostPort.rfind('@'); at != std::string_view::npos) hostPort.remove_prefix(at + 1);
  if (hostPort != r.headers.get("Host")) return false;
  std::string root = placeRoot(ref->path);
  if (root.empty()) return false;
  std::string to = root + r.rawPath;
  if (!r.rawQuery.empty()) to += "?" + r.rawQuery;
  http::redirect(w, r, to, 307);
  return true;
}

// "/api/explore/a/b" gives "/api/explore/a", and "/api/repo/o/r/file/x" gives
// "/api/repo/o/r/file". Any other path gives "".
std::string placeRoot(const std::string& path) {
  // At most 7 parts: the last one keeps the rest of the path, which never matters here.
  std::vector<std::string> parts;
  std::string_view rest = path;
  while (parts.size() < 6) {
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) break;
    parts.emplace_back(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
  }
  parts.emplace_back(rest);
  // Returns "" unless the path starts with "/api/", which leaves parts[0] empty.
  if (parts.size() < 2 || !parts[0].empty() || parts[1] != "api") return "";
  if (parts.size() >= 4 && parts[2] == "explore") {
    return join({parts.begin(), parts.begin() + 4}, "/");
  }
  if (parts.size() >= 6 && (parts[2] == "repo" || parts[2] == "users") && parts[4] == "file") {
    return join({parts.begin(), parts.begin() + 6}, "/");
  }
  return "";
}

bool plimAsset(http::ResponseWriter& w, http::Request& r) {
  if (r.path == "/") return false;
  std::string path = r.path.substr(1);
  auto info = client().stat(path);
  if (!info || info->dir) return false;
  // "/docs/index.html" is sent to "/docs/" with 301. Trimming by 10 characters keeps the trailing
  // slash.
  if (r.path.ends_with("/index.html")) {
    std::string to = http::escapePath(r.path.substr(0, r.path.size() - 10));
    http::redirect(w, r, r.rawQuery.empty() ? to : to + "?" + r.rawQuery, 301);
    return true;
  }
  w.header().set("Cache-Control", r.path.starts_with("/vendor/three/") ? kForever : "no-cache");
  if (r.path == "/views/box.js") w.header().set("Content-Security-Policy", kBoxPolicy);
  // When no descriptor is given, the file is read into memory and served from there. A failed read
  // falls through to the app page.
  if (int fd = client().openFile(path); fd >= 0) {
    http::serveFile(w, r, path, fd);
    ::close(fd);
    return true;
  }
  auto data = client().read(path);
  if (!data) return false;
  http::serveContent(w, r, path, std::nullopt, *data);
  return true;
}

}  // namespace corvane
