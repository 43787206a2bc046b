/*
 * Tests the planning of requests from words, message path padding, path escaping, status texts and
 * how the machine address is found. plan() fixes the start time and hands out counter ids "id1",
 * "id2", …, so paths and bodies can be compared byte for byte. The MachineAddress fixture points
 * HOME at a fresh temporary directory and puts HOME and CORVANE_PORT back afterwards.
 */
#include "cli/plim.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/plim_words.h"

namespace corvane::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Already 13 digits long, so message paths show it without padding.
constexpr int64_t kStart = 1712345678901;

std::vector<PlimRequest> plan(std::vector<std::string> words) {
  int n = 0;
  // The counter restarts for each plan() call, so every test sees ids from id1.
  auto got = plimRequests(words, kStart, [&] { return "id" + std::to_string(++n); });
  // A failure is reported with its message; the empty vector it returns then makes the size
  // assertions fail.
  EXPECT_TRUE(got.has_value()) << got.error().message;
  return got ? *got : std::vector<PlimRequest>{};
}

TEST(PlimRequests, PlainRequests) {
  struct Case {
    std::vector<std::string> words;
    // base and body default to "", so most cases give only the words, the method and the path.
    std::string method, path, base = "", body = "";
    bool watch = false;
  };
  const Case cases[] = {
      {{}, "GET", ""},
      {{"."}, "GET", ""},
      {{"/", "ignored", "words"}, "GET", ""},
      {{"notes.md"}, "GET", "notes.md"},
      {{"Notes/"}, "GET", "Notes/"},
      {{"get", "notes.md"}, "GET", "notes.md"},
      {{"GeT", "notes.md"}, "GET", "notes.md"},
      {{"put", "notes.md", "hello", "world"}, "PUT", "notes.md", "", "hello world"},
      {{"put", "notes.md", "-"}, "PUT", "notes.md", "", "-"},
      {{"put", "empty.txt"}, "PUT", "empty.txt", "", ""},
      {{"move", "a.txt", "b/c.txt"}, "MOVE", "a.txt", "", "b/c.txt"},
      {{"delete", "a.txt"}, "DELETE", "a.txt"},
      {{"head", "a.txt"}, "HEAD", "a.txt"},
      {{"post", "x", "a", "b"}, "POST", "x", "", "a b"},
      // Command words without their arguments are paths, kept as written.
      {{"delete"}, "GET", "delete"},
      {{"Edit", "a.txt", "abc"}, "GET", "Edit"},
      {{"edit", "a.txt", "abc123", "new", "text"}, "PUT", "a.txt", "abc123", "new text"},
      {{"WATCH", "more"}, "GET", "", "", "", true},
  };
  for (const Case& c : cases) {
    std::string shown;
    // A readable label such as "[put][notes.md][-]" names the failing case; an empty word still
    // shows as "[]".
    for (const auto& w : c.words) shown += "[" + w + "]";
    auto got = plan(c.words);
    ASSERT_EQ(got.size(), 1u) << shown;
    EXPECT_EQ(got[0].method, c.method) << shown;
    EXPECT_EQ(got[0].path, c.path) << shown;
    EXPECT_EQ(got[0].base, c.base) << shown;
    EXPECT_EQ(got[0].body, c.body) << shown;
    EXPECT_EQ(got[0].watch, c.watch) << shown;
  }
}

// The usage line uses the lower-cased command word: "SAY" gives "plim say ...". "Chat" alone fails
// because chat needs at least one word of text.
TEST(PlimRequests, TooFewWordsGiveTheUsageLine) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"say", "chat"}, "plim say ..."},
      {{"SAY"}, "plim say ..."},
      {{"name", "chat"}, "plim name ..."},
      {{"Chat"}, "plim chat ..."},
  };
  for (const auto& [words, usage] : cases) {
    auto got = plimRequests(words, kStart, [] { return "x"; });
    ASSERT_FALSE(got.has_value()) << usage;
    EXPECT_EQ(got.error().message, usage);
  }
}

