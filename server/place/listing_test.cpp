// Folder listings over real working copies: row order, covers, views, change summaries from
// git, place addresses, and listings that must not fail on git or on odd file names.
#include "place/listing.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/settings.h"
#include "git/git.h"
#include "git/git_test_util.h"
#include "http/test_util.h"
#include "place/listing_diff.h"
#include "place/listing_enrich.h"
#include "place/serving_hooks.h"
#include "store/disk_store.h"
#include "store/entry_json.h"
#include "store/nested.h"
#include "store/plim_store.h"
#include "store/shut.h"
#include "store/store_test_util.h"

namespace corvane {
namespace {

using namespace store_testing;
using http::testing::FakeRequest;
using http::testing::RecordingWriter;
using nlohmann::json;

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new testing_git::PrivateHome);

// Client files whose views draw md, txt, png and json (and nothing from sub-folders or other
// file types), installed for the life of the object.
class TestClient {
 public:
  TestClient() {
    writeFile(dir_ / "views/text.js", "export default {\n  ext: ['md', 'txt'],\n};\n");
    writeFile(dir_ / "views/media.js", "const a = {ext: ['png']}, b = {ext: ['json', 'Up', 3]};");
    writeFile(dir_ / "views/deep/x.js", "ext: ['deep']");
    writeFile(dir_ / "views/notes.ts", "ext: ['ts1']");
    writeFile(dir_ / "other/y.js", "ext: ['other']");
    setClient(diskClientFiles(dir_.path()));
    loadViewExts();
  }
  ~TestClient() {
    setClient(embeddedClientFiles(nullptr, 0));
    loadViewExts();
  }

