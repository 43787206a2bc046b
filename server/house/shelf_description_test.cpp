/*
 * Tests the shelf description against a throwaway HOME. The Shelf fixture makes a fresh temporary
 * directory, points HOME at it and installs an embedded client file set that holds only prompt.md;
 * TearDown restores HOME and an empty set. Listener supplies a real loopback port that answered
 * can reach, and closing one yields a port that refuses. The cases cover the instruction text,
 * probe outcomes, writing and cleanup, leaving another live server alone, replacing a dead record
 * and a folder that cannot be made.
 */
#include "house/shelf_description.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/client_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A missing file reads as "", which the tests use to compare contents without checking existence
// first.
std::string readFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Creates the parent folders, so files can be planted under folder_ before describeShelf has made
// it.
void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A socket listening on a free loopback port, closed with the object.
class Listener {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname then reports. No call's
  // result is checked.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    // sin_port is in network byte order, hence ntohs.
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(); }
  // Resetting fd_ to -1 makes a second close, such as the destructor after an explicit close, do
  // nothing.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Has the same form as the base address that describeShelf is given.
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Holds three backticked "plim" words, one of them inside double backticks, and one bare "plim"
// that must stay unchanged.
const char kPrompt[] = "Use `plim` to read: `plim notes.md`. Say plim aloud; ``plim`` too.\n";
// Subtracting one drops the terminating NUL from the embedded file's length.
const EmbeddedFile kFiles[] = {
    {"prompt.md", reinterpret_cast<const unsigned char*>(kPrompt), sizeof kPrompt - 1}};

class Shelf : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the string's own buffer must be writable.
    std::string t = (fs::temp_directory_path() / "corvane-shelf-XXXXXX").string();
    home_ = ::mkdtemp(t.data());
    const char* h = std::getenv("HOME");
    // An unset HOME is remembered as "" and restored as an empty value.
    oldHome_ = h ? h : "";
    ::setenv("HOME", home_.c_str(), 1);
    folder_ = home_ / "Corvane";
    setClient(embeddedClientFiles(kFiles, 1));
  }
  void TearDown() override {
    ::setenv("HOME", oldHome_.c_str(), 1);
    setClient(embeddedClientFiles(nullptr, 0));
    fs::remove_all(home_);
  }
  fs::path home_, folder_;
  std::string oldHome_;
};

TEST(AgentInstructions, OnlyBacktickedPlimBecomesTheLauncher) {
  EXPECT_EQ(agentInstructions(kPrompt, "\"/opt/c v/corvane\" plim"),
            "Each folder here is an account, `@<its name>`, and the folders inside it are its "
            "places.\n\nUse `\"/opt/c v/corvane\" plim` to read: `\"/opt/c v/corvane\" plim "
            "notes.md`. Say plim aloud; ``\"/opt/c v/corvane\" plim`` too.\n");
  // An empty prompt still gives the paragraph and the empty line.
  EXPECT_EQ(agentInstructions("", "x plim"),
            "Each folder here is an account, `@<its name>`, and the folders inside it are its "
            "places.\n\n");
}

TEST_F(Shelf, AnsweredOnlyForALiveServer) {
  Listener live;
  // Closed at once, so its address names a port that refuses connections.
  Listener dead;
  std::string deadAddress = dead.address();
  dead.close();
  // The text is trimmed and any path after the host is ignored, so the padded and path-bearing
  // forms still count as live.
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"not a url", false},
      {"http://", false},
      {"ftp://127.0.0.1:1/", false},
      {deadAddress, false},
      {"  " + live.address() + "\n", true},
      {live.address() + "/some/path", true},
  };
  fs::path file = folder_ / ".machine";
  // No file reads as empty text, which is no URL.
  EXPECT_FALSE(answered(file.string()));  // missing
  for (const auto& [text, want] : cases) {
    writeFile(file, text);
    EXPECT_EQ(answered(file.string()), want) << text;
  }
}

TEST_F(Shelf, WritesBothFilesAndRemovesOldOnes) {
  for (const char* old : {"plim", "plim.cmd", "AGENTS.md"}) writeFile(folder_ / old, "old");
  // An unrelated file must survive, since only the three named old files are removed.
  writeFile(folder_ / "keep.txt", "mine");
  // With no ".machine" the record is empty, differs from the address and does not answer, so both
  // files are written.
  describeShelf("http://127.0.0.1:7333");
  EXPECT_EQ(readFile(folder_ / ".machine"), "http://127.0.0.1:7333\n");
  std::string text = readFile(folder_ / "CLAUDE.md");
  EXPECT_EQ(text.rfind("Each folder here is an account", 0), 0u) << text;
  EXPECT_NE(text.find("\" plim notes.md`"), std::string::npos) << text;
  EXPECT_NE(text.find("Say plim aloud"), std::string::npos) << text;
  for (const char* old : {"plim", "plim.cmd", "AGENTS.md"}) EXPECT_FALSE(fs::exists(folder_ / old));
  EXPECT_EQ(readFile(folder_ / "keep.txt"), "mine");
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / "CLAUDE.md").c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Shelf, AnotherLiveServerIsLeftAlone) {
  Listener other;
  writeFile(folder_ / ".machine", other.address() + "\n");
  writeFile(folder_ / "CLAUDE.md", "theirs");
  writeFile(folder_ / "AGENTS.md", "theirs too");
  // Port 1 differs from the recorded address, which answers, so describeShelf returns before
  // touching any file.
  describeShelf("http://127.0.0.1:1");
  EXPECT_EQ(readFile(folder_ / ".machine"), other.address() + "\n");
  EXPECT_EQ(readFile(folder_ / "CLAUDE.md"), "theirs");
  EXPECT_TRUE(fs::exists(folder_ / "AGENTS.md"));
}

TEST_F(Shelf, ADeadServerIsReplacedAndOurOwnRecordRefreshed) {
  Listener dead;
  std::string deadAddress = dead.address();
  dead.close();
  writeFile(folder_ / ".machine", deadAddress + "\n");
  writeFile(folder_ / "CLAUDE.md", "stale");
  Listener self;
  // The recorded address is dead, so the record is replaced with self's address even though it
  // differs.
  describeShelf(self.address());
  EXPECT_EQ(readFile(folder_ / ".machine"), self.address() + "\n");
  EXPECT_NE(readFile(folder_ / "CLAUDE.md"), "stale");

  // A restart on the same port finds itself recorded and live: the instructions are renewed.
  writeFile(folder_ / "CLAUDE.md", "stale");
  // Now the record equals the address, so no probe is made and CLAUDE.md is written again.
  describeShelf(self.address());
  EXPECT_NE(readFile(folder_ / "CLAUDE.md"), "stale");
}

TEST_F(Shelf, AHomeFolderThatCannotBeMadeIsNoFailure) {
  // A plain file at the folder's path makes makeDirs fail and every read and write under it fail
  // too; describeShelf must neither throw nor touch the file.
  writeFile(folder_, "a file where the folder should be");
  describeShelf("http://127.0.0.1:7333");
  EXPECT_EQ(readFile(folder_), "a file where the folder should be");
}

}  // namespace
}  // namespace corvane
