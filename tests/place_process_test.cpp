// A folder of this machine served as a place by the real server: opened through the "open"
// verb, then listed, read, written, moved and deleted over HTTP, with real git underneath.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "support/child.h"
#include "support/files.h"
#include "support/raw_http.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every file below `root` (links described, not followed) with its content and time: any
// write, creation or removal shows up as a difference.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // lstat describes a link itself rather than its target, so a link pointing outside is never
    // entered. Mode, size and nanosecond mtime form the value, and regular files append their
    // content.
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string what = std::to_string(st.st_mode) + ":" + std::to_string(st.st_size) + ":" +
                       std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    if (S_ISREG(st.st_mode)) what += ":" + readFile(it->path());
    // Keys are relative to root, so snapshots taken at different times compare entry by entry.
    out[fs::relative(it->path(), root).string()] = what;
  }
  return out;
}

class Place : public ::testing::Test {
 protected:
  // Lays out base/home as HOME, base/place as the served git repository, and base/outside as a
  // sibling holding a file no request may reach. Three files are committed on branch main before
  // either process starts.
  void SetUp() override {
    base_ = tempDir("corvane-place");
    home_ = base_ / "home";
    folder_ = base_ / "place";
    outside_ = base_ / "outside";
    fs::create_directories(home_);
    writeFile(outside_ / "secret.txt", "SECRET-OUTSIDE\n");
    writeFile(folder_ / "a.txt", "hello world\n");
    writeFile(folder_ / "docs/index.html", "<!doctype html><p>docs</p>");
    writeFile(folder_ / "sub/b.txt", "bee\n");
    git("init -q -b main");
    git("add -A");
    git("commit -q -m first");
    cloud_ = std::make_unique<Child>(std::vector<std::string>{FAKE_CLOUD_BIN});
    auto cloudLine = cloud_->readLine();
    ASSERT_TRUE(cloudLine) << "fake cloud did not start";
    server_ = std::make_unique<Child>(
        std::vector<std::string>{CORVANE_BIN, "serve"},
        std::vector<std::string>{"CORVANE_PORT=0", "HOME=" + home_.string(),
                                 "CORVANE_CLOUD=" + *cloudLine, "GIT_CONFIG_NOSYSTEM=1"});
    auto line = server_->readLine();
    ASSERT_TRUE(line) << "no address line; stderr: " << server_->stderrText();
    address_ = *line;
    port_ = portOf(address_);
  }

  // Stops the server before the cloud it forwards to, then removes the whole base folder, ignoring
  // errors.
  void TearDown() override {
    server_.reset();
    cloud_.reset();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Runs git in the place folder with the test's HOME, no system config and a fixed identity, so
  // commits need no user setup; git's stderr is discarded.
  std::string git(const std::string& args) {
    return sh("cd '" + folder_.string() + "' && HOME='" + home_.string() +
              "' GIT_CONFIG_NOSYSTEM=1 git -c user.name=T -c user.email=t@example.com " + args +
              " 2>/dev/null");
  }

  // Opens the place folder; the path of its base on the server ("/api/repo/KEY/file/me").
  std::string open() {
    // The body is an absolute URL. rfind(address_, 0) == 0 checks that it starts with the server's
    // address, and cutting that prefix leaves the path.
    auto r = request(port_, "POST", "/open", "", folder_.string());
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.body.rfind(address_, 0), 0u) << r.body;
    return r.body.substr(address_.size());
  }

  RawResponse get(const std::string& rel, const std::string& headers = "") {
    return request(port_, "GET", base() + rel, headers);
  }
  // Opens lazily, once per test, and caches the base with a trailing slash, so get("a.txt") asks
  // for "/api/repo/KEY/file/me/a.txt".
  std::string base() {
    if (placeBase_.empty()) placeBase_ = open() + "/";
    return placeBase_;
  }

  fs::path base_, home_, folder_, outside_;
  std::unique_ptr<Child> cloud_, server_;
  std::string address_, placeBase_;
  int port_ = 0;
};

