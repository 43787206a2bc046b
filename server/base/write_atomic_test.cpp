/*
 * Exercises writeAtomic and writeAtomicIn inside a fresh temporary base holding a root folder and
 * a sibling outside folder, removed after each test. Each case writes from a StringReader or a
 * BrokenReader, then checks the content, the permission bits, the links left in place and that no
 * temporary remains. leftovers scans the whole base rather than only root, so a temporary stranded
 * outside the root is caught too.
 */
#include "base/write_atomic.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Hands out `good` bytes, then fails: a client that hangs up in the middle of an upload.
class BrokenReader : public Reader {
 public:
  explicit BrokenReader(std::string good) : good_(std::move(good)) {}
  // With copyInto's 64 KiB buffer and 100000 good bytes, reads return 65536, then 34464, then the
  // error, so the failure strikes after bytes already reached the temporary file.
  Result<size_t> read(char* buf, size_t n) override {
    if (good_.empty()) return fail(Errc::kIO, "connection reset");
    size_t k = std::min(n, good_.size());
    std::copy_n(good_.data(), k, buf);
    good_.erase(0, k);
    return k;
  }

 private:
  std::string good_;
};

class WriteAtomicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/write_atomic_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    root_ = base_ + "/root";
    fs::create_directories(root_);
    fs::create_directories(base_ + "/outside");
  }
  void TearDown() override { fs::remove_all(base_); }

  static void write(const std::string& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string slurp(const std::string& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static mode_t modeOf(const std::string& p) {
    struct stat st;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  // Names left behind by a write that went wrong.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    // rfind with position 0 is a starts-with test on each file name.
    for (const auto& e : fs::recursive_directory_iterator(base_))
      if (e.path().filename().string().rfind(".plim-put-", 0) == 0) out.push_back(e.path());
    return out;
  }
  // value() throws when the root cannot be opened, which fails the test.
  ConfinedDir root() const { return ConfinedDir::open(root_).value(); }

  std::string base_, root_;
};

TEST_F(WriteAtomicTest, CreatesFolderAndFileWithMode) {
  StringReader in("fresh");
  ASSERT_TRUE(writeAtomic(base_ + "/new/deeper/f.json", in, 0644));
  EXPECT_EQ(slurp(base_ + "/new/deeper/f.json"), "fresh");
  EXPECT_EQ(modeOf(base_ + "/new/deeper/f.json"), 0644u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WriteAtomicTest, ExistingFilesKeepTheirPermissionBits) {
  // Every mode differs from the 0644 passed in, so a match shows the old bits were kept.
  for (mode_t m : {0755u, 0600u, 0640u}) {
    std::string p = root_ + "/f" + std::to_string(m);
    write(p, "old");
    ::chmod(p.c_str(), m);
    StringReader in("new");
    ASSERT_TRUE(writeAtomic(p, in, 0644));
    EXPECT_EQ(slurp(p), "new");
    EXPECT_EQ(modeOf(p), m);
  }
}

TEST_F(WriteAtomicTest, FailedStreamLeavesOldContentAndNoTemporary) {
  write(root_ + "/doc.md", "old content");
  BrokenReader in(std::string(100000, 'x'));
  auto s = writeAtomicIn(root(), "doc.md", in, 0644);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code, Errc::kCouldNotKeep);
  EXPECT_EQ(s.error().message, "could not keep");
  EXPECT_EQ(slurp(root_ + "/doc.md"), "old content");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WriteAtomicTest, FailedRenameIsCouldNotKeep) {
  // A non-empty folder cannot be replaced by a file.
  fs::create_directories(root_ + "/busy/inner");
  StringReader in("x");
  // canonical resolves to the folder itself, so findTarget hands back busy as a non-link target
  // and only the final rename over the non-empty folder fails.
  auto s = writeAtomic(root_ + "/busy", in, 0644);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().code, Errc::kCouldNotKeep);
  EXPECT_EQ(s.error().message, "could not keep");
  EXPECT_TRUE(fs::is_directory(root_ + "/busy/inner"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WriteAtomicTest, WritesThroughLinksThatStayInside) {
  fs::create_directories(root_ + "/real");
  write(root_ + "/real/target.txt", "old");
  ::chmod((root_ + "/real/target.txt").c_str(), 0755);
  fs::create_symlink("real/target.txt", root_ + "/alias");
  fs::create_directories(root_ + "/sub");
  // The chain resolves as sub/../alias, then real/target.txt: two link hops before a regular file.
  fs::create_symlink("../alias", root_ + "/sub/chain");       // a link to a link
  fs::create_symlink("notyet.txt", root_ + "/real/pending");  // dangling, inside

  StringReader a("via alias");
  ASSERT_TRUE(writeAtomicIn(root(), "sub/chain", a, 0644));
  EXPECT_TRUE(fs::is_symlink(root_ + "/alias"));
  EXPECT_TRUE(fs::is_symlink(root_ + "/sub/chain"));
  EXPECT_EQ(slurp(root_ + "/real/target.txt"), "via alias");
  EXPECT_EQ(modeOf(root_ + "/real/target.txt"), 0755u);

  StringReader b("born");
  // The dangling link's target does not exist, so it is created with newMode while the link stays.
  ASSERT_TRUE(writeAtomicIn(root(), "real/pending", b, 0644));
  EXPECT_TRUE(fs::is_symlink(root_ + "/real/pending"));
  EXPECT_EQ(slurp(root_ + "/real/notyet.txt"), "born");
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WriteAtomicTest, RefusesEverythingThatLeavesTheRoot) {
  write(base_ + "/outside/secret", "secret");
  fs::create_symlink("../outside/secret", root_ + "/rel");
  fs::create_symlink(base_ + "/outside/secret", root_ + "/abs");
  fs::create_symlink("../outside", root_ + "/dir");
  // The absolute link is refused by findTarget's own check; the rest are expected to fail with the
  // same EXDEV when opened beneath the root.
  for (const char* rel : {"rel", "abs", "dir/secret", "../outside/secret", "a/../../x"}) {
    StringReader in("pwned");
    auto s = writeAtomicIn(root(), rel, in, 0644);
    ASSERT_FALSE(s) << rel;
    EXPECT_EQ(s.error().sysErr, EXDEV) << rel;
  }
  EXPECT_EQ(slurp(base_ + "/outside/secret"), "secret");
  EXPECT_TRUE(fs::is_symlink(root_ + "/rel"));
  // a/../../x would have landed at base_/x.
  EXPECT_FALSE(fs::exists(base_ + "/x"));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(WriteAtomicTest, PlainWriterFollowsAFinalLink) {
  write(base_ + "/outside/conf", "old");
  fs::create_symlink(base_ + "/outside/conf", root_ + "/conf");
  StringReader in("new");
  // Unlike writeAtomicIn, the plain writer canonicalizes first, so a link leading outside root is
  // followed and its target rewritten.
  ASSERT_TRUE(writeAtomic(root_ + "/conf", in, 0644));
  EXPECT_TRUE(fs::is_symlink(root_ + "/conf"));
  EXPECT_EQ(slurp(base_ + "/outside/conf"), "new");
}

}  // namespace
}  // namespace corvane