 private:
  TempDir dir_;
};

struct Answer {
  int status = 0;
  json body;
};

Answer listOf(store& s, const std::string& path, const std::vector<presence>& here = {},
              const std::string& url = "/api/repo/r1/file/me/") {
  FakeRequest r;
  r.rawPath = r.path = url;
  r.target = url;
  RecordingWriter w;
  treeFolder(w, r, s, path, here);
  Answer a{w.status(), json::parse(w.body(), nullptr, false)};
  EXPECT_TRUE(w.body().empty() || w.body().back() == '\n');
  return a;
}

const json* rowNamed(const json& body, const std::string& name) {
  for (const auto& r : body["rows"]) {
    if (r["name"] == name) return &r;
  }
  return nullptr;
}

std::vector<std::string> rowNames(const json& body) {
  std::vector<std::string> out;
  for (const auto& r : body["rows"]) out.push_back(r["name"]);
  return out;
}

std::vector<std::string> coverNames(const json& row) {
  std::vector<std::string> out;
  if (row.contains("cover"))
    for (const auto& c : row["cover"]) out.push_back(c["name"]);
  return out;
}

TEST(ExtOf, Table) {
  struct Case {
    const char* name;
    const char* ext;
  } cases[] = {{"a.tar.GZ", "gz"}, {".env", "env"}, {"Makefile", ""}, {"a.", ""}, {"x.Md", "md"}};
  for (const auto& c : cases) EXPECT_EQ(extOf(c.name), c.ext) << c.name;
}

TEST(ViewExts, ReadFromTheClientsViewFolderOnly) {
  TestClient client;
  EXPECT_EQ(*viewExts(), (std::set<std::string>{"json", "md", "png", "txt"}));
}

TEST(PlaceURL, Table) {
  ListingHooks h;
  h.knownRepo = [](const std::string& id) { return id == "r-42"; };
  setListingHooks(h);
  struct Case {
    const char* address;
    const char* id;
    const char* key;
    const char* url;
  } cases[] = {
      {"/explore", "", "me", "/api/explore/me"},
      {"@studio", "", "me", "/api/users/studio/file/me"},
      {"@st udio", "", "k~x", "/api/users/st%20udio/file/k~x"},
      {"studio/notes", "r-42", "me", "/api/repo/r-42/file/me"},
      {"studio/notes", "r-43", "me", ""},  // not a repository of this server
      {"@", "", "me", "/api/users//file/me"},
  };
  for (const auto& c : cases) EXPECT_EQ(placeURL(c.address, c.id, c.key), c.url) << c.address;

  std::vector<treeEntry> rows(3);
  rows[0].name = "a", rows[0].dir = true, rows[0].key = "@studio";
  rows[1].name = "b", rows[1].dir = true, rows[1].key = "@other", rows[1].url = "/kept";
  rows[2].name = "c", rows[2].dir = true;
  auto out = placesIn("me", rows);
  EXPECT_EQ(out[0].url, "/api/users/studio/file/me");
  EXPECT_EQ(out[1].url, "/kept");
  EXPECT_EQ(out[2].url, "");
  EXPECT_EQ(placesIn("", rows)[0].url, "");  // no route key, no addresses
  setListingHooks({});
}

// A working copy with a committed state and uncommitted changes of every kind.
class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_ / "place";
    fs::create_directories(root_);
    git(root_, {"init", "-q"});
    writeFile(root_ + "/docs/a.md", "1\n2\n3\n");
    writeFile(root_ + "/notes/n.md", "n\n");
    writeFile(root_ + "/img.bin", std::string("\0\1\2", 3));
    writeFile(root_ + "/keep.txt", "k\n");
    writeFile(root_ + "/HEAD", "a file called HEAD\n");
    writeFile(root_ + "/we\"ird\nname.txt", "w\n");
    writeFile(root_ + "/\xff\xfe.txt", "bad utf-8\n");
    git(root_, {"add", "-A"});
    git(root_, {"commit", "-q", "-m", "base"});
  }
  void change() {
    writeFile(root_ + "/docs/a.md", "1\nTWO\n3\n4\n");  // +2 -1
    writeFile(root_ + "/notes/new.md", "fresh\n");      // untracked in a clean folder
    writeFile(root_ + "/fresh/x.txt", "x\n");           // an untracked folder
    writeFile(root_ + "/img.bin", std::string("\0\3", 2));
    writeFile(root_ + "/HEAD", "changed\n");
    writeFile(root_ + "/we\"ird\nname.txt", "w\nw\n");
    writeFile(root_ + "/\xff\xfe.txt", "bad utf-8\nmore\n");
    writeFile(root_ + "/-rf", "dash\n");
  }

  TempDir tmp_;
  std::string root_;
  RecordingHooks hooks_;
  TestClient client_;
};

TEST_F(ListingTest, ChangeSummariesFromGit) {
  change();
  diskStore disk(root_, "k");
  plimStore s(disk);
  auto diff = diffOf(s);
  ASSERT_TRUE(diff);
  struct Case {
    std::string path;
    std::string want;  // JSON of the summary, "" for none
  } cases[] = {
      {"docs", R"({"add":2,"del":1})"},
      {"docs/a.md", R"({"add":2,"del":1})"},
      {"notes", R"({"new":true})"},
      {"notes/new.md", R"({"new":true})"},
      {"notes/n.md", ""},
      {"fresh", R"({"new":true})"},
      {"img.bin", R"({"add":null,"del":0})"},
      {"keep.txt", ""},
      {"HEAD", R"({"add":1,"del":1})"},
      {"we\"ird\nname.txt", R"({"add":1,"del":0})"},
      {"\xff\xfe.txt", R"({"add":1,"del":0})"},
      {"-rf", R"({"new":true})"},
      {"doc", ""},  // a prefix of a changed folder's name is not that folder
  };
  for (const auto& c : cases) {
    auto got = diff->at(c.path);
    std::string text = got ? nlohmann::ordered_json(*got).dump() : "";
    EXPECT_EQ(text, c.want) << c.path;
  }

  // The root listing carries the same summaries on its rows.
  Answer a = listOf(s, "");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ((*rowNamed(a.body, "docs"))["diff"], json::parse(R"({"add":2,"del":1})"));
  EXPECT_EQ((*rowNamed(a.body, "notes"))["diff"], json::parse(R"({"new":true})"));
  EXPECT_FALSE(rowNamed(a.body, "keep.txt")->contains("diff"));
}

