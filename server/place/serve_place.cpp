#include "place/serve_place.h"

#include <optional>
#include <vector>

#include "base/strings.h"
#include "base/task.h"
#include "http/json_out.h"
#include "place/answers.h"
#include "place/hushed_page.h"
#include "place/listing.h"
#include "place/replay_request.h"
#include "place/serving_hooks.h"
#include "place/tree_edit.h"
#include "store/chat_paths.h"
#include "store/entry_json.h"
#include "store/place_http.h"
#include "store/plim_store.h"
#include "store/tree_path.h"

namespace corvane {

namespace {

constexpr std::string_view kHerePrefix = ".plim/here/";
constexpr size_t kCursorLimit = 65536;

void notFound(http::ResponseWriter& w) { answerError(w, 404, "404 page not found"); }

void writeHere(http::ResponseWriter& w, const std::vector<presence>& here) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& p : here) list.push_back(p);
  answerJSON(w, http::jsonText(list));
}

// A frame may revalidate only against a tag that a hushed page was sent with; any other
// validator could answer 304 to a frame that must get the hush script, so it is dropped.
void frameValidators(http::Request& r) {
  std::string tag = r.headers.get("If-None-Match");
  constexpr std::string_view kHushed = "+hush\"";
  if (tag.size() >= kHushed.size() &&
      tag.compare(tag.size() - kHushed.size(), kHushed.size(), kHushed) == 0) {
    r.headers.set("If-None-Match", tag.substr(0, tag.size() - kHushed.size()) + "\"");
    return;
  }
  r.headers.del("If-None-Match");
  r.headers.del("If-Modified-Since");
}

