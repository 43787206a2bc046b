/*
 * Exercises diskStore on a temporary place folder that sits beside an "outside" folder holding a
 * secret, with links in the place that lead outside, to an absolute target, and back inside. Each
 * test calls the store's public methods, then checks the disk directly, and hooks_ records which
 * notifications the store sent. A refused or failed change must leave both the disk and those
 * records untouched. DiskStoreChatTest adds git init so that chat paths have a git directory; the
 * plain fixture has none.
 */
#include "store/disk_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>

#include "store/chat_paths.h"
#include "store/store_test_util.h"

namespace corvane {
namespace {

using namespace store_testing;

// Hands out some bytes, then fails, like a client that hangs up in the middle of an upload.
class BrokenReader : public Reader {
 public:
  // The first call fills at most 1000 bytes with 'x' and returns that count. Every later call
  // fails with kIO, so a write gets some data before the stream breaks.
  Result<size_t> read(char* buf, size_t n) override {
    if (sent_) return fail(Errc::kIO, "connection reset");
    sent_ = true;
    std::fill_n(buf, std::min<size_t>(n, 1000), 'x');
    return std::min<size_t>(n, 1000);
  }

 private:
  bool sent_ = false;
};

// A place folder beside a folder that no store operation may ever touch.
class DiskStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    place_ = tmp_ / "place";
    outside_ = tmp_ / "outside";
    writeFile(outside_ + "/secret", "secret");
    writeFile(place_ + "/a/f.txt", "hello");
    // Three links: "out" leads outside by a relative path, "abs" names the secret by an absolute
    // path, and "in" stays inside by naming "a".
    fs::create_symlink("../outside", place_ + "/out");
    fs::create_symlink(outside_ + "/secret", place_ + "/abs");
    fs::create_symlink("a", place_ + "/in");
  }

  Status put(const std::string& path, const std::string& text) {
    StringReader in(text);
    return store_.put(path, in);
  }
  // Everything the outside folder holds, as "name=content" lines.
  std::string outsideState() const {
    std::string out;
    // Records every path with its content, so any entry added, removed or rewritten outside
    // changes the string.
    for (const auto& e : fs::recursive_directory_iterator(outside_))
      out += e.path().string() + "=" + readFile(e.path()) + "\n";
    return out;
  }
  // Temporary files of an atomic put start with ".plim-put-". The search covers all of tmp_, both
  // inside and outside the place.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(tmp_.path()))
      if (e.path().filename().string().starts_with(".plim-put-")) out.push_back(e.path());
    return out;
  }

  TempDir tmp_;
  std::string place_, outside_;
  RecordingHooks hooks_;
  // Built from tmp_ rather than place_: members are initialized before SetUp runs, and place_ is
  // still empty then. tmp_ is declared earlier, so it already exists.
  diskStore store_{tmp_ / "place", "me"};
};

TEST_F(DiskStoreTest, EveryOperationRefusesPathsThatLeaveThePlace) {
  const std::string before = outsideState();
  // Each path escapes through "..", an absolute name or a link, and every operation must refuse
  // it.
  const std::vector<std::string> bad = {
      "..",
      "../outside/secret",
      "a/../../outside/secret",
      outside_ + "/secret",  // absolute
      "/etc/passwd",
      "out/secret",  // a link leading outside
      "abs",         // an absolute link
      "out/new",
  };
  for (const auto& p : bad) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(store_.read(p));
    EXPECT_FALSE(store_.isFile(p));
    EXPECT_FALSE(store_.list(p));
    auto s = put(p, "pwned");
    ASSERT_FALSE(s);
    // A refusal has one shape, errNoSuchPath, not the raw file-system error, so an escape looks
    // the same as a missing path.
    EXPECT_TRUE(isNoSuchPath(s.error())) << s.error().message;
    EXPECT_FALSE(store_.mkdir(p + "/sub"));
    if (p == "abs") continue;  // the link itself lies inside: moving or removing it is fine
    auto d = store_.drop(p);
    ASSERT_FALSE(d);
    EXPECT_TRUE(isNoSuchPath(d.error()));
    // Neither end of a move may lie outside, so moving from p and moving to p must both fail.
    EXPECT_FALSE(store_.shift(p, "stolen"));
    EXPECT_FALSE(store_.shift("a/f.txt", p));
  }
  EXPECT_FALSE(fs::exists(place_ + "/etc"));  // "/etc/passwd" is not read as "etc/passwd"
  EXPECT_FALSE(fs::exists(place_ + "/tmp"));
  EXPECT_EQ(outsideState(), before);
  EXPECT_FALSE(fs::exists(tmp_ / "new"));
  EXPECT_TRUE(fs::exists(place_ + "/a/f.txt"));
  EXPECT_EQ(hooks_.calls(), 0u);  // nothing changed, nobody told
}

