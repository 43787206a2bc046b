// The dispatcher's routing and headers, against a place that records what it was asked, and
// the room rule of writes against a store with a limit.
#include "place/serve_place.h"

#include <gtest/gtest.h>

#include "base/io.h"
#include "http/test_util.h"
#include "place/tree_edit.h"
#include "store/disk_store.h"
#include "store/store_test_util.h"

namespace corvane {
namespace {

using http::testing::FakeRequest;
using http::testing::RecordingWriter;

// Answers every operation with a marker naming it, and allows what `allowed` says.
class RecordingPlace : public place {
 public:
  // Names the last operation run. It stays "" when the dispatcher refuses before reaching the
  // place.
  std::string called;
  bool allowed = true;

  void chats(http::ResponseWriter& w, http::Request&, const std::string& folder) override {
    mark(w, "chats:" + folder);
  }
  void events(http::ResponseWriter& w, http::Request&, const std::string& session) override {
    mark(w, "events:" + session);
  }
  void file(http::ResponseWriter& w, http::Request&, const std::string& path, bool f) override {
    mark(w, "file:" + path + (f ? "/" : ""));
  }
  void knock(http::ResponseWriter& w, http::Request&, const std::string& address,
             const std::string& rest) override {
    mark(w, "knock:" + address + "|" + rest);
  }
  // One switch answers every permission check, whatever the path and level.
  bool may(const std::string&, int) override { return allowed; }
  void share(http::ResponseWriter& w, http::Request&, const std::string& path) override {
    mark(w, "share:" + path);
  }
  // Only ".plim/members" is shared, so that one case reaches share.
  bool shares(const std::string& path) override { return path == ".plim/members"; }
  std::string stream() override { return "k"; }
  std::unique_ptr<store> tree() override {
    // The store's root does not exist, so reads through it find nothing and GET requests fall
    // through to file.
    return std::make_unique<diskStore>("/nonexistent", "k");
  }
  std::string url(const std::string&) override { return "u"; }
  std::string who() override { return {}; }

