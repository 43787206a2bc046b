#include "machine/client_handler.h"

#include <unistd.h>

#include "base/client_files.h"
#include "http/content.h"

namespace corvane {

namespace {

// Serves one client file as a static file; false when the path names none.
bool clientAsset(http::ResponseWriter& w, http::Request& r) {
  if (r.path == "/") return false;
  std::string path = r.path.substr(1);
  auto info = client().stat(path);
  if (!info || info->dir) return false;
  if (r.path.size() >= 11 && r.path.ends_with("/index.html")) {
    http::redirect(w, r, r.rawPath.substr(0, r.rawPath.size() - 10), 301);
    return true;
  }
  w.header().set("Cache-Control", r.path.rfind("/vendor/three/", 0) == 0
                                      ? "public, max-age=31536000, immutable"
                                      : "no-cache");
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

}  // namespace

void serveClient(http::ResponseWriter& w, http::Request& r) {
  if (r.method != "GET") {
    http::writeError(w, 405, "method not allowed");
    return;
  }
  if (clientAsset(w, r)) return;
  auto page = client().read("index.html");
  if (!page) {
    http::writeError(w, 404, "404 page not found");
    return;
  }
  w.header().set("Content-Type", "text/html; charset=utf-8");
  w.header().set("Cache-Control", "no-cache");
  w.writeHeader(200);
  w.write(*page);
}

}  // namespace corvane