TEST_F(DiskStoreTest, LinksThatStayInsideWork) {
  // The "in" link resolves to "a" inside the place, so reads, listings and writes through it reach
  // a/.
  EXPECT_EQ(store_.read("in/f.txt").value_or(""), "hello");
  EXPECT_TRUE(store_.isFile("in/f.txt"));
  EXPECT_FALSE(store_.isFile("in"));
  ASSERT_TRUE(store_.list("in"));
  EXPECT_EQ(namesOf(*store_.list("in")), (std::vector<std::string>{"f.txt"}));
  ASSERT_TRUE(put("in/g.txt", "via link"));
  EXPECT_EQ(readFile(place_ + "/a/g.txt"), "via link");
  ASSERT_TRUE(store_.mkdir("in/sub"));
  EXPECT_TRUE(fs::is_directory(place_ + "/a/sub"));
}

TEST_F(DiskStoreTest, PutWritesThroughALinkInsideThePlace) {
  writeFile(place_ + "/real.sh", "#!/bin/sh\n");
  ::chmod((place_ + "/real.sh").c_str(), 0755);
  fs::create_symlink("real.sh", place_ + "/run.sh");
  // put writes through the link: the link stays, and real.sh gets the new content while keeping
  // its 0755.
  ASSERT_TRUE(put("run.sh", "#!/bin/sh\necho hi\n"));
  EXPECT_TRUE(fs::is_symlink(place_ + "/run.sh"));
  EXPECT_EQ(readFile(place_ + "/real.sh"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(modeOf(place_ + "/real.sh"), 0755u);
}

TEST_F(DiskStoreTest, PutKeepsPermissionBitsAndGivesNewFiles0644) {
  writeFile(place_ + "/private.txt", "old");
  ::chmod((place_ + "/private.txt").c_str(), 0600);
  ASSERT_TRUE(put("private.txt", "new"));
  EXPECT_EQ(modeOf(place_ + "/private.txt"), 0600u);
  ASSERT_TRUE(put("deep/new/file.txt", "x"));
  EXPECT_EQ(modeOf(place_ + "/deep/new/file.txt"), 0644u);
  // Each successful put sends one attend, under the store key "me".
  EXPECT_EQ(hooks_.attended, (std::vector<std::string>{"me", "me"}));
}

TEST_F(DiskStoreTest, FailedPutLeavesOldContentAndNoTemporaryFile) {
  writeFile(place_ + "/doc.md", "old content");
  BrokenReader in;
  // The reader breaks after its first 1000 bytes, so the atomic write must abandon its temporary
  // file.
  auto s = store_.put("doc.md", in);
  ASSERT_FALSE(s);
  // A broken input stream counts as could-not-keep, not as a refused path.
  EXPECT_EQ(s.error().code, Errc::kCouldNotKeep);
  EXPECT_EQ(s.error().message, "could not keep");
  EXPECT_EQ(readFile(place_ + "/doc.md"), "old content");
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(hooks_.attended.empty());
}

TEST_F(DiskStoreTest, ListingOrderStampsAndHiddenGit) {
  fs::remove_all(place_);
  for (const char* n : {"b", "A", "index.md", "a2", "a10", ".gitignore", ".env"})
    writeFile(place_ + "/" + n, n);
  fs::create_directories(place_ + "/c");
  fs::create_directories(place_ + "/.git");
  auto rows = store_.list("");
  ASSERT_TRUE(rows);
  // Expected order: index.md first, then the folder c, then the dot-names, then the rest, with a2
  // before a10.
  EXPECT_EQ(namesOf(*rows), (std::vector<std::string>{"index.md", "c", ".env", ".gitignore", "A",
                                                      "a2", "a10", "b"}));
  const treeEntry& c = (*rows)[1];
  EXPECT_TRUE(c.dir);
  // Folder rows carry no size and no stamp.
  EXPECT_EQ(c.size, 0);
  EXPECT_EQ(c.id, "");
  const treeEntry& idx = (*rows)[0];
  // index.md holds its own 8-byte name, so its size is 8 and its stamp ends in "-8".
  EXPECT_EQ(idx.size, 8);
  EXPECT_TRUE(idx.id.ends_with("-8")) << idx.id;
  // Listing a file fails; it does not return the file's single row.
  EXPECT_FALSE(store_.list("index.md"));  // a file is no folder
  EXPECT_FALSE(store_.list("nowhere"));
}

TEST_F(DiskStoreTest, StampChangesWithTimeOrSizeOnly) {
  const std::string f = place_ + "/s.txt";
  // Writes the text, sets both access and modification time to (sec, nsec), lists the place and
  // returns the stamp of s.txt, or "" when it is missing.
  auto stampAfter = [&](const std::string& text, long sec, long nsec) {
    writeFile(f, text);
    struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ::utimensat(AT_FDCWD, f.c_str(), times, 0);
    auto rows = store_.list("");
    for (const auto& r : rows.value_or(std::vector<treeEntry>{}))
      if (r.name == "s.txt") return r.id;
    return std::string();
  };
  std::string first = stampAfter("abc", 1700000000, 5);
  EXPECT_EQ(first, "17979cfe362a0005-3");               // 1700000000000000005 ns, 3 bytes
  // The content differs but the size and instant match, so the stamp cannot tell them apart; only
  // the nanosecond time and the size feed it.
  EXPECT_EQ(stampAfter("xyz", 1700000000, 5), first);   // same size, same instant
  EXPECT_NE(stampAfter("xyz", 1700000000, 6), first);   // a nanosecond later
  EXPECT_NE(stampAfter("abcd", 1700000000, 5), first);  // a byte more
}

TEST_F(DiskStoreTest, ListingShowsLinksAsTheirTargetsInsideOnly) {
  writeFile(place_ + "/target.txt", "12345");
  fs::create_symlink("target.txt", place_ + "/alias.txt");
  fs::create_symlink("nowhere", place_ + "/dangling");
  auto rows = store_.list("");
  ASSERT_TRUE(rows);
  std::map<std::string, treeEntry> byName;
  for (const auto& r : *rows) byName[r.name] = r;
  ASSERT_TRUE(byName.count("alias.txt"));
  // The alias is described by its target's stat, so it has the same size and the same stamp.
  EXPECT_EQ(byName["alias.txt"].size, 5);
  EXPECT_EQ(byName["alias.txt"].id, byName["target.txt"].id);
  ASSERT_TRUE(byName.count("in"));
  EXPECT_TRUE(byName["in"].dir);
  EXPECT_FALSE(byName.count("out"));  // leads outside
  EXPECT_FALSE(byName.count("abs"));
  EXPECT_FALSE(byName.count("dangling"));
}

// kinds() and entry() are the fast paths of list(): same rows, same order, same descriptions.
TEST_F(DiskStoreTest, KindsAndEntryAgreeWithTheListing) {
  writeFile(place_ + "/target.txt", "12345");
  fs::create_symlink("target.txt", place_ + "/alias.txt");
  fs::create_symlink("nowhere", place_ + "/dangling");
  fs::create_directories(place_ + "/.git");
  auto rows = store_.list("");
  auto kinds = store_.kinds("");
  ASSERT_TRUE(rows && kinds);
  // Rows are compared by index, so kinds must also keep the order of list.
  EXPECT_EQ(namesOf(*kinds), namesOf(*rows));
  for (size_t i = 0; i < rows->size(); i++) {
    const treeEntry& row = (*rows)[i];
    EXPECT_EQ((*kinds)[i].dir, row.dir) << row.name;
    // entry of each top-level name must give exactly the listed row.
    auto one = store_.entry(row.name);
    ASSERT_TRUE(one) << row.name;
    EXPECT_EQ(one->name, row.name);
    EXPECT_EQ(one->dir, row.dir) << row.name;
    EXPECT_EQ(one->size, row.size) << row.name;
    EXPECT_EQ(one->id, row.id) << row.name;
  }
  EXPECT_EQ(store_.entry("a/f.txt")->size, 5);
  // "" and "a/.." end in an empty or ".." name, and "../outside" leaves the place. The rest are
  // entries that list leaves out, or missing ones.
  for (const char* left : {"out", "abs", "dangling", ".git", "nowhere", "", "a/..", "../outside"})
    EXPECT_FALSE(store_.entry(left)) << left;
  EXPECT_FALSE(store_.kinds("target.txt"));
}

TEST_F(DiskStoreTest, DropRemovesTreesWithoutFollowingLinks) {
  fs::create_symlink("../../outside", place_ + "/a/leak");
  fs::create_symlink(outside_ + "/secret", place_ + "/a/abs-leak");
  // Removing the tree removes the links inside it without touching what they lead to.
  ASSERT_TRUE(store_.drop("a"));
  EXPECT_FALSE(fs::exists(place_ + "/a"));
  EXPECT_EQ(readFile(outside_ + "/secret"), "secret");
  ASSERT_TRUE(store_.drop("out"));  // the link goes, its target stays
  EXPECT_FALSE(fs::is_symlink(place_ + "/out"));
  EXPECT_TRUE(fs::exists(outside_ + "/secret"));
  EXPECT_TRUE(isNoSuchPath(store_.drop("a").error()));
  EXPECT_TRUE(isNoSuchPath(store_.drop("").error()));  // never the place itself
  EXPECT_TRUE(fs::exists(place_));
  // Only the two successful drops told the keeper.
  EXPECT_EQ(hooks_.attended.size(), 2u);
}

TEST_F(DiskStoreTest, MkdirAndShift) {
  fs::remove_all(place_);
  ASSERT_TRUE(store_.mkdir("x/y/z"));  // the place folder is made too
  EXPECT_TRUE(fs::is_directory(place_ + "/x/y/z"));
  ASSERT_TRUE(put("x/y/f.txt", "f"));
  ASSERT_TRUE(store_.shift("x/y/f.txt", "p/q/g.txt"));  // parents are made
  EXPECT_EQ(readFile(place_ + "/p/q/g.txt"), "f");
  EXPECT_FALSE(store_.isFile("x/y/f.txt"));
  // Moving x into its own subtree is refused before the destination's parents are made, so no
  // x/y/z/x appears.
  auto into = store_.shift("x", "x/y/z/x");
  ASSERT_FALSE(into);
  EXPECT_TRUE(isNoSuchPath(into.error()));
  EXPECT_FALSE(fs::exists(place_ + "/x/y/z/x"));
  // A missing source is caught before any parent folder for m2 would be made.
  EXPECT_TRUE(isNoSuchPath(store_.shift("missing", "m2").error()));
  EXPECT_FALSE(fs::exists(place_ + "/m2"));
  // A file in the middle of the path makes creation fail, and that failure also becomes
  // errNoSuchPath.
  EXPECT_TRUE(isNoSuchPath(store_.mkdir("p/q/g.txt/sub").error()));
  EXPECT_EQ(store_.ref(), "HEAD");
  EXPECT_EQ(store_.room(), -1);
}

TEST_F(DiskStoreTest, IsFileAndRead) {
  // Each case gives a path and whether isFile must call it a file. The empty path names the place
  // folder itself, so it is no file.
  struct Case {
    const char* path;
    bool file;
  } cases[] = {{"a/f.txt", true}, {"a", false}, {"", false}, {"missing", false}};
  for (const auto& c : cases) EXPECT_EQ(store_.isFile(c.path), c.file) << c.path;
  EXPECT_EQ(store_.read("a/f.txt").value_or(""), "hello");
  EXPECT_FALSE(store_.read("a"));
  EXPECT_FALSE(store_.read("missing"));
  // A named pipe is not a regular file, so read gives nothing for it.
  ASSERT_EQ(::mkfifo((place_ + "/pipe").c_str(), 0644), 0);
  EXPECT_FALSE(store_.read("pipe"));  // answers at once instead of waiting for a writer
}

// Chats live in the repository's git directory, not in the working tree.
class DiskStoreChatTest : public DiskStoreTest {
 protected:
  void SetUp() override {
    DiskStoreTest::SetUp();
    // git init gives the place a .git folder, and the chats live there.
    git(place_, {"init", "-q"});
  }
};

TEST_F(DiskStoreChatTest, ChatFilesLandInTheGitDirectory) {
  const std::string chats = place_ + "/.git/chats";
  // Chats go into .git/chats of the place, not into a .plim folder of the working tree.
  EXPECT_EQ(chatsIn(place_), chats);
  ASSERT_TRUE(put(".plim/chats/c1/chat.json", R"({"name":"plans"})"));
  ASSERT_TRUE(put(".plim/chats/c1/0000000000001-m1.json", R"({"text":"hi"})"));
  EXPECT_EQ(readFile(chats + "/c1/chat.json"), R"({"name":"plans"})");
  EXPECT_EQ(readFile(chats + "/c1/0000000000001-m1.json"), R"({"text":"hi"})");
  EXPECT_FALSE(fs::exists(place_ + "/.plim"));
  EXPECT_EQ(store_.read(".plim/chats/c1/chat.json").value_or(""), R"({"name":"plans"})");
  ASSERT_TRUE(store_.list(".plim/chats"));
  EXPECT_EQ(namesOf(*store_.list(".plim/chats")), (std::vector<std::string>{"c1"}));
  // Both puts report c1: the chat.json merge and the message write.
  EXPECT_EQ(hooks_.heard, (std::vector<std::string>{"me c1", "me c1"}));
  EXPECT_EQ(hooks_.landed, (std::vector<std::string>{"c1"}));  // messages only
  EXPECT_TRUE(hooks_.attended.empty());

  // Dropping a whole chat removes its folder but keeps the chats folder itself.
  ASSERT_TRUE(store_.drop(".plim/chats/c1"));
  EXPECT_FALSE(fs::exists(chats + "/c1"));
  EXPECT_EQ(hooks_.heard.back(), "me c1");
  EXPECT_TRUE(fs::is_directory(chats));
}

TEST_F(DiskStoreChatTest, ChatPathsStayInTheChatsFolder) {
  ASSERT_TRUE(put(".plim/chats/c1/chat.json", "{}"));
  ASSERT_TRUE(put("plain.txt", "p"));
  // Moves between the chats folder and the working tree are refused in both directions.
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {".plim/chats/c1/chat.json", "stolen.json"},
           {"plain.txt", ".plim/chats/c1/plain.txt"},
       }) {
    auto s = store_.shift(from, to);
    ASSERT_FALSE(s) << from;
    EXPECT_TRUE(isNoSuchPath(s.error()));
  }
  // Here the id itself is "..", and plainChatId rejects it.
  EXPECT_TRUE(isNoSuchPath(put(".plim/chats/../config", "x").error()));
  // Here the id is c1, but the rest climbs out of the chats folder, and confinement refuses it.
  EXPECT_TRUE(isNoSuchPath(put(".plim/chats/c1/../../config", "x").error()));
  // The chats folder as a whole cannot be dropped, because its inner path is empty.
  EXPECT_TRUE(isNoSuchPath(store_.drop(".plim/chats").error()));
  EXPECT_NE(readFile(place_ + "/.git/config"), "x");
  ASSERT_TRUE(store_.shift(".plim/chats/c1", ".plim/chats/c2"));
  EXPECT_TRUE(fs::exists(place_ + "/.git/chats/c2/chat.json"));
}

TEST_F(DiskStoreTest, ChatsNeedARepository) {
  // Without a git directory the chat put is refused, and no .git is created to hold it.
  auto s = put(".plim/chats/c1/chat.json", "{}");
  ASSERT_FALSE(s);
  EXPECT_TRUE(isNoSuchPath(s.error()));
  EXPECT_FALSE(fs::exists(place_ + "/.git"));
  EXPECT_FALSE(store_.list(".plim/chats"));
}

}  // namespace
}  // namespace corvane
