/*
 * Tests the audit log against a file in a temporary folder. It covers record layout and field
 * overwriting, the off switch and an unopenable path, the trim that follows an append past
 * kAuditLimit, and trimEvents on files it must leave alone.
 */
#include "live/audit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/strings.h"
#include "git/git_test_util.h"

namespace corvane {
namespace {

using testing_git::TempDir;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class AuditTest : public ::testing::Test {
 protected:
  // Each test writes to its own temporary file; TearDown turns the log off so later tests write
  // nothing.
  void SetUp() override { setAuditLogPath(path_); }
  void TearDown() override { setAuditLogPath(""); }
  TempDir dir_;
  std::string path_ = (dir_.path() / "audit.log").string();
};

TEST_F(AuditTest, OneLinePerRecordAndFieldsMayOverwrite) {
  event("repo.commit", "ann", nlohmann::json{{"repo", "notes"}});
  // The second record overwrites "user" through its fields. The line feed inside "note" is escaped
  // in the JSON text, so each record still fills exactly one line.
  event("repo.commit", "ann", nlohmann::json{{"user", "bot"}, {"note", "a\nb"}});
  std::string text = slurp(path_);
  auto lines = split(std::string(trim(text)), '\n');
  ASSERT_EQ(lines.size(), 2u);
  auto first = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(first["kind"], "repo.commit");
  EXPECT_EQ(first["user"], "ann");
  EXPECT_EQ(first["repo"], "notes");
  EXPECT_GT(first["ts"].get<int64_t>(), 1600000000);
  EXPECT_EQ(nlohmann::json::parse(lines[1])["user"], "bot");
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(AuditTest, NoPathNoFile) {
  setAuditLogPath("");
  event("repo.commit", "ann", nlohmann::json::object());
  EXPECT_FALSE(std::filesystem::exists(path_));
  setAuditLogPath((dir_.path() / "missing" / "audit.log").string());
  event("repo.commit", "ann", nlohmann::json::object());  // cannot open: the record is lost
}

TEST_F(AuditTest, PastTheLimitTheLogKeepsItsNewestHalfFromALineStart) {
  {
    std::ofstream out(path_, std::ios::binary);
    std::string line(99, 'x');
    // Writes lines of 90 to 98 x's until the file holds more than kAuditLimit bytes, so the next
    // event sees the size over the limit and trims.
    for (size_t written = 0, i = 0; written <= kAuditLimit; i++) {
      std::string_view l = std::string_view(line).substr(0, 90 + i % 9);  // uneven lines
      out << l << '\n';
      written += l.size() + 1;
    }
  }
  event("repo.commit", "ann", nlohmann::json{{"repo", "last"}});
  std::string text = slurp(path_);
  EXPECT_LE(text.size(), kAuditLimit / 2);
  // The cut drops at most one partial line of under 100 bytes from the kept half. The new record
  // was appended before the trim, so the result stays within 200 bytes of half.
  EXPECT_GT(text.size(), kAuditLimit / 2 - 200);
  EXPECT_EQ(text.substr(0, 90), std::string(90, 'x'));
  EXPECT_NE(text.find(R"("repo":"last")"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  // Every line is whole: the cut came right after a line break.
  for (const auto& line : split(std::string(trim(text)), '\n'))
    if (line[0] == 'x') {
      ASSERT_GE(line.size(), 90u);
    }
}

TEST_F(AuditTest, TrimLeavesFilesItCannotCutCleanly) {
  struct Case {
    std::string text;
    std::string kept;
  } cases[] = {
      {"short\n", "short\n"},                        // not above half the limit
      {std::string(60, 'y'), std::string(60, 'y')},  // no line break in the tail
      {"aaaa\nbbbbbbbbbbbbbbbb\ncc\n", "cc\n"},      // cut after the first break in the tail
  };
  for (const auto& c : cases) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << c.text;
    trimEvents(path_, 16);
    EXPECT_EQ(slurp(path_), c.kept) << c.text;
  }
}

}  // namespace
}  // namespace corvane
