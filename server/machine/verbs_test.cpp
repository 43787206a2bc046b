// Unit tests of the machine verbs' pieces and of client serving: addresses, link cards,
// linking folders into an account, place roots and the client handler's answers.
#include "machine/verbs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/client_files.h"
#include "doc/html_char_refs.h"
#include "http/test_util.h"
#include "machine/client_handler.h"
#include "machine/house_link.h"
#include "machine/page_link.h"
#include "machine/web_url.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using http::testing::FakeRequest;
using FakeWriter = http::testing::RecordingWriter;

// mkdtemp rewrites the XXXXXX inside the buffer it is given, so the template lives in a mutable
// string whose data() is passed.
fs::path tempDir() {
  std::string tmpl = (fs::temp_directory_path() / "verbs-XXXXXX").string();
  return fs::path(::mkdtemp(tmpl.data()));
}

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  // The temporary stream writes the bytes unchanged and closes at the end of the statement, so the
  // file is complete before anything reads it.
  std::ofstream(p, std::ios::binary) << text;
}

TEST(WebURL, HttpOnlyAndNoControlCharacters) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
      {"HTTP://Example.com", "http://Example.com"},
      {"http://example.com/a b", "http://example.com/a%20b"},
      {"http://example.com/\xc3\xa9", "http://example.com/%C3%A9"},
      {"http://example.com/x\nrelaunch", nullptr},
      {"http://example.com/x\rrelaunch", nullptr},
      {"http://example.com/\t", nullptr},
      {"mailto:someone@example.com", nullptr},
      {"file:///etc/passwd", nullptr},
      {"javascript:alert(1)", nullptr},
      {"http:no-host", nullptr},
      {"http://", nullptr},
      {"http://example.com:80x/", nullptr},
      {"//example.com/", nullptr},
  };
  for (const auto& c : cases) {
    auto u = parseHttpURL(c.in);
    if (!c.out) {
      EXPECT_FALSE(u) << c.in;
      continue;
    }
    ASSERT_TRUE(u) << c.in;
    EXPECT_EQ(u->str(), c.out) << c.in;
  }
}

TEST(WebURL, ResolvesLikeABrowser) {
  auto base = parseWebURL("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  // From the reference resolution examples every URL library checks against.
  struct Case {
    const char* ref;
    const char* out;
  } cases[] = {
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"", "http://a/b/c/d;p?q"},
      {"../g", "http://a/b/g"},
      {"../../../g", "http://a/g"},
      {"g/../h", "http://a/b/c/h"},
      {"https://x/y", "https://x/y"},
      {"..", "http://a/b/"},
  };
  for (const auto& c : cases) {
    auto ref = parseWebURL(c.ref);
    ASSERT_TRUE(ref) << c.ref;
    EXPECT_EQ(resolveURL(*base, *ref).str(), c.out) << c.ref;
  }
}

// "broken markup": the meta tag runs to the ">" of "<title>", and its content attribute has no
// closing quote, so "og:title" maps to "". The name line is then left out with no fallback to
// <title>.
TEST(PageLink, DescribesPages) {
  const std::string url = "http://site.test/post";
  struct Case {
    const char* name;
    std::string body;
    std::string finalURL;
    std::string want;
  } cases[] = {
      {"og tags win over the title",
       "<html><head><title>Plain</title><meta property=\"og:title\" content=\"Rich &amp; "
       "Full\"><meta content='/img/a.png' property='og:image'></head>",
       "http://site.test/post", "name: Rich & Full\nimage: http://site.test/img/a.png\n"},
      {"relative image against the final URL after redirects",
       "<META PROPERTY=\"og:image\" CONTENT=\"../pic.jpg?x=1&amp;y=2\">",
       "https://other.test/a/b/page", "image: https://other.test/a/pic.jpg?x=1&y=2\n"},
      {"title with entities and white space",
       "<title lang=en>\n  Caf&eacute;\t&#8212;  &#x41;\n</title>", "", "name: Café — A\n"},
      {"name when property is empty, first tag wins",
       "<meta name=\"og:title\" content=\"First\"><meta property=\"og:title\" content=\"Second\">",
       "", "name: First\n"},
      {"neither", "<html><body>nothing here</body></html>", "", ""},
      {"broken markup", "<meta property=\"og:title\" content=\"unclosed<title>T", "", ""},
      {"bytes in another encoding pass as written", "<title>\xe9t\xe9</title>", "",
       "name: \xe9t\xe9\n"},
      {"an image that holds a line break is left out",
       "<meta property=\"og:image\" content=\"/a&#10;relaunch\">", "", ""},
  };
  // Every expected string follows the "link: " line that describePage always writes first.
  for (const auto& c : cases) {
    EXPECT_EQ(describePage(url, c.finalURL, c.body), "link: " + url + "\n" + c.want) << c.name;
  }
}

