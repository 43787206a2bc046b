#include "machine/gate.h"

#include <mutex>

#include "base/strings.h"

namespace corvane {

namespace {
std::mutex tokenMu;
std::string token;  // guarded by tokenMu
}  // namespace

bool fromThisMachine(http::ResponseWriter& w, const http::Request& r, int port) {
  std::string host = r.headers.get("Host");
  std::string suffix = ":" + std::to_string(port);
  bool hostOk = host == "127.0.0.1" + suffix || host == "localhost" + suffix;
  // A page of any other origin, including a sandboxed frame's opaque "null", may not drive
  // this server; programs on this machine send no Origin at all.
  bool originOk = !r.headers.has("Origin") || r.headers.get("Origin") == "http://" + host;
  if (hostOk && originOk) return true;
  http::writeError(w, 403, "not yours");
  return false;
}

std::string tokenFromRequest(const http::Request& r) {
  std::string header = r.headers.get("Authorization");
  std::string v(trim(header));
  if (v.rfind("Bearer ", 0) == 0) v.erase(0, 7);
  if (v.rfind("bearer ", 0) == 0) v.erase(0, 7);
  return v;
}

void signedIn(const std::string& t) {
  if (t.empty()) return;
  std::lock_guard lk(tokenMu);
  token = t;
}

std::string machineToken() {
  std::lock_guard lk(tokenMu);
  return token;
}

}  // namespace corvane
