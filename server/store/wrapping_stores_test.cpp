// Tests of the stores that wrap others: the ".plim" metadata folder and versioned reads
// (plimStore), an account folder seen as one store (nested), and the refusing base (shut).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "git/git_test_util.h"
#include "store/at_ref.h"
#include "store/disk_store.h"
#include "store/nested.h"
#include "store/plim_store.h"
#include "store/shut.h"
#include "store/store_test_util.h"

namespace corvane {
namespace {

using namespace store_testing;

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new testing_git::PrivateHome);

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

Status putText(store& s, const std::string& path, const std::string& text) {
  StringReader in(text);
  return s.put(path, in);
}

TEST(AtRef, Table) {
  struct Case {
    const char* path;
    bool ok;
    const char* file;
    const char* ref;
  } cases[] = {
      {"a.md@head", true, "a.md", "head"},
      {"docs/a.md@log", true, "docs/a.md", "log"},
      {"@log", true, "", "log"},
      {"x@y@main", true, "x@y", "main"},  // the last "@" splits
      {"a@b/c", false, "", ""},           // a folder whose name holds "@"
      {"a.md@", false, "", ""},
      {"a.md@two words", false, "", ""},
      {"a.md", false, "", ""},
      {"a.md@-p", true, "a.md", "-p"},  // split as written; the stores refuse it
  };
  for (const auto& c : cases) {
    auto got = atRef(c.path);
    ASSERT_EQ(got.has_value(), c.ok) << c.path;
    if (!got) continue;
    EXPECT_EQ(got->file, c.file) << c.path;
    EXPECT_EQ(got->ref, c.ref) << c.path;
  }
  EXPECT_TRUE(isFullObjectID("0123456789abcdefABCDEF0123456789abcdef01"));
  EXPECT_FALSE(isFullObjectID("0123456789abcdef0123456789abcdef0123456"));
  EXPECT_FALSE(isFullObjectID("g123456789abcdef0123456789abcdef01234567"));
}

TEST(CutPlim, Table) {
  struct Case {
    const char* path;
    bool ok;
    const char* before;
    const char* after;
  } cases[] = {
      {".plim/branch", true, "", "branch"},
      {"a/b/.plim/members", true, "a/b", "members"},
      {"a/.plim/chats/x/y", true, "a", "chats/x/y"},
      {"a/.plim/b/.plim/here", true, "a", "b/.plim/here"},  // the first ".plim" folder
      {".plim", false, "", ""},
      {"a/.plim", false, "", ""},
      {"a/x.plim/branch", false, "", ""},
      {"a.md", false, "", ""},
  };
  for (const auto& c : cases) {
    auto got = cutPlim(c.path);
    ASSERT_EQ(got.has_value(), c.ok) << c.path;
    if (!got) continue;
    EXPECT_EQ(got->before, c.before) << c.path;
    EXPECT_EQ(got->after, c.after) << c.path;
  }
}

TEST(Shut, RefusesEverything) {
  struct Bare : shut {
    std::optional<std::vector<treeEntry>> list(const std::string&) override { return {}; }
    corvane::self self(const std::string&) override { return {}; }
    std::string at(const treeEntry& row) override { return row.name; }
    std::unique_ptr<store> inner(const std::string&) override { return nullptr; }
  } s;
  StringReader in("x");
  EXPECT_FALSE(s.isFile("a"));
  EXPECT_FALSE(s.read("a"));
  EXPECT_TRUE(isNoSuchPath(s.put("a", in).error()));
  EXPECT_TRUE(isNoSuchPath(s.drop("a").error()));
  EXPECT_TRUE(isNoSuchPath(s.shift("a", "b").error()));
  EXPECT_TRUE(isNoSuchPath(s.mkdir("a").error()));
  EXPECT_TRUE(isNoSuchPath(s.head("main").error()));
  EXPECT_TRUE(isNoSuchPath(s.plant("a", "o/n").error()));
  EXPECT_TRUE(isNoSuchPath(s.bear("a", "id").error()));
  EXPECT_TRUE(isNoSuchPath(s.git({"status"}).error()));
  EXPECT_EQ(s.home(), nullptr);
  EXPECT_EQ(s.room(), -1);
  EXPECT_EQ(s.ref(), "");
}

// A working copy on "main" with two commits of a.txt ("one", then "two"), a branch "draft",
// and an uncommitted change ("three").
class PlimStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_ / "place";
    fs::create_directories(dir_);
    git(dir_, {"init", "-q"});
    writeFile(dir_ + "/a.txt", "one\n");
    git(dir_, {"add", "a.txt"});
    git(dir_, {"commit", "-q", "-m", "first"});
    first_ = trimmed(git(dir_, {"rev-parse", "HEAD"}));
    writeFile(dir_ + "/a.txt", "two\n");
    git(dir_, {"commit", "-q", "-am", "second"});
    second_ = trimmed(git(dir_, {"rev-parse", "HEAD"}));
    git(dir_, {"branch", "draft"});
    writeFile(dir_ + "/a.txt", "three\n");
  }

  std::string branch() { return trimmed(git(dir_, {"rev-parse", "--abbrev-ref", "HEAD"})); }

  TempDir tmp_;
  std::string dir_;
  std::string first_, second_;
  RecordingHooks hooks_;
};

