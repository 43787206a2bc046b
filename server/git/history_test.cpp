/*
 * Tests the history readers. gitUnquote and parseNumstat are checked with tables of inputs and
 * expected outputs. noWorktree is checked with a runner that must not be called and against real
 * work and bare repositories, and momentOf with fixed values and a range check. gitLog runs
 * against a fixture repository whose five commits cover modified, binary, renamed, deleted and
 * non-UTF-8 paths, a mailmap, a Chat trailer and an upstream. Every git call goes through
 * runnerIn, which plays the part of a store's runner for one folder.
 */
#include "git/history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "git/git_test_util.h"

namespace corvane {
namespace {

using namespace testing_git;
using nlohmann::ordered_json;

// A runner like a store's: git in one folder.
GitRunner runnerIn(const fs::path& dir) {
  // The folder is captured by value, so the runner stays usable after the caller's path is gone.
  // Each run gets "-C dir" in front of its arguments and no extra environment.
  return [dir](const Args& args) {
    Args full{"-C", dir.string()};
    full.insert(full.end(), args.begin(), args.end());
    return gitEnv({}, full);
  };
}

void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  // Binary mode writes bytes such as NUL unchanged, which makes git treat bin.dat as binary.
  std::ofstream(p, std::ios::binary) << bytes;
}

ordered_json parsed(const std::string& text) {
  // With exceptions off, malformed text yields a discarded value instead of throwing, and the
  // failing text is printed.
  auto j = ordered_json::parse(text, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << text;
  return j;
}

TEST(GitUnquote, Table) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"\"a b\"", "a b"},
      {"\"na\\303\\257ve.txt\"", "na\xc3\xafve.txt"},
      {"\"tab\\there\"", "tab\there"},
      {"\"q\\\"uote\\\\back\"", "q\"uote\\back"},
      {"\"\\a\\b\\f\\n\\r\\v\"", "\a\b\f\n\r\v"},
      {"\"\\377\\000x\"", std::string("\xff\0x", 3)},
      {"\"\"", ""},
      {"\"", "\""},                          // one byte: not quoted
      {"\"bad\\q\"", "\"bad\\q\""},          // unknown escape: unchanged
      {"\"short\\30\"", "\"short\\30\""},    // octal needs three digits
      {"\"big\\400\"", "\"big\\400\""},      // more than one byte
      {"\"dangling\\\"", "\"dangling\\\""},  // escape at the very end
      {"\"a\"b\"", "\"a\"b\""},              // a bare quote inside
      {"\"only start", "\"only start"},
  };
  // The escape rules are traced here. \303 gives 3·64+0·8+3=195 (0xC3) and \257 gives 175 (0xAF),
  // the UTF-8 bytes of "ï". \400 is rejected because its first digit is above 3.
  for (const auto& c : cases) EXPECT_EQ(gitUnquote(c.in), c.want) << c.in;
}

TEST(ParseNumstat, Table) {
  using M = std::map<std::string, LineCounts>;
  struct Case {
    std::string in;
    M want;
  } cases[] = {
      {"1\t2\ta.txt\n", M{{"a.txt", {1, 2}}}},
      {"-\t-\timg.png\n", M{{"img.png", {std::nullopt, std::nullopt}}}},
      {"3\t0\tsrc/{a => b}/c.txt\n", M{{"src/b/c.txt", {3, 0}}}},
      {"3\t0\tsrc/{a => }/c.txt\n", M{{"src/c.txt", {3, 0}}}},
      {"0\t0\t{ => x}/y.txt\n", M{{"x/y.txt", {0, 0}}}},
      {"0\t0\told.txt => new.txt\n", M{{"new.txt", {0, 0}}}},
      {"0\t0\t{a => b}/{c => d}.txt\n", M{{"b/d.txt", {0, 0}}}},
      {"0\t0\t{keep}/{a => b}\n", M{{"{keep}/b", {0, 0}}}},
      {"x\t7\tweird\n", M{{"weird", {0, 7}}}},
      {"1\t1\t\"na\\303\\257ve\"\n", M{{"\"na\\303\\257ve\"", {1, 1}}}},  // quoting stays
      {"1\t1\ttab\tin name\n", M{{"tab\tin name", {1, 1}}}},
      {"1\t1\ta\n5\t6\ta\n", M{{"a", {5, 6}}}},  // a later line wins
      {"garbage\n1\t2\n\n", M{}},
  };
  // Braces without "=>" stay, so "{keep}/{a => b}" gives "{keep}/b". An empty new side leaves
  // "src//c.txt", which is squeezed to "src/c.txt". Tabs after the second one stay in the path.
  for (const auto& c : cases) EXPECT_EQ(parseNumstat(c.in), c.want) << c.in;
}