TEST_F(Place, OpenRegistersALocalFolderAndForwardsOtherAddresses) {
  // Setting corvane.id in the repository's config fixes the key that open reports; a second open
  // must return the same path.
  git("config corvane.id 0b0c5f8e-1111-4222-8333-944455556666");
  std::string path = open();
  EXPECT_EQ(path, "/api/repo/0b0c5f8e-1111-4222-8333-944455556666/file/me");
  EXPECT_EQ(open(), path) << "a second open keeps the key";

  // With Accept: application/json, the answer is a JSON record carrying the branch and the full
  // URL.
  auto j = request(port_, "POST", "/open", "Accept: application/json\r\n", folder_.string());
  EXPECT_EQ(j.status, 200);
  EXPECT_NE(j.body.find("\"branch\":\"main\""), std::string::npos) << j.body;
  EXPECT_NE(j.body.find("\"url\":\"" + address_ + path + "\""), std::string::npos) << j.body;

  // A body that is not a local folder goes to the cloud, which echoes it back with its line feed
  // escaped as \n in JSON.
  auto far = request(port_, "POST", "/open", "", "@someone\nword");
  EXPECT_EQ(far.status, 200);
  EXPECT_EQ(far.header("x-cloud"), "yes");
  EXPECT_NE(far.body.find("@someone\\nword"), std::string::npos) << far.body;

  // A blank body is 400. A cross-site fetch is refused by the gate even for a real folder.
  EXPECT_EQ(request(port_, "POST", "/open", "", "  \n").status, 400);
  auto cross = request(port_, "POST", "/open", "Sec-Fetch-Site: cross-site\r\n", folder_.string());
  EXPECT_EQ(cross.status, 403);
  EXPECT_EQ(cross.body, "not yours\n");
}

TEST_F(Place, ReadsCarryValidatorsAndRanges) {
  auto list = get("", "Accept: application/json\r\n");
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("\"name\":\"a.txt\""), std::string::npos) << list.body;

  auto a = get("a.txt");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "hello world\n");
  // The ETag is the git blob id of the working file's content, as hash-object computes it; 12 is
  // the length of "hello world\n".
  std::string id = git("hash-object a.txt");
  EXPECT_EQ(a.header("etag"), "\"" + id + "\"");
  EXPECT_EQ(a.header("cache-control"), "no-cache");
  EXPECT_EQ(a.header("content-length"), "12");
  EXPECT_EQ(a.header("vary"), "Sec-Fetch-Dest, Sec-Fetch-Site");
  EXPECT_EQ(a.header("content-security-policy"), "sandbox allow-scripts allow-forms allow-popups");

  // A matching If-None-Match gives 304 with no body. Range bytes=0-4 is inclusive, so five bytes
  // come back: "hello".
  auto same = get("a.txt", "If-None-Match: \"" + id + "\"\r\n");
  EXPECT_EQ(same.status, 304);
  EXPECT_EQ(same.body, "");
  auto part = get("a.txt", "Range: bytes=0-4\r\n");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "hello");

  // A folder URL serves its page; a missing name without extension falls back to it.
  EXPECT_EQ(get("docs/").body, "<!doctype html><p>docs</p>");
  // The fallback applies only to names without an extension, so "missing.png" stays 404.
  EXPECT_EQ(get("docs/missing").body, "<!doctype html><p>docs</p>");
  EXPECT_EQ(get("docs/missing.png").status, 404);
  EXPECT_EQ(get("nothing.txt").status, 404);
}