TEST_F(PlimStoreTest, MetadataNamesAlwaysExist) {
  TempDir empty;
  diskStore disk(empty.path(), "k");
  plimStore s(disk);
  auto rows = s.list(".plim");
  ASSERT_TRUE(rows);
  EXPECT_EQ(namesOf(*rows), (std::vector<std::string>{"members", "domains", "branch", "here"}));
  for (const char* f : {".plim/members", "sub/dir/.plim/domains", ".plim/branch", "x/.plim/here"})
    EXPECT_TRUE(s.isFile(f)) << f;
  EXPECT_FALSE(s.isFile(".plim"));
  EXPECT_FALSE(s.isFile(".plim/chats"));
  EXPECT_FALSE(s.list("sub/.plim"));  // only the place's own ".plim" folder is made up

  // What is on disk comes first and is not repeated.
  writeFile(empty / ".plim/domains", "example.com\n");
  writeFile(empty / ".plim/notes", "x");
  rows = s.list(".plim");
  ASSERT_TRUE(rows);
  EXPECT_EQ(namesOf(*rows),
            (std::vector<std::string>{"domains", "notes", "members", "branch", "here"}));
  EXPECT_EQ((*rows)[0].size, 12);
}

TEST_F(PlimStoreTest, VersionReads) {
  diskStore disk(dir_, "k");
  plimStore s(disk);
  std::string blobOne = trimmed(git(dir_, {"rev-parse", first_ + ":a.txt"}));
  std::string upper = first_;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string path;
    std::optional<std::string> want;
  } cases[] = {
      {"a.txt", "three\n"},                   // the file itself
      {"a.txt@head", "two\n"},                // committed state
      {"a.txt@main", "two\n"},                // any revision
      {"a.txt@" + blobOne, "one\n"},          // a blob id, whatever the path
      {"nothing@" + blobOne, "one\n"},        //
      {"a.txt@" + first_, "one\n"},           // a commit id from the history
      {"a.txt@" + upper, "one\n"},            //
      {"a.txt@" + std::string(40, 'a'), {}},  // an id git does not know
      {"@" + first_, {}},                     // a commit with no file is not a file
      {"a.txt@nosuch", {}},
      {"b.txt@head", {}},
      {"a.txt@-p", {}},  // never an option to git
      {"a.txt@--output=" + (tmp_ / "out"), {}},
      {"a.txt@-", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(s.read(c.path), c.want) << c.path;
  EXPECT_FALSE(fs::exists(tmp_ / "out"));

  // A real file whose name looks versioned is read as the file.
  writeFile(dir_ + "/x@head", "plain");
  EXPECT_EQ(s.read("x@head"), "plain");
}

TEST_F(PlimStoreTest, HistoryRead) {
  diskStore disk(dir_, "k");
  plimStore s(disk);
  auto log = s.read("a.txt@log");
  ASSERT_TRUE(log);
  auto j = nlohmann::json::parse(*log, nullptr, false);
  ASSERT_TRUE(j.is_array()) << *log;
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0]["hash"], second_);
  EXPECT_EQ(j[1]["hash"], first_);
  // Its ids read back the file as it was.
  EXPECT_EQ(s.read("a.txt@" + j[1]["hash"].get<std::string>()), "one\n");

  // A folder that is not a repository has an empty history, still a readable answer.
  TempDir plain;
  diskStore none(plain.path(), "k");
  plimStore p(none);
  auto empty = p.read("a.txt@log");
  ASSERT_TRUE(empty);
  EXPECT_EQ(trimmed(*empty), "[]");
  EXPECT_FALSE(p.read("a.txt@head"));
}