// Reads at most `limit` bytes of the body; the rest is left unread.
std::string readUpTo(Reader& in, size_t limit) {
  std::string out;
  char buf[16384];
  while (out.size() < limit) {
    auto n = in.read(buf, std::min(sizeof buf, limit - out.size()));
    if (!n || *n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

void putCursor(http::ResponseWriter& w, http::Request& r, place& p, const std::string& session) {
  if (!p.may("", 1)) return notFound(w);
  std::string body = readUpTo(r.body(), kCursorLimit);
  const ServingHooks& hooks = servingHooks();
  hooks.writeCursor(p.stream(), session, body);
  if (std::string folder = p.disk(); !folder.empty()) {
    spawnTask([folder, session, body] { servingHooks().raiseCursor(folder, session, body); });
  }
  answerNoContent(w);
}

void serveRead(http::ResponseWriter& w, http::Request& r, place& p, const std::string& path,
               bool folderFlag) {
  const ServingHooks& hooks = servingHooks();
  if (auto cut = cutPlim(path); cut && cut->after == "chats") {
    if (!p.may(cut->before, 1)) return notFound(w);
    return p.chats(w, r, cut->before);
  }
  if (!p.may(path, 1)) return notFound(w);
  if (path == ".plim/here") return writeHere(w, hooks.hereIn(p.stream()));
  auto tree = p.tree();
  if (folderFlag && wantsJSON(r)) return treeFolder(w, r, *tree, path, hooks.hereIn(p.stream()));
  if (hooks.treeRead(w, r, *tree, path)) return;
  if (hooks.treeAs(w, r, *tree, path)) return;
  p.file(w, r, path, folderFlag);
}

void serveEdit(http::ResponseWriter& w, http::Request& r, place& p, const std::string& path,
               bool folderFlag) {
  if (!p.may(path, 3)) return notFound(w);
  auto tree = p.tree();
  if (std::string who = p.who(); r.method == "PUT" && chatFile(path) && !who.empty()) {
    auto body = readAll(r.body());
    if (!body) return answerError(w, 500, "could not keep");
    ReplayRequest signedRequest(r, servingHooks().signedBody(*body, who));
    return treeEdit(w, signedRequest, *tree, path, folderFlag);
  }
  treeEdit(w, r, *tree, path, folderFlag);
}

}  // namespace

std::optional<Address> atAddress(std::string_view path) {
  if (!path.empty() && path[0] == '/') path.remove_prefix(1);
  bool explore = path == "explore" || path.rfind("explore/", 0) == 0;
  if (path.empty() || (path[0] != '@' && !explore)) return std::nullopt;
  Address a;
  size_t slash = path.find('/');
  a.address = std::string(path.substr(0, slash));
  if (slash != std::string_view::npos) a.rest = std::string(path.substr(slash + 1));
  if (a.address == "explore") a.address = "/explore";
  return a;
}

std::string routeKey(const http::Request& r) {
  auto seg = split(r.rawPath, '/');
  // "", "api", "repo"|"users", id, "file", key, ...
  if (seg.size() < 7 || !seg[0].empty() || seg[1] != "api" || seg[4] != "file") return {};
  if (seg[2] != "repo" && seg[2] != "users") return {};
  auto [key, ok] = http::percentDecode(seg[5]);
  return ok ? key : std::string();
}

bool liveRequest(const http::Request& r) {
  return r.method == "GET" &&
         r.headers.get("Accept").find("text/event-stream") != std::string::npos;
}

void servePlace(http::ResponseWriter& out, http::Request& r, place& p, const std::string& path) {
  // Another place named by address answers for itself, with its own headers.
  if (auto a = atAddress(path)) return p.knock(out, r, a->address, a->rest);

  const std::string dest = r.headers.get("Sec-Fetch-Dest");
  const bool frame = dest == "iframe";
  out.header().set("Vary", "Sec-Fetch-Dest, Sec-Fetch-Site");
  // Only frames that the client embeds itself run without the sandbox; a place's page opened
  // in a tab of its own must not act with the client's origin.
  if (!frame || r.headers.get("Sec-Fetch-Site") != "same-origin") {
    out.header().set("Content-Security-Policy", "sandbox allow-scripts allow-forms allow-popups");
  }
  // A page in a frame must never learn a capability key that lets it write.
  if (std::string shown = shownOnly(r.target); !shown.empty() && frame) {
    out.header().set("Location", shown);
    out.writeHeader(302);
    return;
  }
  // Keys holding "~" are read-only capabilities.
  if (routeKey(r).find('~') != std::string::npos && r.method != "GET" && r.method != "HEAD") {
    return notFound(out);
  }
  std::optional<hushedPage> hushed;
  if (frame) {
    frameValidators(r);
    hushed.emplace(out);
  }
  http::ResponseWriter& w = hushed ? static_cast<http::ResponseWriter&>(*hushed) : out;

  const bool folderFlag = !r.rawPath.empty() && r.rawPath.back() == '/';
  // NUL would cut the path short at the system call, so a name checked here is not the name
  // that would be opened.
  if (path.find('\0') != std::string::npos) return answerError(w, 400, "bad path");
  std::string clean;
  if (!path.empty()) {
    auto c = cleanTreePath(path);
    if (!c) return answerError(w, 400, "bad path");
    clean = std::move(*c);
  }
  if (inGit(clean)) return notFound(w);

  // Presence paths, judged on the path as sent: cleaning drops the trailing "/" that makes
  // ".plim/here/" a presence path without a session.
  std::string_view raw = path;
  while (!raw.empty() && raw[0] == '/') raw.remove_prefix(1);
  std::optional<std::string> session;
  if (raw.rfind(kHerePrefix, 0) == 0) {
    std::string_view rest = clean.size() > kHerePrefix.size()
                                ? std::string_view(clean).substr(kHerePrefix.size())
                                : std::string_view();
    if (raw.size() == kHerePrefix.size() || rest.empty() || rest.find('/') != rest.npos) {
      return notFound(w);
    }
    session = std::string(rest);
  }

  if (liveRequest(r) && (clean.empty() || session)) {
    if (!p.may("", 1)) return notFound(w);
    return p.events(w, r, session.value_or(""));
  }
  if (r.method == "POST") return answerError(w, 405, "method not allowed");
  if (p.shares(clean)) {
    if (!p.may(clean, 1)) return notFound(w);
    return p.share(w, r, clean);
  }
  if (r.method == "GET" || r.method == "HEAD") return serveRead(w, r, p, clean, folderFlag);
  if (r.method == "PUT" && session) return putCursor(w, r, p, *session);
  if (r.method == "PUT" || r.method == "MOVE" || r.method == "DELETE") {
    return serveEdit(w, r, p, clean, folderFlag);
  }
  answerError(w, 405, "method not allowed");
}

}  // namespace corvane