TEST(NoWorktree, BranchRefNeedsNoGit) {
  // This runner fails the test if it is ever called, which proves that a refs/heads/ ref is
  // answered without git.
  GitRunner never = [](const Args&) -> Result<std::string> {
    ADD_FAILURE() << "git ran";
    return "";
  };
  RefBranch r = noWorktree(never, "refs/heads/draft");
  EXPECT_EQ(r.branch, "draft");
  EXPECT_TRUE(r.noWorktree);
}

TEST(NoWorktree, AsksGitWhetherBare) {
  TempDir tmp;
  fs::path work = makeRepo(tmp.path() / "work");
  git(tmp.path(), {"clone", "-q", "--bare", work.string(), (tmp.path() / "bare.git").string()});
  RefBranch w = noWorktree(runnerIn(work), "HEAD");
  EXPECT_EQ(w.branch, "HEAD");
  EXPECT_FALSE(w.noWorktree);
  // "main" lacks the refs/heads/ prefix, so git is asked, and the bare clone answers "true".
  RefBranch b = noWorktree(runnerIn(tmp.path() / "bare.git"), "main");
  EXPECT_EQ(b.branch, "main");
  EXPECT_TRUE(b.noWorktree);
  // Git fails in a folder that does not exist, and the failure counts as not bare.
  EXPECT_FALSE(noWorktree(runnerIn(tmp.path() / "nothing"), "HEAD").noWorktree);
}

TEST(MomentOf, FixedPointsAndRange) {
  auto secs = [](std::string_view b) {
    return std::chrono::duration_cast<std::chrono::seconds>(momentOf(b).time_since_epoch()).count();
  };
  // These fixed values pin the derivation: SHA-256 bytes 8 to 11 read big-endian, taken modulo
  // 700000000 and added to 1000000000 seconds. Any change to that derivation changes them.
  EXPECT_EQ(secs("abc"), 1394795486);
  EXPECT_EQ(secs(""), 1500203464);
  for (int i = 0; i < 200; i++) {
    int64_t s = secs(std::to_string(i));
    EXPECT_GE(s, 1000000000);
    // 1000000000 + 699999999 is the largest value the modulo allows.
    EXPECT_LE(s, 1699999999);
  }
}

