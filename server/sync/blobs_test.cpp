#include "sync/blobs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "base/process.h"
#include "base/random.h"
#include "base/strings.h"
#include "git/git_test_util.h"
#include "store/disk_store.h"

namespace corvane {
namespace {

using namespace testing_git;

const auto* const kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// What git itself calls these bytes.
std::string gitHash(const std::string& bytes, const fs::path& repo = {}, bool write = false) {
  ProcessSpec spec;
  spec.argv = {"git"};
  if (!repo.empty()) spec.argv.insert(spec.argv.end(), {"-C", repo.string()});
  spec.argv.insert(spec.argv.end(), {"hash-object", "--stdin"});
  if (write) spec.argv.push_back("-w");
  spec.input = bytes;
  auto r = runOutput(spec);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::string(trim(*r)) : "";
}

// The stored bytes of an object, or nothing when the repository does not have it.
std::optional<std::string> catBlob(const fs::path& repo, const std::string& id) {
  ProcessSpec spec;
  spec.argv = {"git", "-C", repo.string(), "cat-file", "blob", id};
  spec.keepStderr = false;
  auto r = runOutput(spec);
  if (!r) return std::nullopt;
  return *r;
}

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Text no other test has produced, so it cannot be in the process-wide cache already.
std::string fresh(const std::string& text) { return text + " " + hexOf(randomBytes(8)) + "\n"; }

TEST(BlobID, KnownIds) {
  EXPECT_EQ(blobID(""), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
  EXPECT_EQ(blobID("abc"), "f2ba8f84ab5c1bce84a7b441cb1959cfc7093b7f");
}

TEST(BlobID, EqualsGitForAnyBytes) {
  std::mt19937 rng(99);
  std::vector<std::string> samples = {std::string("\0", 1), std::string("a\0b\xff\xfe\x80", 6),
                                      "line\r\n", "\xc3\x28 not utf-8", std::string(70000, 'x')};
  for (int i = 0; i < 6; i++) {
    std::string s(rng() % 300, '\0');
    for (char& c : s) c = char(rng());
    samples.push_back(s);
  }
  for (const auto& s : samples) EXPECT_EQ(blobID(s), gitHash(s)) << hexOf(s.substr(0, 16));
}

TEST(IsBlobID, Table) {
  struct Case {
    std::string in;
    bool want;
  } cases[] = {
      {"e69de29bb2d1d6434b8b29ae775ad8c2e48c5391", true},
      {"E69DE29BB2D1D6434B8B29AE775AD8C2E48C5391", true},
      {"", false},
      {"e69de29b", false},
      {"e69de29bb2d1d6434b8b29ae775ad8c2e48c53911", false},
      {"g69de29bb2d1d6434b8b29ae775ad8c2e48c5391", false},
      {"-69de29bb2d1d6434b8b29ae775ad8c2e48c5391", false},
      {"HEAD", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isBlobID(c.in), c.want) << c.in;
}

TEST(BlobCache, LeastRecentlyUsedGoesFirst) {
  BlobCache cache(100);
  std::string a(20, 'a'), b(20, 'b'), c(20, 'c'), d(20, 'd'), e(20, 'e'), f(20, 'f');
  for (const auto* s : {&a, &b, &c}) cache.put(blobID(*s), *s);
  EXPECT_EQ(cache.size(), 60u);
  EXPECT_EQ(cache.get(blobID(a)), a);  // a is now the most recent
  cache.put(blobID(a), a);             // again: no second copy
  cache.put(blobID(d), d);
  cache.put(blobID(e), e);
  EXPECT_EQ(cache.size(), 100u);
  cache.put(blobID(f), f);  // over the limit: b, the least recently used, goes
  EXPECT_EQ(cache.size(), 100u);
  EXPECT_FALSE(cache.get(blobID(b)));
  for (const auto* s : {&a, &c, &d, &e, &f}) EXPECT_EQ(cache.get(blobID(*s)), *s);

  std::string big(26, 'z');  // more than a quarter of the capacity is never kept
  cache.put(blobID(big), big);
  EXPECT_FALSE(cache.get(blobID(big)));
  EXPECT_EQ(cache.get(blobID(a)), a);
}

TEST(BlobCache, ManyThreads) {
  BlobCache cache(4096);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 500; i++) {
        std::string s = std::to_string(t) + ":" + std::to_string(i % 50);
        std::string id = blobID(s);
        cache.put(id, s);
        auto got = cache.get(id);
        if (got) {
          EXPECT_EQ(*got, s);
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(cache.size(), 4096u);
}

// A place with one committed file, served through a disk store.
class WovenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = makeRepo(tmp_.path() / "place");
    writeFile(repo_ / "f.txt", base_);
    git(repo_, {"add", "f.txt"});
    git(repo_, {"commit", "-q", "-m", "base"});
  }

  std::string wove(const std::string& base, const std::string& content,
                   const std::string& path = "f.txt") {
    diskStore s(repo_.string(), "key");
    return woven(s, path, base, content);
  }

  TempDir tmp_;
  fs::path repo_;
  std::string base_ = fresh("one two three");
};

TEST_F(WovenTest, CommittedBaseMergesAndKeepsBoth) {
  std::string theirs = "ONE" + base_.substr(3);
  std::string mine = base_;
  mine.replace(mine.find("three"), 5, "THREE");
  writeFile(repo_ / "f.txt", theirs);

  std::string got = wove(blobID(base_), mine);
  EXPECT_EQ(got, "ONE two THREE" + base_.substr(13));
  // Both the incoming text and the merge can be found later as bases, under the same ids
  // that reads send.
  EXPECT_EQ(catBlob(repo_, blobID(mine)), mine);
  EXPECT_EQ(catBlob(repo_, blobID(got)), got);
  // Storing is the caller's job.
  EXPECT_EQ(readFile(repo_ / "f.txt"), theirs);
}

TEST_F(WovenTest, RememberedBaseThatWasNeverCommitted) {
  // An agent wrote a version that nobody committed; a reader was served it ...
  std::string agent = fresh("l1\nl2");
  writeFile(repo_ / "f.txt", agent);
  rememberBlob(agent);
  ASSERT_FALSE(catBlob(repo_, blobID(agent)));
  // ... the agent writes again while the reader edits what it was served.
  writeFile(repo_ / "f.txt", agent + "theirs\n");
  EXPECT_EQ(wove(blobID(agent), agent + "mine\n"), agent + "theirs\nmine\n");

  // The same edit against a version nobody has seen cannot merge: the incoming text wins.
  std::string unseen = fresh("never served");
  EXPECT_EQ(wove(blobID(unseen), unseen + "mine\n"), unseen + "mine\n");
}

TEST_F(WovenTest, IncomingContentStoredAsItIs) {
  std::string insertion = base_ + "added\n";
  struct Case {
    std::string name, onDisk, base, content;
  } cases[] = {
      {"base is the current file", base_ + "x\n", blobID(base_ + "x\n"), fresh("anything")},
      {"base in upper case is the current file", base_ + "y\n", upper(blobID(base_ + "y\n")),
       fresh("upper")},
      // A retried save whose first attempt already landed: merging would add the line twice.
      {"current equals incoming", insertion, blobID(base_), insertion},
      {"unknown base", base_ + "z\n", blobID(fresh("nowhere")), fresh("incoming")},
      {"malformed base", base_ + "w\n", "HEAD", fresh("incoming")},
      {"option-like base", base_ + "v\n", "--batch-all-objects", fresh("incoming")},
      {"short base", base_ + "u\n", blobID(base_).substr(0, 12), fresh("incoming")},
      {"empty base", base_ + "t\n", "", fresh("incoming")},
  };
  for (const auto& c : cases) {
    writeFile(repo_ / "f.txt", c.onDisk);
    EXPECT_EQ(wove(c.base, c.content), c.content) << c.name;
  }
}

TEST_F(WovenTest, NewFileAndFolderlessStore) {
  std::string text = fresh("new");
  EXPECT_EQ(wove(blobID(base_), text, "new/file.txt"), text);
  EXPECT_EQ(catBlob(repo_, blobID(text)), text);

  // No repository at all: nothing is kept, the content still comes back.
  fs::path plain = tmp_.path() / "plain";
  writeFile(plain / "f.txt", "theirs\n");
  diskStore s(plain.string(), "plain");
  std::string mine = fresh("mine");
  EXPECT_EQ(woven(s, "f.txt", blobID(fresh("gone")), mine), mine);
}

TEST_F(WovenTest, KeepBlobStoresUnfilteredBytes) {
  // Filters and line-ending conversion must not change what is stored, or the stored id
  // would differ from the one reads send.
  writeFile(repo_ / ".gitattributes", "*.txt text eol=crlf\n* filter=nope\n");
  git(repo_, {"config", "core.autocrlf", "true"});
  diskStore s(repo_.string(), "key");
  for (std::string bytes : {std::string("a\r\nb\n\0c", 7), fresh("crlf\r\nlf\n"), std::string()}) {
    keepBlob(s, bytes);
    EXPECT_EQ(catBlob(repo_, blobID(bytes)), bytes) << hexOf(bytes);
  }
}

}  // namespace
}  // namespace corvane