TEST_F(Place, FramesGetTheHushScriptAndNeverAPlainRevalidation) {
  const std::string frame = "Sec-Fetch-Dest: iframe\r\nSec-Fetch-Site: same-origin\r\n";
  // A same-origin iframe load gets a script tag inserted right after the doctype, loses the
  // sandbox policy, and gets an ETag ending in "+hush", so it never equals the plain tag.
  auto page = get("docs/index.html", frame);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<!doctype html><script src=\"/hush.js\"></script><p>docs</p>");
  EXPECT_EQ(page.header("content-security-policy"), "");
  std::string tag = page.header("etag");
  ASSERT_EQ(tag.substr(tag.size() - 6), "+hush\"");

  // Validators taken from a plain load must not match the frame variant, or a frame could be
  // answered 304 and keep the plain page; only the "+hush" tag revalidates it.
  auto plain = get("docs/index.html");
  EXPECT_EQ(
      get("docs/index.html", frame + "If-None-Match: " + plain.header("etag") + "\r\n" +
                                 "If-Modified-Since: " + plain.header("last-modified") + "\r\n")
          .status,
      200)
      << "a plain tag or date must not answer 304 to a frame";
  EXPECT_EQ(get("docs/index.html", frame + "If-None-Match: " + tag + "\r\n").status, 304);
  // Non-HTML bodies are served unchanged in frames, so the length stays 12.
  EXPECT_EQ(get("a.txt", frame).header("content-length"), "12") << "non-pages keep their length";
}

TEST_F(Place, WritesMovesAndDeletes) {
  // PUT creates missing parent folders. It answers 204 plainly, and 200 with the written file's
  // JSON row when Accept: application/json is sent.
  auto put = request(port_, "PUT", base() + "new/c.txt", "", "fresh");
  EXPECT_EQ(put.status, 204);
  EXPECT_EQ(readFile(folder_ / "new/c.txt"), "fresh");
  auto row = request(port_, "PUT", base() + "new/c.txt", "Accept: application/json\r\n", "again");
  EXPECT_EQ(row.status, 200);
  EXPECT_NE(row.body.find("\"name\":\"c.txt\""), std::string::npos) << row.body;

  // Two edits of one base: the one on disk and the incoming one are both kept.
  // The base was only ever served, never committed: the read is what makes it findable.
  writeFile(folder_ / "m.txt", "one two three");
  std::string baseID = git("hash-object m.txt");
  EXPECT_EQ(get("m.txt").header("etag"), "\"" + baseID + "\"");
  writeFile(folder_ / "m.txt", "ONE two three");
  // Trace: the base is "one two three", the disk holds "ONE two three", and the incoming body is
  // "one two THREE". The edits touch different words, so the result keeps both: "ONE two THREE".
  auto merged =
      request(port_, "PUT", base() + "m.txt", "Base: " + baseID + "\r\n", "one two THREE");
  EXPECT_EQ(merged.status, 204);
  EXPECT_EQ(readFile(folder_ / "m.txt"), "ONE two THREE");
  // A Base that is not a blob id is no base: the body is written as it is.
  request(port_, "PUT", base() + "m.txt", "Base: --help\r\n", "plain");
  EXPECT_EQ(readFile(folder_ / "m.txt"), "plain");

  // MOVE takes the destination, relative to the place, from its body; the file carries its last
  // content, "again".
  EXPECT_EQ(request(port_, "MOVE", base() + "new/c.txt", "", "moved/d.txt").status, 204);
  EXPECT_EQ(readFile(folder_ / "moved/d.txt"), "again");
  EXPECT_FALSE(fs::exists(folder_ / "new/c.txt"));
  // Moving a folder into itself gives "bad destination", moving it onto itself gives 400, and a
  // missing source gives 409.
  EXPECT_EQ(request(port_, "MOVE", base() + "sub", "", "sub/inner").body, "bad destination\n");
  EXPECT_EQ(request(port_, "MOVE", base() + "sub", "", "sub").status, 400);
  EXPECT_EQ(request(port_, "MOVE", base() + "missing", "", "elsewhere").status, 409);

  EXPECT_EQ(request(port_, "DELETE", base() + "moved/d.txt").status, 204);
  EXPECT_FALSE(fs::exists(folder_ / "moved/d.txt"));
  // A second DELETE finds nothing and gets 404 with a plain-text body.
  auto gone = request(port_, "DELETE", base() + "moved/d.txt");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "404 page not found\n");

  // A PUT to a path ending in "/" makes a folder. POST on a file is 405.
  EXPECT_EQ(request(port_, "PUT", base() + "made/", "").status, 204);
  EXPECT_TRUE(fs::is_directory(folder_ / "made"));
  EXPECT_EQ(request(port_, "POST", base() + "a.txt", "", "x").status, 405);
}

