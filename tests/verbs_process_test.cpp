// The machine verbs and the live-reload stream as the desktop shell and the client see them:
// the real corvane, its standard output, and small web sites served from this test process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "http/http.h"
#include "support/child.h"
#include "support/files.h"
#include "support/raw_http.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A web site in this process: a page with link-card tags behind a redirect, and a stand-in
// for the cloud's "/open" that keeps what it was sent.
class Site {
 public:
  Site() {
    // The port is given as "0" so the system picks a free one. If listen fails, the constructor
    // returns with server_ left empty, and the destructor then skips close().
    auto s = http::Server::listen("127.0.0.1", "0");
    if (!s) return;
    server_ = std::move(*s);
    // The handler captures this, so the server is closed in the destructor body, before mu_ and
    // open_ are destroyed.
    server_->serve([this](http::ResponseWriter& w, http::Request& r) { answer(w, r); });
  }
  ~Site() {
    if (server_) server_->close();
  }
  std::string base() const { return "http://" + server_->address(); }

  // Holds the Content-Length header exactly as received and the full body read from the last
  // "/open" request.
  struct Seen {
    std::string contentLength, body;
  };
  // Returns a copy under mu_, because answer() writes open_ from the server's handler while the
  // test reads it.
  Seen lastOpen() {
    std::lock_guard lock(mu_);
    return open_;
  }

 private:
  void answer(http::ResponseWriter& w, http::Request& r) {
    // "/start" only redirects. The page test expects the link line to keep "/start", while
    // relative URLs resolve against the final page.
    if (r.path == "/start") return http::redirect(w, r, "/deep/page.html", 302);
    if (r.path == "/deep/page.html") {
      w.header().set("Content-Type", "text/html; charset=utf-8");
      // The page checks that og:title wins over the plain title and that "&amp;" decodes to "&".
      // It also checks that the padded og:image is trimmed and resolved: "../img/card.png" from
      // "/deep/page.html" gives "/img/card.png".
      w.write(
          "<!doctype html><html><head><title>Plain title</title>\n"
          "<meta property=\"og:title\" content=\"Tea &amp; Cake\">\n"
          "<meta property=\"og:image\" content=\" ../img/card.png \">\n"
          "</head><body>hello</body></html>");
      return;
    }
    if (r.path == "/huge") {
      // The title comes after the first MiB, where a link card no longer reads.
      w.header().set("Content-Type", "text/html");
      // 1 << 20 is 1,048,576 spaces, so the title starts just past the first MiB.
      w.write("<html><head>" + std::string(1 << 20, ' ') + "<title>Too late</title>");
      return;
    }
    if (r.path == "/stall") {
      // Starts a page and then never finishes it.
      w.header().set("Content-Type", "text/html");
      w.write("<html><head><title>Slow</title>");
      // Flushing sends the headers and partial body at once. The response then stays open for up
      // to 30 seconds or until r.done() signals, which tests that corvane gives up first.
      w.flush();
      r.done().waitFor(std::chrono::seconds(30));
      return;
    }
    if (r.path == "/open") {
      std::string body;
      char buf[512];
      for (;;) {
        auto n = r.body().read(buf, sizeof buf);
        // The loop stops when read returns no value or returns zero bytes, so the body is whatever
        // arrived before that.
        if (!n || *n == 0) break;
        body.append(buf, *n);
      }
      {
        std::lock_guard lock(mu_);
        // Both values are stored together so the test can check that the forwarded length matches
        // the forwarded body.
        open_ = {r.headers.get("Content-Length"), body};
      }
      w.header().set("Content-Type", "text/plain; charset=utf-8");
      // corvane is expected to pass this body back unchanged as its own answer to the "open" verb.
      w.write("https://cloud.test/opened");
      return;
    }
    // Every other path, such as "/gone" in the page test, gets a 404.
    http::writeError(w, 404, "no such path");
  }

  std::unique_ptr<http::Server> server_;
  std::mutex mu_;
  Seen open_;
};