TEST(PageLink, UnreachablePageGivesTheLinkLine) {
  // Port 1 on the loopback refuses at once.
  EXPECT_EQ(pageLink("http://127.0.0.1:1/x"), "link: http://127.0.0.1:1/x\n");
}

// Unknown names, a bare "&" and a malformed hex reference stay as written, and "&#0;" becomes the
// three bytes shown rather than a NUL.
TEST(PageLink, Entities) {
  EXPECT_EQ(doc::decodeCharRefs("a &lt;b&gt; &quot;c&quot; &#39;d&#x27; &bogus; & &#xZZ; &#0;"),
            "a <b> \"c\" 'd' &bogus; & &#xZZ; \xef\xbf\xbd");
}

TEST(HouseLink, LinkIntoFindsOrMakesTheLink) {
  fs::path tmp = tempDir();
  fs::path account = tmp / "acct", work = tmp / "my notes";
  fs::create_directories(account);
  fs::create_directories(work);
  // A plain file already named "my-notes", the name made from "my notes", pushes the link to the
  // next free name, "my-notes-2".
  writeFile(account / "my-notes", "someone else's file");

  auto first = linkInto(account.string(), work.string());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, (account / "my-notes-2").string());
  EXPECT_EQ(fs::read_symlink(*first), work);

  // The same folder, named through a link of its own, is found again and nothing is made.
  fs::create_directory_symlink(work, tmp / "alias");
  auto again = linkInto(account.string(), (tmp / "alias").string());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  // The two entries are the blocking file and the one link, because the alias added none.
  EXPECT_EQ(std::distance(fs::directory_iterator(account), fs::directory_iterator()), 2);

  EXPECT_FALSE(linkInto(account.string(), (tmp / "missing").string()));
  fs::remove_all(tmp);
}

TEST(HouseLink, Names) {
  // "..." keeps no usable character and falls back to "Folder". A "-" at either end is trimmed,
  // and "/", "@" and space each become "-".
  EXPECT_EQ(houseName("..."), "Folder");
  EXPECT_EQ(houseName("-a.b-"), "a.b");
  EXPECT_EQ(houseName("x/y@z w"), "x-y-z-w");
  // The account is the text after "@" up to the first "/", and all after that "/", further "@"
  // included, is the second part.
  EXPECT_EQ(addressParts("@studio/notes@draft"),
            std::make_pair(std::string("studio"), std::string("notes@draft")));
  EXPECT_EQ(addressParts("@studio"), std::make_pair(std::string("studio"), std::string()));
}

// The root is the prefix up to and including the place key, with or without a rest. An "explore"
// path keeps one segment after "explore". A path that is too short, has another shape or lacks the
// leading "/" gives "".
TEST(ClientServing, PlaceRoot) {
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"/api/repo/ID/file/me/site/page.html", "/api/repo/ID/file/me"},
      {"/api/users/ann/file/me/a/b/c", "/api/users/ann/file/me"},
      {"/api/users/ann/file/me/", "/api/users/ann/file/me"},
      {"/api/users/ann/file/me", "/api/users/ann/file/me"},
      {"/api/users/ann/file", ""},
      {"/api/users/ann/list/me/x", ""},
      {"/api/explore/x/y", "/api/explore/x"},
      {"/api/explore/x", "/api/explore/x"},
      {"/api/explore", ""},
      {"/other/repo/ID/file/me/x", ""},
      {"api/repo/ID/file/me/x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(placeRoot(c.path), c.root) << c.path;
}

class ClientHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tempDir();
    writeFile(dir_ / "index.html", "<html><head><title>x</title></head></html>");
    writeFile(dir_ / "hush.js", "// hush");
    writeFile(dir_ / "app.js", "// app");
    writeFile(dir_ / "views/box.js", "// box");
    writeFile(dir_ / "vendor/three/three.js", "// three");
    setClient(diskClientFiles(dir_.string()));
  }
  void TearDown() override {
    // Live editing is turned off again so that a test which turns it on does not carry over into
    // the next.
    setLiveEditing(false);
    fs::remove_all(dir_);
  }

  struct Got {
    int status;
    http::HeaderMap sent;
    std::string body;
  };

  // Calls serveClient directly, past the gate and route table. The query is split at the first
  // "?", and Host matches the host of the place referrer used below.
  static Got get(const std::string& target, const std::string& referer = "",
                 const std::string& method = "GET") {
    FakeRequest r(method);
    r.target = target;
    size_t q = target.find('?');
    r.rawPath = target.substr(0, q);
    r.path = r.rawPath;
    r.rawQuery = q == std::string::npos ? "" : target.substr(q + 1);
    r.headers.set("Host", "127.0.0.1:7333");
    if (!referer.empty()) r.headers.set("Referer", referer);
    FakeWriter w;
    serveClient(w, r);
    return {w.status(), w.sent(), w.body()};
  }

  fs::path dir_;
};

// "back in place": a GET whose referrer lies inside a place, for a file the client lacks, is sent
// back into that place with 307 and its query kept. The client's own "/hush.js" is still served,
// and a referrer from another host or from outside a place changes nothing.
TEST_F(ClientHandler, Answers) {
  const std::string place = "http://127.0.0.1:7333/api/repo/ID/file/me/site/page.html";
  struct Case {
    const char* name;
    std::string target, referer, method;
    int status;
    std::string header, value;  // one header of the answer to check, when not empty
  } cases[] = {
      {"page", "/", "", "GET", 200, "Cache-Control", "no-cache"},
      {"client route", "/some/route", "", "GET", 200, "Content-Type", "text/html; charset=utf-8"},
      {"post", "/", "", "POST", 405, "", ""},
      {"asset", "/app.js", "", "GET", 200, "Cache-Control", "no-cache"},
      {"three", "/vendor/three/three.js", "", "GET", 200, "Cache-Control",
       "public, max-age=31536000, immutable"},
      {"sealed view", "/views/box.js", "", "GET", 200, "Content-Security-Policy",
       "default-src 'none'; script-src blob:"},
      {"index redirect", "/index.html", "", "GET", 301, "Location", "/"},
      {"back in place", "/style.css?v=2", place, "GET", 307, "Location",
       "/api/repo/ID/file/me/style.css?v=2"},
      {"hush stays the client's", "/hush.js", place, "GET", 200, "Cache-Control", "no-cache"},
      {"other host", "/style.css", "http://evil.test/api/repo/ID/file/me/x", "GET", 200, "", ""},
      {"referrer outside a place", "/app.js", "http://127.0.0.1:7333/somewhere", "GET", 200, "",
       ""},
      {"edits while editing is off", "/?edits", "", "GET", 200, "Content-Type",
       "text/html; charset=utf-8"},
  };
  for (const auto& c : cases) {
    Got got = get(c.target, c.referer, c.method);
    EXPECT_EQ(got.status, c.status) << c.name;
    if (!c.header.empty()) {
      EXPECT_EQ(got.sent.get(c.header), c.value) << c.name;
    }
  }
  EXPECT_EQ(get("/hush.js", place).body, "// hush");
  EXPECT_EQ(get("/").body, "<html><head><title>x</title></head></html>");
}

TEST_F(ClientHandler, LiveEditingPageAndStamp) {
  setLiveEditing(true);
  auto page = appPage();
  ASSERT_TRUE(page);
  // With live editing on, kLiveReloadScript goes just before "</head>", and its size is pinned at
  // 152 bytes so any change to the script shows here.
  EXPECT_EQ(*page,
            "<html><head><title>x</title>" + std::string(kLiveReloadScript) + "</head></html>");
  EXPECT_EQ(kLiveReloadScript.size(), 152u);

  std::string before = srcStamp();
  // srcStamp stays the same while nothing changes and differs once a source file is rewritten with
  // other content.
  EXPECT_EQ(before, srcStamp());
  writeFile(dir_ / "app.js", "// app, longer now");
  EXPECT_NE(srcStamp(), before);

  fs::remove(dir_ / "index.html");
  EXPECT_EQ(get("/").status, 404);
  EXPECT_EQ(get("/").body, "404 page not found\n");
}