TEST(PlimRequests, ChatWrites) {
  // Words from the third on are joined with single spaces into the name "Weekly plan".
  auto name = plan({"name", "c1", "Weekly", "plan"});
  ASSERT_EQ(name.size(), 1u);
  EXPECT_EQ(name[0].method, "PUT");
  EXPECT_EQ(name[0].path, ".plim/chats/c1/chat.json");
  EXPECT_EQ(json::parse(name[0].body), json({{"name", "Weekly plan"}}));

  auto say = plan({"say", "c1", "all done"});
  ASSERT_EQ(say.size(), 1u);
  // With only three words, nothing is taken as an address, and the id comes from the first counter
  // call.
  EXPECT_EQ(say[0].path, ".plim/chats/c1/1712345678901-id1.json");
  EXPECT_EQ(say[0].body,
            R"({"id":"id1","author":"","role":"assistant","text":"all done","ts":1712345678901})");

  // With four or more words, the third word becomes "at" and the rest is the text.
  auto pointed = plan({"say", "c1", "index.html/body[0]", "look", "here"});
  ASSERT_EQ(pointed.size(), 1u);
  json m = json::parse(pointed[0].body);
  EXPECT_EQ(m["at"], "index.html/body[0]");
  EXPECT_EQ(m["text"], "look here");

  auto chat = plan({"chat", "why", "is", "it", "slow?"});
  ASSERT_EQ(chat.size(), 2u);
  // chat uses two ids: id1 names the chat folder and id2 the message.
  EXPECT_EQ(chat[0].path, ".plim/chats/id1/chat.json");
  EXPECT_EQ(chat[0].body, R"({"created":1712345678901,"state":"open"})");
  EXPECT_EQ(chat[1].path, ".plim/chats/id1/1712345678901-id2.json");
  json first = json::parse(chat[1].body);
  EXPECT_EQ(first["role"], "user");
  EXPECT_EQ(first["text"], "why is it slow?");
  EXPECT_EQ(first["ts"], kStart);
  EXPECT_FALSE(first.contains("at"));
}

TEST(PlimRequests, MessageTimesArePaddedToThirteenDigits) {
  // 42 is zero-padded to 13 digits.
  EXPECT_EQ(messagePath("c", 42, "m"), ".plim/chats/c/0000000000042-m.json");
}

TEST(EscapePath, EachSegmentAddressesExactlyItsFile) {
  // "%", "#", "?", blanks and control bytes are escaped, while "/", brackets, "@" and the other
  // listed punctuation stay; bytes outside ASCII are escaped one by one in upper-case hex.
  const std::pair<std::string, std::string> cases[] = {
      {"notes#old.md", "notes%23old.md"},
      {"draft?.md", "draft%3F.md"},
      {"my notes.md", "my%20notes.md"},
      {"100%.txt", "100%25.txt"},
      {"Notes/sub dir/", "Notes/sub%20dir/"},
      {"index.html/html[0]/body[1]/p[2]", "index.html/html[0]/body[1]/p[2]"},
      {".plim/chats/c1/chat.json", ".plim/chats/c1/chat.json"},
      {"@me/place", "@me/place"},
      {"caf\xc3\xa9.md", "caf%C3%A9.md"},
      {"tab\tline\n", "tab%09line%0A"},
      {"a\\b\"c<d>", "a%5Cb%22c%3Cd%3E"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(escapePath(in), out) << in;
}

TEST(StatusText, CodeAndReason) {
  EXPECT_EQ(statusText(404), "404 Not Found");
  EXPECT_EQ(statusText(409), "409 Conflict");
  EXPECT_EQ(statusText(599), "599");
}

class MachineAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "corvane-cli-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer in place and returns it, giving a directory no
    // other run shares.
    home_ = ::mkdtemp(t.data());
    const char* h = std::getenv("HOME");
    oldHome_ = h ? h : "";
    const char* p = std::getenv("CORVANE_PORT");
    // An optional tells an unset CORVANE_PORT from an empty one, so TearDown restores exactly what
    // was there.
    oldPort_ = p ? std::optional<std::string>(p) : std::nullopt;
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", oldHome_.c_str(), 1);
    if (oldPort_) {
      ::setenv("CORVANE_PORT", oldPort_->c_str(), 1);
    } else {
      ::unsetenv("CORVANE_PORT");
    }
    // Also removes the Corvane/.machine file that writeMachine created.
    fs::remove_all(home_);
  }
  void writeMachine(const std::string& text) {
    fs::create_directories(home_ / "Corvane");
    std::ofstream(home_ / "Corvane" / ".machine") << text;
  }
  fs::path home_;
  std::string oldHome_;
  std::optional<std::string> oldPort_;
};

TEST_F(MachineAddress, FileThenPortThenDefault) {
  ::unsetenv("CORVANE_PORT");
  EXPECT_EQ(machineAddress(), "http://127.0.0.1:7333");
  ::setenv("CORVANE_PORT", "", 1);
  EXPECT_EQ(machineAddress(), "http://127.0.0.1:7333");
  ::setenv("CORVANE_PORT", "9001", 1);
  EXPECT_EQ(machineAddress(), "http://127.0.0.1:9001");
  // A file with only white space does not hide the port; real content after it wins over
  // CORVANE_PORT.
  writeMachine(" \n\t\n");
  EXPECT_EQ(machineAddress(), "http://127.0.0.1:9001");
  writeMachine("  http://127.0.0.1:4242\n");
  EXPECT_EQ(machineAddress(), "http://127.0.0.1:4242");
}

}  // namespace
}  // namespace corvane::cli