TEST_F(PlimStoreTest, BranchReadAndSwitch) {
  diskStore disk(dir_, "k");
  plimStore s(disk);
  EXPECT_EQ(s.read(".plim/branch"), "main\n");
  git(dir_, {"stash", "-q"});
  git(dir_, {"checkout", "-q", "draft"});
  EXPECT_EQ(s.read("docs/.plim/branch"), "draft\n");

  ASSERT_TRUE(putText(s, ".plim/branch", "main\n"));
  EXPECT_EQ(branch(), "main");
  ASSERT_TRUE(putText(s, "sub/.plim/branch", "  draft \r\n"));
  EXPECT_EQ(branch(), "draft");

  const char* refused[] = {"",       "-b",        "--orphan=x", "a..b",    "x@y",  "a b",
                           "feat/x", "name.lock", "nosuchone",  ".hidden", "a\\b", "a:b"};
  for (const char* name : refused) {
    auto st = putText(s, ".plim/branch", name);
    ASSERT_FALSE(st) << name;
    EXPECT_TRUE(isNoSuchPath(st.error())) << name;
    EXPECT_EQ(branch(), "draft") << name;
  }
  // Only the first 256 bytes name the branch.
  EXPECT_FALSE(putText(s, ".plim/branch", std::string(300, 'm')));
  EXPECT_EQ(branch(), "draft");
  // Nothing was written into the working tree by any of this.
  EXPECT_FALSE(fs::exists(dir_ + "/.plim"));
  EXPECT_FALSE(fs::exists(dir_ + "/sub"));

  TempDir plain;
  diskStore none(plain.path(), "k");
  plimStore p(none);
  EXPECT_EQ(p.read(".plim/branch"), "\n");
  EXPECT_TRUE(isNoSuchPath(putText(p, ".plim/branch", "main").error()));
}

// An account folder of places for the nested store: each sub-folder is a place kept by a disk
// store, "bin/" holds removed places, and ".home" the account's own metadata (when present).
class FolderShelf : public shut {
 public:
  explicit FolderShelf(std::string root) : root_(std::move(root)), disk_(root_, "@acct") {}
  std::optional<std::vector<treeEntry>> list(const std::string& path) override {
    return disk_.list(path);
  }
  corvane::self self(const std::string&) override {
    corvane::self s;
    s.key = "@acct";
    s.account = true;
    return s;
  }
  std::string at(const treeEntry& row) override { return row.name; }
  std::unique_ptr<store> inner(const std::string& name) override {
    if (name.empty() || name == "bin" || name.front() == '.') return nullptr;
    if (!fs::is_directory(root_ + "/" + name)) return nullptr;
    return std::make_unique<diskStore>(root_ + "/" + name, name);
  }
  std::unique_ptr<store> home() override {
    if (!fs::is_directory(root_ + "/.home")) return nullptr;
    return std::make_unique<diskStore>(root_ + "/.home", "@acct");
  }
  Status shift(const std::string& from, const std::string& to) override {
    return disk_.shift(from, to);
  }
  Status mkdir(const std::string& path) override { return disk_.mkdir(path); }
  Status drop(const std::string& path) override { return disk_.drop(path); }

 private:
  std::string root_;
  diskStore disk_;
};

class NestedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(tmp_ / "notes/a.txt", "a");
    writeFile(tmp_ / "pics/p.png", "p");
    writeFile(tmp_ / "bin/old/o.txt", "o");
  }
  bool has(const std::string& rel) { return fs::exists(tmp_ / rel); }

  TempDir tmp_;
  RecordingHooks hooks_;
  nested s_{std::make_unique<FolderShelf>(tmp_.path())};
};