class Verbs : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = tempDir("corvane-home");
    start({});
  }
  void TearDown() override {
    // server_ is reset first, so the child is released before its home folder is removed. The
    // error_code overload keeps cleanup from throwing.
    server_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  void start(std::vector<std::string> env) {
    // The extra variables from callers come first. These three then point corvane at a fresh port,
    // the temporary home and this process's Site.
    env.push_back("CORVANE_PORT=0");
    env.push_back("HOME=" + home_.string());
    env.push_back("CORVANE_CLOUD=" + site_.base());
    server_ = std::make_unique<Child>(std::vector<std::string>{CORVANE_BIN, "serve"}, env);
    auto line = server_->readLine();
    // On failure, ASSERT_TRUE returns only from start(); the test body still runs with port_ at 0.
    ASSERT_TRUE(line) << "no address line; stderr: " << server_->stderrText();
    port_ = std::stoi(line->substr(line->rfind(':') + 1));
  }

  RawResponse post(const std::string& verb, const std::string& body,
                   const std::string& headers = "") {
    return request(port_, "POST", "/" + verb, headers, body);
  }

  // site_ is constructed with the fixture, so its address already exists when SetUp passes it to
  // corvane.
  Site site_;
  fs::path home_;
  std::unique_ptr<Child> server_;
  int port_ = 0;
};

TEST_F(Verbs, VisitPrintsOneLineOfAnHttpAddress) {
  // Each case is a visit that must be refused. The cross-site header gives 403, other schemes give
  // 400, and so does a CR or LF, which would otherwise add a second output line.
  struct Case {
    std::string body, headers;
    int status;
    std::string answer;
  } refused[] = {
      {"https://example.com/", "Sec-Fetch-Site: cross-site\r\n", 403, "not yours\n"},
      {"mailto:someone@example.com", "", 400, "only http links\n"},
      {"file:///etc/passwd", "", 400, "only http links\n"},
      {"https://example.com/x\nrelaunch", "", 400, "only http links\n"},
      {"https://example.com/x\rrelaunch", "", 400, "only http links\n"},
  };
  for (const auto& c : refused) {
    auto got = post("visit", c.body, c.headers);
    EXPECT_EQ(got.status, c.status) << c.body;
    EXPECT_EQ(got.body, c.answer) << c.body;
  }
  // Surrounding whitespace is trimmed and the inner space becomes %20 in the printed line.
  auto got = post("visit", "  https://example.com/a b?q=1  \n", "Sec-Fetch-Site: same-origin\r\n");
  EXPECT_EQ(got.status, 204);
  // The refused visits printed nothing: the next line is this one, written as parsed.
  EXPECT_EQ(server_->readLine(), "visit https://example.com/a%20b?q=1");
  // A 300 ms wait with no further line shows the visit printed exactly one line.
  EXPECT_FALSE(server_->readLine(300ms));
}

TEST_F(Verbs, PageDescribesALocalPage) {
  auto got = post("page", site_.base() + "/start");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "link: " + site_.base() + "/start\nname: Tea & Cake\nimage: " + site_.base() +
                          "/img/card.png\n");

  // A page that is not there still gives its link line.
  got = post("page", site_.base() + "/gone");
  EXPECT_EQ(got.body, "link: " + site_.base() + "/gone\n");
  // A non-http scheme is refused with the same text the visit verb uses.
  EXPECT_EQ(post("page", "ftp://example.com/").body, "only http links\n");
}

TEST_F(Verbs, PageNeverHangsAndReadsAtMostOneMebibyte) {
  // Both pages yield only the link line: "/huge" because its title lies past the first MiB,
  // "/stall" because the page never finishes.
  for (const char* path : {"/huge", "/stall"}) {
    auto got = post("page", site_.base() + path);
    EXPECT_EQ(got.status, 200) << path;
    EXPECT_EQ(got.body, "link: " + site_.base() + path + "\n") << path;
  }
}

TEST_F(Verbs, LinkRegistersAFolderOnceAndRefusesBadAccounts) {
  fs::path work = home_ / "projects" / "my work";
  fs::create_directories(work);
  // Account names that are dot names, contain a slash, or start with "@" or "." are all refused.
  for (const char* bad : {"..", ".", "a/b", "@x", ".hidden"}) {
    auto got = post("link", std::string(bad) + " " + work.string());
    EXPECT_EQ(got.status, 400) << bad;
    EXPECT_EQ(got.body, "bad request\n") << bad;
  }
  // A folder given as a relative path is refused as well.
  EXPECT_EQ(post("link", "ann projects/my work").status, 400);
  // Nothing was linked anywhere in the home folder.
  auto links = [&] {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(home_)) n += e.is_symlink();
    return n;
  };
  EXPECT_EQ(links(), 0);

  auto first = post("link", "ann " + work.string());
  ASSERT_EQ(first.status, 200) << first.body;
  // The link lands under Corvane/ACCOUNT, with the space in "my work" turned into "-". The
  // response body is the link's full path.
  EXPECT_EQ(first.body, (home_ / "Corvane/ann/my-work").string());
  EXPECT_EQ(fs::read_symlink(first.body), work);
  // Linking the same folder again returns the same path and leaves a single entry in the account
  // folder.
  EXPECT_EQ(post("link", "ann " + work.string()).body, first.body);
  EXPECT_EQ(std::distance(fs::directory_iterator(home_ / "Corvane/ann"), fs::directory_iterator()),
            1);

  auto missing = post("link", "ann " + (home_ / "nowhere").string());
  EXPECT_EQ(missing.status, 500);
}