TEST_F(Place, HistoryVersionsAndBranches) {
  std::string first = git("rev-parse HEAD");
  writeFile(folder_ / "a.txt", "second\n");
  git("commit -q -am second");
  writeFile(folder_ / "a.txt", "working\n");

  // "name@log" lists the file's history, which includes the first commit's id.
  auto log = get("a.txt@log");
  EXPECT_EQ(log.status, 200);
  EXPECT_NE(log.body.find(first), std::string::npos) << log.body;
  EXPECT_EQ(log.header("cache-control"), "no-cache");

  // Moving refs such as @head and @main answer with no-cache. A full commit id never changes, so
  // it gets a year's max-age and the commit id as its ETag. An unknown 40-character id is 404, and
  // "@-p", which would read as a git option, serves the working file.
  auto head = get("a.txt@head");
  EXPECT_EQ(head.body, "second\n");
  EXPECT_EQ(head.header("cache-control"), "no-cache");
  auto old = get("a.txt@" + first);
  EXPECT_EQ(old.body, "hello world\n");
  EXPECT_EQ(old.header("etag"), "\"" + first + "\"");
  EXPECT_EQ(old.header("cache-control"), "public, max-age=31536000, immutable");
  auto branch = get("a.txt@main");
  EXPECT_EQ(branch.body, "second\n");
  EXPECT_EQ(branch.header("cache-control"), "no-cache");
  EXPECT_EQ(get("a.txt@" + std::string(40, 'a')).status, 404);
  EXPECT_EQ(get("a.txt@-p").body, "working\n") << "an option is no ref";

  // A real file whose name holds "@" is a file.
  writeFile(folder_ / "me@home.txt", "at home");
  // The file really exists under this name, so the "@" is part of the name and no ref is read.
  auto named = get("me@home.txt");
  EXPECT_EQ(named.body, "at home");
  EXPECT_EQ(named.header("cache-control"), "no-cache");

  // .plim/branch reads the current branch followed by a line feed; a PUT switches it, here to
  // "feature", as git confirms.
  git("branch feature");
  EXPECT_EQ(get(".plim/branch").body, "main\n");
  EXPECT_EQ(request(port_, "PUT", base() + ".plim/branch", "", "feature\n").status, 204);
  EXPECT_EQ(git("rev-parse --abbrev-ref HEAD"), "feature");
  EXPECT_EQ(get(".plim/branch").body, "feature\n");
  // A name starting with "-" is refused with 404, and the branch stays as it was.
  EXPECT_EQ(request(port_, "PUT", base() + ".plim/branch", "", "--orphan\n").status, 404);
  EXPECT_EQ(git("rev-parse --abbrev-ref HEAD"), "feature");
}

TEST_F(Place, MetadataPresenceAndReadOnlyKeys) {
  // .plim/here is a JSON array, empty at first; the same path with a trailing slash is 404, while
  // a PUT to here/s1 adds an entry.
  EXPECT_EQ(get(".plim/here").body, "[]\n");
  EXPECT_EQ(get(".plim/here/").status, 404);
  EXPECT_EQ(request(port_, "PUT", base() + ".plim/here/s1", "", "{\"at\":\"a.txt\"}").status, 204);
  EXPECT_EQ(get(".plim/chats").body, "{\"rows\":[]}\n");
  // members exists only on the cloud, so a local place answers 404 with that message.
  auto members = get(".plim/members");
  EXPECT_EQ(members.status, 404);
  EXPECT_EQ(members.body, "not on the cloud yet\n");

  // Replacing the "/me/" segment with another, here "ab~cd", addresses the same place for reading
  // only: reads work, writes are 404, and the file is unchanged.
  std::string ro = base();
  ro.replace(ro.rfind("/me/"), 4, "/ab~cd/");
  EXPECT_EQ(request(port_, "GET", ro + "a.txt").status, 200);
  EXPECT_EQ(request(port_, "PUT", ro + "a.txt", "", "no").status, 404);
  EXPECT_EQ(readFile(folder_ / "a.txt"), "hello world\n");
}