// A repository whose history covers every kind of change the log reports, with an upstream
// that has the first two commits only.
class GitLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = tmp_.path() / "repo";
    makeRepo(repo_);  // "first": a.txt
    // Quoting on makes git print the non-ASCII rename in octal escapes, so the log has to unquote
    // it.
    git(repo_, {"config", "core.quotePath", "true"});
    // The mailmap maps the committer's address, and the log's author fields are expected to show
    // the mapped name and email.
    writeFile(repo_ / ".mailmap", "Mapped Name <mapped@example.com> <test@example.com>\n");
    writeFile(repo_ / "docs/a.md", "one\ntwo\n");
    writeFile(repo_ / "bin.dat", std::string("\0\1\2binary", 9));
    writeFile(repo_ / "old name.txt", "moved\n");
    git(repo_, {"add", "."});
    git(repo_, {"commit", "-q", "-m", "add docs <b> & data"});

    writeFile(repo_ / "docs/a.md", "one\nTWO\nthree\n");
    writeFile(repo_ / "bin.dat", std::string("\0\3\4binary", 9));
    git(repo_, {"mv", "old name.txt", "na\xc3\xafve file.txt"});
    // The body ends with a Chat trailer, which the log reports under "chat" and cuts from "body".
    git(repo_, {"commit", "-q", "-a", "-m", "edit docs\n\nWhy it changed.\n\nChat: 42"});

    fs::path up = tmp_.path() / "up.git";
    git(tmp_.path(), {"init", "-q", "--bare", up.string()});
    git(repo_, {"remote", "add", "origin", up.string()});
    // The upstream is pushed after "edit docs", so origin/main holds the first three commits and
    // only the two later ones are ahead.
    git(repo_, {"push", "-q", "-u", "origin", "main"});

    git(repo_, {"rm", "-q", "bin.dat"});
    git(repo_, {"commit", "-q", "-m", "drop data"});
    // 0xFF alone is not valid UTF-8, so this name tests the JSON repair.
    writeFile(repo_ / "\xff.txt", "not utf-8 name\n");
    git(repo_, {"add", "\xff.txt"});
    git(repo_, {"commit", "-q", "-m", "odd name"});
  }

  ordered_json log(const std::string& ref, const std::string& path) {
    return parsed(gitLog(runnerIn(repo_), ref, path));
  }

  TempDir tmp_;
  fs::path repo_;
};

const ordered_json* fileIn(const ordered_json& commit, const std::string& path) {
  for (const auto& f : commit["files"])
    if (f["file"] == path) return &f;
  return nullptr;
}

TEST_F(GitLogTest, WholePlace) {
  // An empty path means the whole place.
  std::string text = gitLog(runnerIn(repo_), "HEAD", "");
  // Markup characters never appear raw in the answer.
  EXPECT_EQ(text.find('<'), std::string::npos);
  EXPECT_NE(text.find("\\u003cb\\u003e \\u0026"), std::string::npos);
  ordered_json all = parsed(text);
  ASSERT_EQ(all.size(), 5u);
  std::vector<std::string> subjects;
  for (const auto& c : all) subjects.push_back(c["subject"]);
  EXPECT_EQ(subjects, (std::vector<std::string>{"odd name", "drop data", "edit docs",
                                                "add docs <b> & data", "first"}));

  const ordered_json& edit = all[2];
  std::vector<std::string> keys;
  for (auto it = edit.begin(); it != edit.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"hash", "date", "author", "email", "decoration",
                                            "subject", "chat", "body", "files"}));
  // rev-parse prints forty hex digits and a line feed; HEAD~2 is "edit docs", because the log is
  // newest first.
  EXPECT_EQ(edit["hash"], git(repo_, {"rev-parse", "HEAD~2"}).substr(0, 40));
  EXPECT_EQ(edit["author"], "Mapped Name");
  EXPECT_EQ(edit["email"], "mapped@example.com");
  EXPECT_EQ(edit["chat"], "42");
  EXPECT_EQ(edit["body"], "Why it changed.");
  EXPECT_EQ(edit["decoration"], "origin/main");
  std::string date = edit["date"];
  // Strict ISO 8601 from the log format is 25 characters with a T at index 10.
  ASSERT_EQ(date.size(), 25u) << date;  // 2026-01-02T03:04:05+00:00
  EXPECT_EQ(date[10], 'T');

  // Commits after the upstream are ahead; the others carry no "ahead" key at all.
  EXPECT_EQ(all[0]["ahead"], true);
  EXPECT_EQ(all[1]["ahead"], true);
  EXPECT_FALSE(edit.contains("ahead"));
  EXPECT_FALSE(all[3].contains("chat"));
  EXPECT_EQ(all[0]["decoration"], "HEAD -> main");

  // Modified text with counts, a binary change without, a rename as deletion plus addition
  // with the non-ASCII name unquoted.
  ASSERT_EQ(edit["files"].size(), 4u) << edit["files"].dump();
  EXPECT_EQ(*fileIn(edit, "docs/a.md"),
            parsed(R"({"file":"docs/a.md","code":"M","add":2,"del":1})"));
  EXPECT_EQ(*fileIn(edit, "bin.dat"), parsed(R"({"file":"bin.dat","code":"M","add":null,)"
                                             R"("del":null})"));
  ASSERT_NE(fileIn(edit, "old name.txt"), nullptr);
  EXPECT_EQ((*fileIn(edit, "old name.txt"))["code"], "D");
  ASSERT_NE(fileIn(edit, "na\xc3\xafve file.txt"), nullptr);
  EXPECT_EQ((*fileIn(edit, "na\xc3\xafve file.txt"))["code"], "A");
  EXPECT_EQ((*fileIn(edit, "na\xc3\xafve file.txt"))["add"], 1);
  // "drop data" removed bin.dat.
  EXPECT_EQ((*fileIn(all[1], "bin.dat"))["code"], "D");

  // A name that is not UTF-8 is repaired rather than failing the whole history.
  ASSERT_EQ(all[0]["files"].size(), 1u);
  // The invalid byte comes back as U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(all[0]["files"][0]["file"], "\xef\xbf\xbd.txt");
}