TEST_F(ListingTest, NoChangesWithoutADifferenceOrAWorkingTree) {
  diskStore disk(root_, "k");
  EXPECT_FALSE(diffOf(disk));  // clean

  // A branch ref that is not checked out here, and a bare repository, have nothing to compare.
  struct RefStore : diskStore {
    using diskStore::diskStore;
    std::string ref() override { return "refs/heads/main"; }
  } other(root_, "k");
  change();
  EXPECT_FALSE(diffOf(other));
  fs::path bare = fs::path(tmp_.path()) / "bare.git";
  git(tmp_.path(), {"clone", "-q", "--bare", root_, bare.string()});
  diskStore bareStore(bare.string(), "k");
  EXPECT_FALSE(diffOf(bareStore));
}

TEST_F(ListingTest, OrderCoversAndViews) {
  // Index files first, then folders, then files, each in natural order.
  writeFile(root_ + "/index.md", "# home\n");
  writeFile(root_ + "/b10.txt", "");
  writeFile(root_ + "/b9.txt", "");
  // A folder with a page: the page alone is its cover, published under the place's domain.
  writeFile(root_ + "/site/index.html", "<p>hi</p>");
  writeFile(root_ + "/site/a.png", "png");
  writeFile(root_ + "/nest/inner/index.html", "<p>in</p>");
  // index.md is drawn by a built-in view: an ordinary cover item, not an index row.
  writeFile(root_ + "/mdonly/index.md", "# x\n");
  writeFile(root_ + "/mdonly/data.bin", "skipped: nothing draws it");
  // Media first, then natural order; a sub-folder is shown by an item of its own.
  writeFile(root_ + "/mixed/c.json", "{}");
  writeFile(root_ + "/mixed/b.txt", "b");
  writeFile(root_ + "/mixed/sub/x.png", "x");
  writeFile(root_ + "/mixed/a.png", "a");
  writeFile(root_ + "/mixed/.dot.png", "hidden");
  writeFile(root_ + "/mixed/empty/.keep", "");
  // More than five items: only five stand for the folder.
  for (int i = 1; i <= 7; i++) writeFile(root_ + "/many/" + std::to_string(i) + ".md", "");
  // Custom views from the nearest folder up; never for extensions the client or pages draw.
  writeFile(root_ + "/foo.js", "draw foo");
  writeFile(root_ + "/html.js", "never used");
  writeFile(root_ + "/deep/er/x.foo", "foo");
  writeFile(root_ + "/deep/er/y.html", "<p>");
  writeFile(root_ + "/deep/foo.js", "nearer");
  writeFile(root_ + "/.hidden/a.png", "p");
  writeFile(root_ + "/.env.foo", "hidden file");

  ::setenv("CORVANE_CLOUD", "https://cloud.test", 1);
  git(root_, {"remote", "add", "corvane", settings::cloudBase() + "/studio/notes.git"});
  ListingHooks h;
  h.firstDomain = [](const std::string& owner, const std::string& name) {
    return owner == "studio" && name == "notes" ? "notes.example" : "";
  };
  setListingHooks(h);

  diskStore disk(root_, "k");
  plimStore s(disk);
  Answer a = listOf(s, "");
  ASSERT_EQ(a.status, 200);
  auto names = rowNames(a.body);
  std::vector<std::string> lead(names.begin(), names.begin() + 2);
  EXPECT_EQ(lead, (std::vector<std::string>{"index.md", ".hidden"}));
  auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n); };
  EXPECT_LT(pos("deep"), pos("mixed"));
  EXPECT_LT(pos("mixed"), pos("b9.txt"));
  EXPECT_LT(pos("b9.txt"), pos("b10.txt"));

  const json& site = *rowNamed(a.body, "site");
  EXPECT_EQ(site["cover"][0]["name"], "index.html");
  EXPECT_EQ(site["cover"][0].value("live", ""), "notes.example");
  const json& nest = *rowNamed(a.body, "nest");
  ASSERT_EQ(coverNames(nest), (std::vector<std::string>{"inner/index.html"}));
  EXPECT_EQ(nest["cover"][0].value("live", ""), "notes.example");
  EXPECT_EQ(site["cover"][0]["size"], 9);
  EXPECT_FALSE(site["cover"][0]["id"].get<std::string>().empty());

  EXPECT_EQ(coverNames(*rowNamed(a.body, "mdonly")), (std::vector<std::string>{"index.md"}));
  EXPECT_EQ(coverNames(*rowNamed(a.body, "mixed")),
            (std::vector<std::string>{"a.png", "b.txt", "c.json", "sub/x.png"}));
  EXPECT_EQ(coverNames(*rowNamed(a.body, "many")),
            (std::vector<std::string>{"1.md", "2.md", "3.md", "4.md", "5.md"}));
  const json& hidden = *rowNamed(a.body, ".hidden");
  EXPECT_FALSE(hidden.contains("cover"));
  EXPECT_FALSE(hidden.contains("diff"));
  EXPECT_FALSE(rowNamed(a.body, ".env.foo")->contains("view"));

  // Covers are paths relative to the listed folder, at any depth, and describe each item as
  // the folder's own listing does.
  Answer mixed = listOf(s, "mixed");
  EXPECT_EQ(coverNames(*rowNamed(mixed.body, "sub")), (std::vector<std::string>{"x.png"}));
  EXPECT_EQ((*rowNamed(a.body, "mixed"))["cover"][1]["id"], (*rowNamed(mixed.body, "b.txt"))["id"]);
  EXPECT_EQ((*rowNamed(a.body, "mixed"))["cover"][1]["size"], 1);
  EXPECT_FALSE(rowNamed(mixed.body, "empty")->contains("cover"));

  Answer deep = listOf(s, "deep/er");
  const json& x = *rowNamed(deep.body, "x.foo");
  ASSERT_TRUE(x.contains("view"));
  EXPECT_EQ(x["view"]["name"], "deep/foo.js");
  EXPECT_EQ(x["view"]["dir"], false);
  EXPECT_EQ(x["view"]["size"], 0);
  EXPECT_EQ(x["view"]["id"], (*rowNamed(listOf(s, "deep").body, "foo.js"))["id"]);
  EXPECT_FALSE(rowNamed(deep.body, "y.html")->contains("view"));
  fs::remove(root_ + "/deep/foo.js");
  deep = listOf(s, "deep/er");
  EXPECT_EQ((*rowNamed(deep.body, "x.foo"))["view"]["name"], "foo.js");
  // A folder whose only drawable file has a custom view is covered by it, view included.
  EXPECT_EQ((*rowNamed(listOf(s, "deep").body, "er"))["cover"][0]["view"]["name"], "foo.js");

  setListingHooks({});
  ::unsetenv("CORVANE_CLOUD");
}