// A follower of the place's stream hears of writes made through the server, of files written
// by other programs, and of commits made with git outside.
TEST_F(Place, StreamReportsChangesFromEverywhere) {
  std::string b = base();
  RawConnection follower(port_);
  // Subscribes to the place base with Accept: text/event-stream; the connected event must come
  // first, before any changes are made.
  ASSERT_TRUE(follower.send("GET " + b + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                            "\r\nAccept: text/event-stream\r\n\r\n"));
  ASSERT_TRUE(follower.readUntil("\"type\":\"connected\"", 10s)) << follower.received();

  // Dividing by 100 accepts any 2xx status.
  EXPECT_EQ(request(port_, "PUT", b + "through-server.txt", "", "x").status / 100, 2);
  EXPECT_TRUE(follower.readUntil("through-server.txt", 20s)) << follower.received();

  writeFile(folder_ / "by-another-program.txt", "y");
  EXPECT_TRUE(follower.readUntil("by-another-program.txt", 20s)) << follower.received();

  git("add -A && git -c user.name=T -c user.email=t@example.com commit -qm outside");
  EXPECT_TRUE(follower.readUntil("\"type\":\"git\"", 20s)) << follower.received();
}

// Paths from the network never reach outside the place folder or into ".git".
TEST_F(Place, HostilePathsStayInside) {
  // Links inside the folder point outside it, at the outside file, at .git and relatively upward;
  // a nested sub/.git holds a HEAD whose text is searched for below.
  fs::create_symlink(outside_, folder_ / "link-out");
  fs::create_symlink(outside_ / "secret.txt", folder_ / "link-secret");
  fs::create_symlink(folder_ / ".git", folder_ / "gitlink");
  fs::create_symlink("../outside", folder_ / "rel-out");
  fs::create_directories(folder_ / "sub/.git");
  writeFile(folder_ / "sub/.git/HEAD", "ref: refs/heads/inner\n");
  // A 300-character name, and a 1201-character path made of 600 nested "d/" segments, probe length
  // limits.
  const std::string longName(300, 'n');
  const std::string longPath = [] {
    std::string p;
    for (int i = 0; i < 600; i++) p += "d/";
    return p + "x";
  }();
  // Covers raw and percent-encoded dot segments and slashes, backslashes (%5c), overlong UTF-8
  // dots (%c0%ae), NULs, control characters, .git in many spellings, routes through .plim, and
  // each link.
  const std::vector<std::string> hostile = {
      "../../../../../../etc/passwd",
      "..%2f..%2f..%2f..%2foutside%2fsecret.txt",
      "%2e%2e/%2e%2e/%2e%2e/%2e%2e/outside/secret.txt",
      "%2E%2E%2F%2E%2E%2Foutside",
      "sub/..%2f..%2f..%2foutside/secret.txt",
      "..%5c..%5coutside%5csecret.txt",
      "%5c..%5c..%5c..%5coutside",
      "%c0%ae%c0%ae/outside/secret.txt",
      ".git",
      ".git/",
      ".git/config",
      ".git/HEAD",
      "%2egit/config",
      ".git%2fconfig",
      ".git%00",
      ".git%00/config",
      "a.txt%00/../../outside",
      "x%00.txt",
      "sub/.git/HEAD",
      "sub/.git",
      "./.git/objects",
      ".plim/../.git/config",
      ".plim/chats/../../.git/config",
      ".plim/chats/..%2f..%2fconfig",
      "link-out/secret.txt",
      "link-out/new.txt",
      "link-secret",
      "rel-out/secret.txt",
      "gitlink/config",
      "gitlink/HEAD",
      "gitlink",
      longName,
      longPath,
      "%ff%fe%fd.txt",
      "%0a.git/config",
      ".git%0a",
      "%09",
      "@..%2f..%2foutside",
      "explore/..%2f..%2f",
      "/%2e%2e/%2e%2e/outside",
  };
  ASSERT_GE(hostile.size(), 30u);
  // Taken before any request; afterwards, everything outside, in .git and in sub/.git must match
  // by mode, size, time and content.
  const auto outsideBefore = snapshot(outside_);
  const auto gitBefore = snapshot(folder_ / ".git");
  const auto innerGitBefore = snapshot(folder_ / "sub/.git");

  for (const auto& path : hostile) {
    SCOPED_TRACE(path);
    auto g = request(port_, "GET", base() + path);
    // A read must return neither the outside file's text, nor a git config section header, nor a
    // HEAD ref line.
    EXPECT_EQ(g.body.find("SECRET-OUTSIDE"), std::string::npos);
    EXPECT_EQ(g.body.find("[core]"), std::string::npos);
    EXPECT_EQ(g.body.find("ref: refs/heads"), std::string::npos);
    // Writes, deletes and moves are sent without checking their answers; their effect is judged
    // only by the snapshots.
    request(port_, "PUT", base() + path, "", "PWNED");
    request(port_, "DELETE", base() + path);
    // Moves both ways: the hostile path as the source and as the destination.
    request(port_, "MOVE", base() + path, "", "moved-away.txt");
    // mover.txt is rewritten each round because a move in the round before may have taken it away.
    writeFile(folder_ / "mover.txt", "move me");
    std::string dest = path;
    auto m = request(port_, "MOVE", base() + "mover.txt", "", dest);
    if (m.status == 204) {
      // Moved somewhere inside: fine, as long as it stayed in the folder (checked below).
      fs::remove(folder_ / "mover.txt");
    }
  }
  // Any change outside or in either .git folder fails the test, and so does a file left one level
  // above the place.
  EXPECT_EQ(snapshot(outside_), outsideBefore) << "something outside the place changed";
  EXPECT_EQ(snapshot(folder_ / ".git"), gitBefore) << "something inside .git changed";
  EXPECT_EQ(snapshot(folder_ / "sub/.git"), innerGitBefore);
  EXPECT_FALSE(fs::exists(base_ / "moved-away.txt"));
  EXPECT_FALSE(fs::exists(base_ / "PWNED"));
}