TEST_F(ClientHandler, EditsStream) {
  setLiveEditing(true);
  FakeRequest r;
  r.target = "/?edits";
  r.rawPath = r.path = "/";
  r.rawQuery = "edits";
  FakeWriter w;
  // The edits stream keeps the request open until it is done, so it runs on its own thread while
  // the test watches the body.
  std::thread t([&] { serveClient(w, r); });
  auto waitFor = [&](auto pred) {
    // Polls up to 200 times 25 ms apart, about 5 seconds, then checks a last time.
    for (int i = 0; i < 200 && !pred(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return pred();
  };
  std::string first = "data: " + srcStamp() + "\n\n";
  EXPECT_TRUE(waitFor([&] { return w.bodyNow() == first; }));
  // A new file changes srcStamp, which the stream sends as a second "data:" event.
  writeFile(dir_ / "new.js", "// new");
  std::string second = "data: " + srcStamp() + "\n\n";
  EXPECT_TRUE(waitFor([&] { return w.bodyNow() == first + second; }));
  // Firing done_ ends the request, so the stream returns and the thread can be joined.
  r.done_.fire();
  t.join();
  EXPECT_EQ(w.sent().get("Content-Type"), "text/event-stream");
}

// Sec-Fetch-Site passes only when absent or "same-origin", so "same-site" is refused as well.
// "link" needs a space, a valid account name and an absolute folder.
TEST(Verbs, Refusals) {
  struct Case {
    const char* verb;
    std::string body;
    const char* site;
    int status;
    const char* answer;
  } cases[] = {
      {"visit", "https://example.com", "cross-site", 403, "not yours\n"},
      {"page", "https://example.com", "same-site", 403, "not yours\n"},
      {"visit", "mailto:a@b.c", "", 400, "only http links\n"},
      {"page", "file:///etc/passwd", "same-origin", 400, "only http links\n"},
      {"visit", "https://example.com/\nrelaunch", "", 400, "only http links\n"},
      {"link", "ann", "", 400, "bad request\n"},
      {"link", "ann relative/folder", "", 400, "bad request\n"},
      {"link", ".. /tmp", "", 400, "bad request\n"},
      {"link", "a/b /tmp", "", 400, "bad request\n"},
      {"open", "", "", 400, "bad request\n"},
      {"open", "@../x", "", 400, "bad request\n"},
      {"reveal", "@..", "", 400, "bad request\n"},
      {"nope", "", "", 404, "no such path\n"},
  };
  for (const auto& c : cases) {
    FakeRequest r("POST", c.body);
    if (*c.site) r.headers.set("Sec-Fetch-Site", c.site);
    FakeWriter w;
    machineVerb(w, r, c.verb);
    EXPECT_EQ(w.status(), c.status) << c.verb << " " << c.body;
    EXPECT_EQ(w.body(), c.answer) << c.verb << " " << c.body;
  }
}

// HOME is pointed at a temporary folder, so the account folder is HOME/Corvane/ann. HOME is set
// back at the end.
TEST(Verbs, LinkIntoTheAccountFolderUnderHome) {
  fs::path home = tempDir();
  fs::path work = home / "work";
  fs::create_directories(work);
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  for (int round = 0; round < 2; round++) {
    // Leading blanks and the trailing line feed are trimmed off before the body is split at its
    // first space.
    FakeRequest r("POST", "  ann " + work.string() + "\n");
    FakeWriter w;
    machineVerb(w, r, "link");
    // Both rounds answer the same path, and the second makes no new link.
    EXPECT_EQ(w.status(), 200);
    EXPECT_EQ(w.body(), (home / "Corvane/ann/work").string());
  }
  EXPECT_EQ(fs::read_symlink(home / "Corvane/ann/work"), work);
  ::setenv("HOME", oldHome.c_str(), 1);
  fs::remove_all(home);
}

}  // namespace
}  // namespace corvane