 private:
  void mark(http::ResponseWriter& w, const std::string& what) {
    called = what;
    // Writes 200, so a case can tell a handler that ran from a refusal by the status alone.
    w.writeHeader(200);
  }
};

// `path` is what servePlace receives already decoded. `target` also becomes rawPath, from which
// the route key and the trailing slash are read.
struct Case {
  std::string method, target, path, headers;
  int status;
  std::string called;  // "" when no place operation may run
};

TEST(ServePlace, SortsRequestsToTheirHandlers) {
  const std::string base = "/api/repo/id/file/me/";
  // "sub" with an event-stream Accept is served as a file, because only the place root or a
  // presence path streams. ".plim/here/" names no session, so it is 404. The "r~o" key refuses PUT
  // but allows GET.
  const Case cases[] = {
      {"GET", base + "@log", "@log", "", 200, "knock:@log|"},
      {"PUT", base + "explore/x", "explore/x", "", 200, "knock:/explore|x"},
      {"GET", base + "a.txt", "a.txt", "", 200, "file:a.txt"},
      {"GET", base + "docs/", "docs/", "", 200, "file:docs/"},
      {"GET", base, "", "Accept: text/event-stream", 200, "events:"},
      {"GET", base + ".plim/here/s1", ".plim/here/s1", "Accept: text/event-stream", 200,
       "events:s1"},
      {"GET", base + "sub", "sub", "Accept: text/event-stream", 200, "file:sub"},
      {"GET", base + ".plim/here/", ".plim/here/", "", 404, ""},
      {"PUT", base + ".plim/here/a/b", ".plim/here/a/b", "", 404, ""},
      {"GET", base + ".plim/chats/", ".plim/chats/", "", 200, "chats:"},
      {"GET", base + ".plim/members", ".plim/members", "", 200, "share:.plim/members"},
      {"GET", base + "a/../../x", "a/../../x", "", 400, ""},
      {"GET", base + "x%00", std::string("x\0", 2), "", 400, ""},
      {"DELETE", base + ".git/config", ".git/config", "", 404, ""},
      {"POST", base + "a.txt", "a.txt", "", 405, ""},
      {"PATCH", base + "a.txt", "a.txt", "", 405, ""},
      {"PUT", "/api/repo/id/file/r~o/a.txt", "a.txt", "", 404, ""},
      {"GET", "/api/repo/id/file/r~o/a.txt", "a.txt", "", 200, "file:a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    RecordingPlace p;
    FakeRequest r(c.method);
    r.target = r.rawPath = c.target;
    r.path = c.target;
    // Each case gives at most one header as "Name: value", split at the first ": ".
    if (!c.headers.empty()) {
      size_t colon = c.headers.find(": ");
      r.headers.set(c.headers.substr(0, colon), c.headers.substr(colon + 2));
    }
    RecordingWriter w;
    servePlace(w, r, p, c.path);
    EXPECT_EQ(w.status(), c.status) << w.body();
    EXPECT_EQ(p.called, c.called);
    // Knocked requests return before the Vary header is set.
    if (c.called.rfind("knock:", 0) == 0) {
      EXPECT_FALSE(w.sent().has("Vary")) << "knocked requests get the other place's headers";
    }
  }
}

TEST(ServePlace, RefusalsStopBeforeThePlace) {
  RecordingPlace p;
  p.allowed = false;
  // A file, the chats folder and the place root each meet a may check and get the same 404 body,
  // with no handler run.
  for (const std::string path : {"a.txt", ".plim/chats", ""}) {
    FakeRequest r("GET");
    r.target = r.rawPath = r.path = "/api/repo/id/file/me/" + path;
    RecordingWriter w;
    servePlace(w, r, p, path);
    EXPECT_EQ(w.status(), 404) << path;
    EXPECT_EQ(w.body(), "404 page not found\n");
    EXPECT_EQ(p.called, "");
  }
}

// A same-origin frame gets no sandbox header. A tag ending in "+hush" is cut back to the plain tag
// and keeps the date; any other validators are dropped together.
TEST(ServePlace, FramesLoseValidatorsThatWouldSkipTheScript) {
  struct FrameCase {
    std::string inm, wantInm;
    bool keepsDate;
  } cases[] = {
      {"\"abc+hush\"", "\"abc\"", true},
      {"\"abc\"", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    RecordingPlace p;
    FakeRequest r("GET");
    r.target = r.rawPath = r.path = "/api/repo/id/file/me/a.html";
    r.headers.set("Sec-Fetch-Dest", "iframe");
    r.headers.set("Sec-Fetch-Site", "same-origin");
    if (!c.inm.empty()) r.headers.set("If-None-Match", c.inm);
    // The date is set in every case, so keepsDate shows whether it survived.
    r.headers.set("If-Modified-Since", "Sun, 06 Nov 1994 08:49:37 GMT");
    RecordingWriter w;
    servePlace(w, r, p, "a.html");
    EXPECT_EQ(r.headers.get("If-None-Match"), c.wantInm);
    EXPECT_EQ(r.headers.has("If-Modified-Since"), c.keepsDate) << c.inm;
    EXPECT_FALSE(w.sent().has("Content-Security-Policy"));
  }
}

TEST(ServePlace, CapabilityKeysAreHiddenFromFrames) {
  RecordingPlace p;
  FakeRequest r("GET");
  // This key holds no "~", and the frame must be sent to a URL whose key does, so the answer is a
  // redirect and no handler runs.
  r.target = r.rawPath = r.path = "/api/repo/id/file/name.c2VjcmV0/a.html";
  r.headers.set("Sec-Fetch-Dest", "iframe");
  RecordingWriter w;
  servePlace(w, r, p, "a.html");
  EXPECT_EQ(w.status(), 302);
  EXPECT_NE(w.sent().get("Location").find("/file/name~"), std::string::npos)
      << w.sent().get("Location");
  EXPECT_EQ(p.called, "");
}

// A store with a fixed amount of room left.
class RoomStore : public diskStore {
 public:
  // Only room() is overridden; every read and write still goes to disk.
  RoomStore(std::string root, int64_t room) : diskStore(std::move(root), "k"), room_(room) {}
  int64_t room() override { return room_; }

 private:
  int64_t room_;
};

// Room 0 refuses with 402. Room 2 against a 3-byte body fails with 500 and keeps the old content.
// Room 3 fits exactly, and room -1 lets a 5-byte body through.
TEST(TreeEdit, WritesMustFitTheRoom) {
  store_testing::TempDir dir;
  store_testing::writeFile(dir / "a.txt", "old");
  struct RoomCase {
    int64_t room;
    std::string body;
    int status;
    std::string message, content;
  } cases[] = {
      {0, "new", 402, "storage limit reached\n", "old"},
      {2, "new", 500, "could not keep\n", "old"},
      {3, "new", 204, "", "new"},
      {-1, "newer", 204, "", "newer"},
  };
  for (const auto& c : cases) {
    RoomStore s(dir.path(), c.room);
    FakeRequest r("PUT", c.body);
    RecordingWriter w;
    treeEdit(w, r, s, "a.txt", false);
    EXPECT_EQ(w.status(), c.status) << c.room;
    EXPECT_EQ(w.body(), c.message);
    EXPECT_EQ(store_testing::readFile(dir / "a.txt"), c.content);
    // Restores the file so every case starts from "old".
    store_testing::writeFile(dir / "a.txt", "old");
  }
}

// Move destinations come from the body. A move into the source itself, a name padded with spaces,
// a ".git" path or one above the root gives 400. A missing source gives 409 for MOVE but 404 for
// DELETE.
TEST(TreeEdit, EmptyPathAndDestinationsAreChecked) {
  store_testing::TempDir dir;
  store_testing::writeFile(dir / "a/x.txt", "x");
  diskStore s(dir.path(), "k");
  struct EditCase {
    std::string method, path, body;
    int status;
  } cases[] = {
      {"DELETE", "", "", 400},     {"MOVE", "a", "a/b", 400},
      {"MOVE", "a", " a ", 400},   {"MOVE", "a", ".git/x", 400},
      {"MOVE", "a", "../up", 400}, {"MOVE", "a/x.txt", "b/y.txt", 204},
      {"MOVE", "gone", "z", 409},  {"DELETE", "gone", "", 404},
  };
  for (const auto& c : cases) {
    FakeRequest r(c.method, c.body);
    RecordingWriter w;
    treeEdit(w, r, s, c.path, false);
    EXPECT_EQ(w.status(), c.status) << c.method << " " << c.path << " -> " << c.body;
  }
  // Only the one valid move changes the disk, and it creates the folder "b" it needs.
  EXPECT_EQ(store_testing::readFile(dir / "b/y.txt"), "x");
}

}  // namespace
}  // namespace corvane