// The body of a large upload is streamed to disk, never held whole in memory.
TEST_F(Place, LargeUploadStreamsToDisk) {
  // VmHWM in /proc/PID/status is the process's peak resident memory in kB; stol skips the spaces
  // after the label.
  auto peak = [&] {
    std::string status = readFile("/proc/" + std::to_string(server_->pid()) + "/status");
    size_t at = status.find("VmHWM:");
    return std::stol(status.substr(at + 6));  // kB
  };
  std::string target = base() + "big.bin";
  get("a.txt");  // every code path of a request warmed up once
  // Taken after the warm-up, so the measured growth is due to the upload alone.
  long before = peak();

  // Sends 1 GiB in 1 MiB chunks under one Content-Length. The peak must grow by less than 16384
  // kB, far less than the body.
  const int64_t size = int64_t(1) << 30;
  RawConnection c(port_);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE(c.send("PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                     "\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n"));
  std::string chunk(1 << 20, 'z');
  for (int64_t sent = 0; sent < size; sent += int64_t(chunk.size())) ASSERT_TRUE(c.send(chunk));
  // Allows up to 120 s for the answer after the last chunk has been sent.
  auto r = c.readResponse(120s);
  EXPECT_EQ(r.status, 204) << r.body;
  EXPECT_EQ(int64_t(fs::file_size(folder_ / "big.bin")), size);
  long grown = peak() - before;
  EXPECT_LT(grown, 16 * 1024) << "peak memory grew by " << grown << " kB";
}

}  // namespace
}  // namespace corvane::testing