TEST_F(ListingTest, DescriptionPresenceAndMetadata) {
  diskStore disk(root_, "k");
  plimStore s(disk);
  presence me;
  me.who = "ada";
  Answer root = listOf(s, "", {me});
  ASSERT_EQ(root.status, 200);
  EXPECT_EQ(root.body["branch"], "main");
  EXPECT_EQ(root.body["disk"], root_);
  EXPECT_EQ(root.body["here"][0]["who"], "ada");

  Answer sub = listOf(s, "docs", {me});  // a sub-folder: rows only
  ASSERT_EQ(sub.status, 200);
  EXPECT_EQ(sub.body.size(), 1u);
  EXPECT_EQ(rowNames(sub.body), (std::vector<std::string>{"a.md"}));

  Answer meta = listOf(s, ".plim");
  ASSERT_EQ(meta.status, 200);
  EXPECT_EQ(rowNames(meta.body),
            (std::vector<std::string>{"members", "domains", "branch", "here"}));

  for (const char* missing : {"nothing", "keep.txt", "docs/a.md/x"}) {
    RecordingWriter w;
    FakeRequest r;
    treeFolder(w, r, s, missing, {});
    EXPECT_EQ(w.status(), 404) << missing;
    EXPECT_EQ(w.body(), "404 page not found\n") << missing;
  }
}