TEST_F(GitLogTest, PathHistoryListsEveryFileOfItsCommits) {
  ordered_json docs = log("HEAD", "docs/a.md");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0]["subject"], "edit docs");
  // The log lists full diffs, so a path's commits still report all four changed files.
  EXPECT_EQ(docs[0]["files"].size(), 4u);
  EXPECT_EQ(docs[1]["subject"], "add docs <b> & data");
  EXPECT_EQ(docs[1]["files"].size(), 4u);  // .mailmap, bin.dat, docs/a.md, old name.txt

  EXPECT_EQ(log("HEAD", "docs").size(), 2u);
  // a.txt was changed only by "first".
  EXPECT_EQ(log("main", "a.txt").size(), 1u);
  // Paths are literal: a wildcard matches nothing.
  EXPECT_EQ(log("HEAD", "docs/*.md"), ordered_json::array());
}

TEST_F(GitLogTest, RefsThatNameNoHistory) {
  fs::path out = tmp_.path() / "leaked";
  // Empty refs and refs starting with "-" are refused before git runs. "nope" and "HEAD^{tree}x"
  // reach git and make it fail, which also gives "[]".
  for (const std::string& ref : std::vector<std::string>{
           "", "nope", "-n1", "--output=" + out.string(), "--all", "HEAD^{tree}x"})
    EXPECT_EQ(gitLog(runnerIn(repo_), ref, ""), "[]") << ref;
  // No file was written, so "--output=..." never reached git as an option.
  EXPECT_FALSE(fs::exists(out));
  // A path without history answers the same.
  EXPECT_EQ(gitLog(runnerIn(repo_), "HEAD", "no/such/path"), "[]");
}

TEST(GitLog, EmptyRepositoryAndNoUpstream) {
  TempDir tmp;
  fs::create_directories(tmp.path() / "empty");
  git(tmp.path() / "empty", {"init", "-q"});
  // HEAD has no commit yet, so git log fails.
  EXPECT_EQ(gitLog(runnerIn(tmp.path() / "empty"), "HEAD", ""), "[]");

  fs::path repo = makeRepo(tmp.path() / "solo");
  ordered_json all = parsed(gitLog(runnerIn(repo), "HEAD", ""));
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0].contains("ahead"));
  EXPECT_EQ(all[0]["body"], "");
  // A repository without a remote marks nothing ahead, and the one-line a.txt shows as added with
  // 1 and 0.
  EXPECT_EQ(all[0]["files"], parsed(R"([{"file":"a.txt","code":"A","add":1,"del":0}])"));
}

}  // namespace
}  // namespace corvane