TEST_F(NestedTest, Moves) {
  struct Case {
    const char* from;
    const char* to;
    bool ok;
    const char* gone;   // "" when nothing moves
    const char* there;  //
  } cases[] = {
      {"notes/a.txt", "notes/sub/b.txt", true, "notes/a.txt", "notes/sub/b.txt"},
      {"notes/sub/b.txt", "pics/b.txt", false, "", "notes/sub/b.txt"},  // between places
      {"notes/sub", "pics", false, "", "notes/sub/b.txt"},
      {"pics", "notes/pics", false, "", "pics/p.png"},
      {"ghost/a", "ghost/b", false, "", ""},
      {"notes", "journal", true, "notes", "journal/sub/b.txt"},  // a place renamed
      {"bin/old", "old", true, "bin/old", "old/o.txt"},          // back from the bin
  };
  for (const auto& c : cases) {
    auto st = s_.shift(c.from, c.to);
    EXPECT_EQ(bool(st), c.ok) << c.from << " -> " << c.to;
    if (!st) {
      EXPECT_TRUE(isNoSuchPath(st.error())) << c.from << " -> " << c.to;
    }
    if (*c.gone) {
      EXPECT_FALSE(has(c.gone)) << c.from << " -> " << c.to;
    }
    if (*c.there) {
      EXPECT_TRUE(has(c.there)) << c.from << " -> " << c.to;
    }
  }
  EXPECT_TRUE(has("pics/p.png"));
  EXPECT_FALSE(has("pics/b.txt"));
}

TEST_F(NestedTest, PathsInsideAndAtPlaces) {
  // Writing needs a path inside a place.
  for (const char* p : {"notes", "ghost/x.txt", ".meta"}) {
    auto st = putText(s_, p, "x");
    ASSERT_FALSE(st) << p;
    EXPECT_TRUE(isNoSuchPath(st.error())) << p;
  }
  ASSERT_TRUE(putText(s_, "notes/n/x.txt", "x"));
  EXPECT_EQ(readFile(tmp_ / "notes/n/x.txt"), "x");
  EXPECT_TRUE(s_.isFile("notes/n/x.txt"));
  EXPECT_EQ(s_.read("notes/n/x.txt"), "x");
  EXPECT_FALSE(s_.isFile("notes"));
  EXPECT_FALSE(s_.read("notes"));
  EXPECT_FALSE(s_.read("ghost/a.txt"));

  // Listings: the places, a place's root, and ".plim" entries inside every place.
  auto places = s_.list("");
  ASSERT_TRUE(places);
  EXPECT_EQ(namesOf(*places), (std::vector<std::string>{"bin", "notes", "pics"}));
  auto root = s_.list("notes");
  ASSERT_TRUE(root);
  EXPECT_EQ(namesOf(*root), (std::vector<std::string>{"n", "a.txt"}));
  auto meta = s_.list("notes/.plim");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->size(), 4u);
  EXPECT_TRUE(s_.isFile("notes/.plim/members"));
  EXPECT_FALSE(s_.list("ghost"));

  // A bare name makes or removes a place; inside a place it is that place's folder.
  ASSERT_TRUE(s_.mkdir("fresh"));
  EXPECT_TRUE(fs::is_directory(tmp_ / "fresh"));
  ASSERT_TRUE(s_.mkdir("fresh/inner"));
  EXPECT_TRUE(fs::is_directory(tmp_ / "fresh/inner"));
  ASSERT_TRUE(s_.drop("notes/n/x.txt"));
  EXPECT_FALSE(has("notes/n/x.txt"));
  ASSERT_TRUE(s_.drop("fresh"));
  EXPECT_FALSE(has("fresh"));
  // Metadata paths go to the account's own store, which this account does not have.
  EXPECT_TRUE(isNoSuchPath(s_.drop(".meta").error()));
  EXPECT_TRUE(isNoSuchPath(s_.mkdir(".meta/x").error()));
  EXPECT_FALSE(has(".meta"));

  // Descriptions: the account itself, or the place the path is in.
  EXPECT_TRUE(s_.self("").account);
  EXPECT_TRUE(s_.self("ghost").account);
  corvane::self inPlace = s_.self("pics/p.png");
  EXPECT_FALSE(inPlace.account);
  EXPECT_EQ(inPlace.disk, tmp_ / "pics");
}

TEST_F(NestedTest, HomeStoreHoldsDotPaths) {
  fs::create_directories(tmp_ / ".home");
  ASSERT_TRUE(putText(s_, ".meta/x.txt", "m"));
  EXPECT_EQ(readFile(tmp_ / ".home/.meta/x.txt"), "m");
  EXPECT_EQ(s_.read(".meta/x.txt"), "m");
  ASSERT_TRUE(s_.drop(".meta/x.txt"));
  EXPECT_FALSE(has(".home/.meta/x.txt"));
}

}  // namespace
}  // namespace corvane