TEST_F(Verbs, OpenForwardsTheWholeBodyWithItsLength) {
  // The outer whitespace is trimmed but the inner newline is kept. The forwarded body is 24 bytes:
  // 12 + 1 + 11, so Content-Length must read "24".
  auto got = post("open", "  notes-of-ann\nsecret word  \n");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "https://cloud.test/opened");
  auto seen = site_.lastOpen();
  EXPECT_EQ(seen.body, "notes-of-ann\nsecret word");
  EXPECT_EQ(seen.contentLength, std::to_string(seen.body.size()));

  // A whitespace-only name and "@.." are both refused before anything is forwarded.
  EXPECT_EQ(post("open", "   ").status, 400);
  EXPECT_EQ(post("open", "@..").status, 400);
}

// The live-reload stream, with the client files read from a folder of our own.
class LiveReload : public Verbs {
 protected:
  // This replaces Verbs::SetUp entirely, so the home folder is made here too. corvane then starts
  // serving client files from src_ with edit watching on.
  void SetUp() override {
    home_ = tempDir("corvane-home");
    src_ = tempDir("corvane-src");
    writeFile(src_ / "index.html", "<html><head><title>t</title></head><body></body></html>");
    writeFile(src_ / "app.js", "// app");
    start({"CORVANE_SRC=" + src_.string(), "CORVANE_EDITS=1"});
  }
  // Verbs::TearDown stops the child before src_ is removed from under it.
  void TearDown() override {
    Verbs::TearDown();
    std::error_code ec;
    fs::remove_all(src_, ec);
  }
  fs::path src_;
};

TEST_F(LiveReload, PageCarriesTheScriptAndTheStreamFollowsTheFiles) {
  auto page = request(port_, "GET", "/");
  EXPECT_EQ(page.status, 200);
  // The served index must have the EventSource script injected just before "</head>".
  EXPECT_NE(page.body.find("<script>new EventSource('/?edits')"), std::string::npos);
  EXPECT_NE(page.body.find("</script></head>"), std::string::npos);

  RawConnection c(port_);
  ASSERT_TRUE(c.ok());
  c.send("GET /?edits HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n");
  // Headers end in CRLF pairs, so the first "\n\n" marks the end of the first event. The stamp is
  // the text after "data: " (6 characters) up to the newline.
  ASSERT_TRUE(c.readUntil("\n\n", 5s)) << c.received();
  EXPECT_NE(c.received().find("text/event-stream"), std::string::npos);
  size_t first = c.received().find("data: ");
  ASSERT_NE(first, std::string::npos);
  std::string firstStamp =
      c.received().substr(first + 6, c.received().find('\n', first) - first - 6);

  // The body comes in chunks; what counts is how many events arrived and what they carry.
  auto stamps = [&] {
    std::vector<std::string> out;
    const std::string& got = c.received();
    // A "data: " line with no newline yet is skipped until the rest of it arrives.
    for (size_t at = got.find("data: "); at != std::string::npos; at = got.find("data: ", at + 1)) {
      size_t end = got.find('\n', at);
      if (end == std::string::npos) break;
      out.push_back(got.substr(at + 6, end - at - 6));
    }
    return out;
  };
  auto waitForStamps = [&](size_t n, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (stamps().size() < n && std::chrono::steady_clock::now() < end) {
      // The marker is never sent, so each call just pulls in whatever bytes arrive within 100 ms.
      c.readUntil("never sent", 100ms);
    }
    return stamps().size() >= n;
  };
  ASSERT_TRUE(waitForStamps(1, 5s));
  EXPECT_EQ(stamps()[0], firstStamp);

  // No change, no event; a changed file, a new stamp.
  EXPECT_FALSE(waitForStamps(2, 700ms));
  // Both the content and the size change, and the new event must carry a different stamp.
  writeFile(src_ / "app.js", "// app, edited and longer");
  ASSERT_TRUE(waitForStamps(2, 5s)) << c.received();
  EXPECT_NE(stamps()[1], firstStamp);
}

}  // namespace
}  // namespace corvane::testing