TEST_F(ListingTest, NeverFailsOnGitOrNames) {
  change();
  writeFile(root_ + "/'quoted' \"name\"", "q");
  writeFile(root_ + "/--help", "dash");
  writeFile(root_ + "/tab\there", "t");
  struct Case {
    std::string name;
    std::function<void()> before, after;
  } cases[] = {
      {"working copy", [] {}, [] {}},
      {"git missing", [] { setGitPath("/nonexistent/bin/git"); }, [] { setGitPath(""); }},
      {"not a repository", [this] { fs::remove_all(root_ + "/.git"); }, [] {}},
  };
  for (const auto& c : cases) {
    c.before();
    diskStore disk(root_, "k");
    plimStore s(disk);
    Answer a = listOf(s, "");
    c.after();
    ASSERT_EQ(a.status, 200) << c.name;
    ASSERT_TRUE(a.body.is_object()) << c.name;
    auto names = rowNames(a.body);
    for (const char* n : {"we\"ird\nname.txt", "'quoted' \"name\"", "--help", "-rf", "tab\there"})
      EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << c.name << ": " << n;
    // The name that is not UTF-8 is still listed, repaired.
    EXPECT_EQ(names.size(), 12u) << c.name;
  }
}

// An account of places (each sub-folder a place), listed as one store.
class Account : public shut {
 public:
  explicit Account(std::string root) : root_(std::move(root)), disk_(root_, "@acct") {}
  std::optional<std::vector<treeEntry>> list(const std::string& path) override {
    auto rows = disk_.list(path);
    if (rows && path.empty()) {
      for (auto& r : *rows) {
        r.key = "studio/" + r.name;
        r.id = "id-" + r.name;
      }
    }
    return rows;
  }
  corvane::self self(const std::string&) override {
    corvane::self s;
    s.key = "@studio";
    s.account = true;
    return s;
  }
  std::string at(const treeEntry& row) override { return row.name; }
  std::unique_ptr<store> inner(const std::string& name) override {
    if (!fs::is_directory(root_ + "/" + name)) return nullptr;
    return std::make_unique<diskStore>(root_ + "/" + name, name);
  }

 private:
  std::string root_;
  diskStore disk_;
};

TEST(AccountListing, PlacesCarryAddressesPresenceAndTheAccountDescription) {
  TempDir tmp;
  RecordingHooks hooks;
  TestClient client;
  writeFile(tmp / "notes/a.png", "p");
  writeFile(tmp / "notes/docs/d.md", "d");
  ListingHooks h;
  h.knownRepo = [](const std::string& id) { return id == "id-notes"; };
  setListingHooks(h);
  ServingHooks sh;
  sh.hereIn = [](const std::string& key) {
    presence p;
    p.who = "in " + key;
    return std::vector<presence>{p};
  };
  setServingHooks(sh);

  plimStore s(std::make_unique<nested>(std::make_unique<Account>(tmp.path())));
  Answer a = listOf(s, "");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.body["key"], "@studio");
  const json& notes = *rowNamed(a.body, "notes");
  EXPECT_EQ(notes["url"], "/api/repo/id-notes/file/me");
  EXPECT_EQ(notes["here"][0]["who"], "in id-notes");
  EXPECT_EQ(coverNames(notes), (std::vector<std::string>{"a.png", "docs/d.md"}));

  // Inside a place of an account the description is still written (the place's own).
  Answer inPlace = listOf(s, "notes/docs");
  ASSERT_EQ(inPlace.status, 200);
  EXPECT_EQ(inPlace.body["disk"], tmp / "notes");
  EXPECT_EQ(rowNames(inPlace.body), (std::vector<std::string>{"d.md"}));

  setListingHooks({});
  setServingHooks({});
}

}  // namespace
}  // namespace corvane
