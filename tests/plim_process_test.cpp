// The plim command as agents run it: the real corvane binary started as "corvane plim ..." (or
// through a link named plim) inside a place folder, against a real machine server, a server
// that misbehaves, and no server at all. Also the home folder's description files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <thread>

#include "support/child.h"
#include "support/files.h"
#include "support/raw_http.h"

// The process's own environment, which run() copies before applying its overrides.
extern char** environ;

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Result of run(): the exit status, -1 when the spawn failed or -2 when the child did not exit
// normally (for example when killed by a signal), plus the captured stdout and stderr.
struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs a program to its end in folder `cwd` with `input` on standard input, this process's
// environment plus `env` (entries "NAME=" with nothing after remove the variable).
Ran run(const std::vector<std::string>& argv, const fs::path& cwd, const std::string& input,
        const std::vector<std::string>& env) {
  // A scratch folder, made unique by pid and a random number, holds the input file and the
  // captured output.
  fs::path tmp = fs::temp_directory_path() /
                 ("plim-run-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  fs::create_directories(tmp);
  writeFile(tmp / "in", input);
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; e++) {
    std::string kv = *e;
    vars[kv.substr(0, kv.find('='))] = kv;
  }
  // Variables are keyed by name, so a later entry replaces an earlier one. "PLIM_AT=" is 8
  // characters, one more than its name, so it erases the variable.
  for (const auto& kv : env) {
    std::string name = kv.substr(0, kv.find('='));
    if (kv.size() == name.size() + 1) {
      vars.erase(name);
    } else {
      vars[name] = kv;
    }
  }
  std::vector<std::string> envs;
  for (auto& [k, v] : vars) envs.push_back(v);
  // The char* arrays point into envs and argvCopy, which stay alive until the spawn returns; argv
  // is copied because the data of a const string is not writable.
  std::vector<char*> envp, args;
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& s : argvCopy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // stdin reads the input file, stdout and stderr go to files that are read back after the child
  // exits, and the child starts in cwd.
  posix_spawn_file_actions_addopen(&fa, 0, (tmp / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, (tmp / "out").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, (tmp / "err").c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  pid_t pid = -1;
  Ran r;
  // args[0] is used as a path, not looked up in PATH; if the spawn fails, the status stays -1.
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) == 0) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -2;
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = readFile(tmp / "out");
  r.err = readFile(tmp / "err");
  fs::remove_all(tmp);
  return r;
}

// Labels a case in failure messages, bracketing each word so empty words and spaces show, as in
// "plim [put] [a b]".
std::string shown(const std::vector<std::string>& words) {
  std::string s = "plim";
  for (const auto& w : words) s += " [" + w + "]";
  return s;
}

// A one-connection-at-a-time HTTP peer that answers every request with the same bytes and
// then closes: for answers a real server never gives (a refused open call, a cut body).
class CannedServer {
 public:
  // Binds to loopback on a port the system picks (port 0 in the zeroed address) and reads the
  // chosen port back with getsockname.
  explicit CannedServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Serves connections one after another: reads until the end of the headers or until the peer
    // stops, ignores any body, writes the canned reply and closes.
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string got;
        char buf[4096];
        while (got.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          got.append(buf, size_t(n));
        }
        (void)!::write(c, reply_.data(), reply_.size());
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
      }
    });
  }
  // Shutting down the listening socket makes the blocked accept fail, so the thread returns and
  // join completes.
  ~CannedServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// An address on a port from freePort where nothing is started by these tests.
std::string deadAddress() { return "http://127.0.0.1:" + std::to_string(freePort()); }

class Plim : public ::testing::Test {
 protected:
  // The place holds names that mean something in URLs (#, ?, space, %), a folder Notes/ beside
  // files notes and notes.md, and a file named like the command word "delete".
  void SetUp() override {
    base_ = tempDir("corvane-plim");
    home_ = base_ / "home";
    folder_ = base_ / "place";
    fs::create_directories(home_);
    writeFile(folder_ / "notes.md", "# Notes\nfirst line\n");
    writeFile(folder_ / "Notes/a.txt", "in a folder\n");
    writeFile(folder_ / "notes#old.md", "old notes\n");
    writeFile(folder_ / "draft?.md", "draft\n");
    writeFile(folder_ / "my notes.md", "mine\n");
    writeFile(folder_ / "100%.txt", "full\n");
    writeFile(folder_ / "notes", "the file without an extension\n");
    writeFile(folder_ / "delete", "a file named delete\n");
    git("init -q -b main");
    git("add -A");
    git("commit -q -m first");
    cloud_ = std::make_unique<Child>(std::vector<std::string>{FAKE_CLOUD_BIN});
    auto cloudLine = cloud_->readLine();
    ASSERT_TRUE(cloudLine) << "fake cloud did not start";
    cloudAddress_ = *cloudLine;
    // The server writes its address to Corvane/.machine under HOME after it starts; setup waits
    // for that file so plim runs can find the server.
    server_ = startServer("0");
    ASSERT_TRUE(server_);
    ASSERT_TRUE(waitForMachine(address_)) << readFile(home_ / "Corvane/.machine");
  }

  void TearDown() override {
    server_.reset();
    cloud_.reset();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Returns null and records a failure when no address line appears; otherwise it overwrites
  // address_ with the new server's address.
  std::unique_ptr<Child> startServer(const std::string& port) {
    auto s = std::make_unique<Child>(
        std::vector<std::string>{CORVANE_BIN, "serve"},
        std::vector<std::string>{"CORVANE_PORT=" + port, "HOME=" + home_.string(),
                                 "CORVANE_CLOUD=" + cloudAddress_, "GIT_CONFIG_NOSYSTEM=1"});
    auto line = s->readLine();
    if (!line) {
      ADD_FAILURE() << "no address line; stderr: " << s->stderrText();
      return nullptr;
    }
    address_ = *line;
    return s;
  }

  // Waits until the home folder records `address` (written beside the server after it starts).
  bool waitForMachine(const std::string& address) {
    // Polls up to 100 times, 50 ms apart (about 5 s), until the address file names this server and
    // the description file exists.
    for (int i = 0; i < 100; i++) {
      if (readFile(home_ / "Corvane/.machine") == address + "\n" &&
          fs::exists(home_ / "Corvane/CLAUDE.md")) {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::string git(const std::string& args) {
    return sh("cd '" + folder_.string() + "' && HOME='" + home_.string() +
              "' GIT_CONFIG_NOSYSTEM=1 git -c user.name=T -c user.email=t@example.com " + args +
              " 2>/dev/null");
  }

  // Each run gets the test HOME, has PLIM_AT and PLIM_TOKEN removed, and a CORVANE_PORT from
  // freePort, so the server is found through .machine; the caller's env entries come later and
  // override these.
  Ran plim(const std::vector<std::string>& words, const std::string& input = "",
           std::vector<std::string> env = {}, fs::path cwd = {}) {
    std::vector<std::string> argv{CORVANE_BIN, "plim"};
    argv.insert(argv.end(), words.begin(), words.end());
    env.insert(env.begin(), {"HOME=" + home_.string(), "PLIM_AT=", "PLIM_TOKEN=",
                             "CORVANE_PORT=" + std::to_string(freePort())});
    return run(argv, cwd.empty() ? folder_ : cwd, input, env);
  }

  // The place's base address, as the open verb gives it.
  std::string placeBase() {
    // Takes the port from the address and opens the place folder; the body is the full base URL.
    int port = std::stoi(address_.substr(address_.rfind(':') + 1));
    auto r = request(port, "POST", "/open", "", folder_.string());
    EXPECT_EQ(r.status, 200) << r.body;
    return r.body;
  }

  fs::path chatsFolder() { return folder_ / ".git/chats"; }

  fs::path base_, home_, folder_;
  std::string cloudAddress_, address_;
  std::unique_ptr<Child> cloud_, server_;
};

TEST_F(Plim, ReadsFilesAndFolders) {
  struct Case {
    std::vector<std::string> words;
    std::string want;  // exact output, or a piece of a listing when `listing`
    bool listing = false;
  };
  // No words, ".", and "/" (words after it are ignored) list the place root; a path ending in "/"
  // lists that folder; a file path prints its bytes, with or without a leading "/" or a get verb
  // in either case.
  const Case cases[] = {
      {{}, "\"notes#old.md\"", true},
      {{"."}, "\"notes#old.md\"", true},
      {{"/", "ignored"}, "\"draft?.md\"", true},
      {{"Notes/"}, "\"a.txt\"", true},
      {{"notes.md"}, "# Notes\nfirst line\n"},
      {{"/notes.md"}, "# Notes\nfirst line\n"},
      {{"get", "notes.md"}, "# Notes\nfirst line\n"},
      {{"GET", "Notes/a.txt"}, "in a folder\n"},
      // Command words without what they need are paths like any other.
      {{"delete"}, "a file named delete\n"},
      // Names that mean something in a URL address exactly their files.
      {{"notes#old.md"}, "old notes\n"},
      {{"draft?.md"}, "draft\n"},
      {{"my notes.md"}, "mine\n"},
      {{"100%.txt"}, "full\n"},
  };
  for (const Case& c : cases) {
    Ran r = plim(c.words);
    EXPECT_EQ(r.status, 0) << shown(c.words) << r.err;
    EXPECT_EQ(r.err, "") << shown(c.words);
    // Listings are matched by a substring, file reads by their exact bytes.
    if (c.listing) {
      EXPECT_NE(r.out.find(c.want), std::string::npos) << shown(c.words) << r.out;
    } else {
      EXPECT_EQ(r.out, c.want) << shown(c.words);
    }
  }
}

TEST_F(Plim, ALinkNamedPlimIsTheCommand) {
  fs::create_symlink(CORVANE_BIN, base_ / "plim");
  // The link is started without a "plim" argument, so its name alone selects the command.
  Ran r = run({(base_ / "plim").string(), "notes.md"}, folder_, "",
              {"HOME=" + home_.string(), "PLIM_AT="});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "# Notes\nfirst line\n");
}

TEST_F(Plim, WritesMovesAndDeletes) {
  // "-" as the content reads stdin; otherwise the remaining words are joined with single spaces
  // and no trailing line feed, giving "hello world".
  Ran r = plim({"put", "notes.md", "-"}, "from standard input\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(folder_ / "notes.md"), "from standard input\n");

  r = plim({"PUT", "hello.txt", "hello", "world"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(folder_ / "hello.txt"), "hello world");

  // A name with #, a space, % and ? is written verbatim as the file's name.
  r = plim({"put", "new#1 50%?.md", "odd", "name"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(folder_ / "new#1 50%?.md"), "odd name");

  r = plim({"move", "hello.txt", "Notes/moved.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(folder_ / "hello.txt"));
  EXPECT_EQ(readFile(folder_ / "Notes/moved.txt"), "hello world");

  r = plim({"delete", "Notes/moved.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(folder_ / "Notes/moved.txt"));
}

TEST_F(Plim, EditWeavesAgainstItsBase) {
  ASSERT_EQ(plim({"put", "list.txt", "-"}, "one\ntwo\nthree\n").status, 0);
  // hash-object gives the blob id of the first content, which edit receives as its base.
  std::string baseID = git("hash-object list.txt");
  // Someone else changes the first line after we read the file.
  ASSERT_EQ(plim({"put", "list.txt", "-"}, "ONE\ntwo\nthree\n").status, 0);
  // Trace: only the first line changed on disk and only the last line changed in the edit, so both
  // changes survive.
  Ran r = plim({"edit", "list.txt", baseID, "one\ntwo\nTHREE\n"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(folder_ / "list.txt"), "ONE\ntwo\nTHREE\n");
}

TEST_F(Plim, ChatsGetMessageFilesNamedByTimeAndID) {
  // A message file name is a 13-digit stamp, a version-4 UUID and ".json"; the stamp is captured
  // for comparison.
  const std::regex messageName(
      R"((\d{13})-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\.json)");
  // Starts a chat: a single folder under .git/chats named by the chat id, holding chat.json and
  // one user message whose stamp equals both the chat's created time and the message's ts.
  Ran r = plim({"chat", "why is it slow?"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(fs::is_directory(chatsFolder())) << "no chats folder";
  std::vector<fs::path> chats(fs::directory_iterator(chatsFolder()), {});
  ASSERT_EQ(chats.size(), 1u);
  fs::path chat = chats[0];
  std::string chatID = chat.filename().string();
  std::string meta = readFile(chat / "chat.json");
  std::smatch m;
  std::vector<std::string> messages;
  for (const auto& e : fs::directory_iterator(chat)) {
    if (e.path().filename() != "chat.json") messages.push_back(e.path().filename().string());
  }
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_TRUE(std::regex_match(messages[0], m, messageName)) << messages[0];
  std::string stamp = m[1];
  EXPECT_NE(meta.find("\"created\":" + stamp), std::string::npos) << meta;
  std::string first = readFile(chat / messages[0]);
  EXPECT_NE(first.find("\"role\":\"user\""), std::string::npos) << first;
  EXPECT_NE(first.find("\"text\":\"why is it slow?\""), std::string::npos) << first;
  EXPECT_NE(first.find("\"ts\":" + stamp), std::string::npos) << first;

  // With one word after the chat id, that word is the text; with more, the first becomes the
  // message's "at" and the rest are joined as the text.
  r = plim({"say", chatID, "because of the loop"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = plim({"say", chatID, "index.html/body[0]", "look", "here"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> byText;
  for (const auto& e : fs::directory_iterator(chat)) {
    std::string name = e.path().filename().string();
    if (name == "chat.json" || name == messages[0]) continue;
    EXPECT_TRUE(std::regex_match(name, messageName)) << name;
    std::string body = readFile(e.path());
    EXPECT_NE(body.find("\"role\":\"assistant\""), std::string::npos) << body;
    // Sorts the two replies by their text so that each can be checked for the presence of "at".
    byText[body.find("look here") != std::string::npos ? "at" : "plain"] = body;
  }
  ASSERT_EQ(byText.size(), 2u);
  EXPECT_EQ(byText["plain"].find("\"at\""), std::string::npos) << byText["plain"];
  EXPECT_NE(byText["at"].find("\"at\":\"index.html/body[0]\""), std::string::npos) << byText["at"];

  // The words after the chat id are joined with spaces to form the chat's name.
  r = plim({"name", chatID, "Slow", "loop"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(readFile(chat / "chat.json").find("\"name\":\"Slow loop\""), std::string::npos);
}

TEST_F(Plim, WatchCopiesTheStreamAsItArrives) {
  // PLIM_AT hands watch the place base directly; it prints the stream line by line, and the
  // connected event must appear within the first five lines.
  Child watch({CORVANE_BIN, "plim", "watch"}, {"HOME=" + home_.string(), "PLIM_AT=" + placeBase()});
  bool connected = false;
  for (int i = 0; i < 5 && !connected; i++) {
    auto line = watch.readLine();
    if (!line) break;
    connected = line->find("\"connected\"") != std::string::npos;
  }
  ASSERT_TRUE(connected) << watch.stderrText();
  writeFile(folder_ / "fresh.txt", "new\n");
  bool tree = false;
  // Reads up to 20 lines, waiting at most 15 s for each, for a tree event that names the new file.
  for (int i = 0; i < 20 && !tree; i++) {
    auto line = watch.readLine(15s);
    if (!line) break;
    tree =
        line->find("\"tree\"") != std::string::npos && line->find("fresh.txt") != std::string::npos;
  }
  EXPECT_TRUE(tree) << "no tree event naming the new file";
  // The command ends with the stream.
  server_.reset();
  // wait returns a value only once the process has ended, here within 10 s.
  EXPECT_TRUE(watch.wait(10s).has_value());
}

TEST_F(Plim, PlimAtSkipsTheOpenCall) {
  // With PLIM_AT set, plim goes straight to the given base: .machine names a dead address and cwd
  // is outside the place, yet the read works. A trailing slash on PLIM_AT changes nothing.
  std::string place = placeBase();
  // No machine server where the folder lookup would go, and a working folder that is no place.
  writeFile(home_ / "Corvane/.machine", deadAddress() + "\n");
  Ran r = plim({"notes.md"}, "", {"PLIM_AT=" + place}, base_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "# Notes\nfirst line\n");
  r = plim({"notes.md"}, "", {"PLIM_AT=" + place + "/"}, base_);
  EXPECT_EQ(r.out, "# Notes\nfirst line\n") << r.err;
}

TEST_F(Plim, TheMachineFileComesBeforeThePort) {
  // .machine names the live server while CORVANE_PORT names nothing: the file wins.
  Ran r = plim({"notes.md"});
  EXPECT_EQ(r.status, 0) << r.err;
  // A blank file falls back to CORVANE_PORT.
  std::string port = address_.substr(address_.rfind(':') + 1);
  writeFile(home_ / "Corvane/.machine", "  \n");
  r = plim({"notes.md"}, "", {"CORVANE_PORT=" + port});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "# Notes\nfirst line\n");
}

TEST_F(Plim, FailuresOfARealServer) {
  // An empty `status` expects the usage line `err`; else the answer's status line.
  struct Case {
    std::vector<std::string> words;
    std::string err;
  };
  // Missing paths end with the server's status line, verbs without the words they need print their
  // usage, and a move out of the place is a 400.
  const Case cases[] = {
      {{"missing.md"}, "404 Not Found\n"},
      {{"Missing/"}, "404 Not Found\n"},
      {{"say"}, "plim say ...\n"},
      {{"SAY", "chat"}, "plim say ...\n"},
      {{"name", "chat"}, "plim name ...\n"},
      {{"chat"}, "plim chat ...\n"},
      {{"move", "notes.md", "../outside.md"}, "400 Bad Request\n"},
  };
  for (const Case& c : cases) {
    Ran r = plim(c.words);
    EXPECT_EQ(r.status, 1) << shown(c.words);
    EXPECT_EQ(r.out, "") << shown(c.words);
    // Only the tail of stderr is compared, so text before the status line is allowed.
    ASSERT_GE(r.err.size(), c.err.size()) << shown(c.words) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - c.err.size()), c.err) << shown(c.words) << r.err;
  }
  // The answer's body comes before the status line.
  Ran r = plim({"missing.md"});
  EXPECT_EQ(r.err, "404 page not found\n404 Not Found\n");
  EXPECT_FALSE(fs::exists(folder_ / "../outside.md"));

  // A working folder that is gone is no place.
  fs::create_directories(base_ / "gone");
  // The shell enters gone, removes it and then execs the binary passed as $0, so plim starts in a
  // folder that no longer exists.
  Ran gone =
      run({"/bin/sh", "-c", "cd gone && rmdir ../gone && exec \"$0\" plim notes.md", CORVANE_BIN},
          base_, "", {"HOME=" + home_.string(), "PLIM_AT="});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(gone.err, "not a plim folder\n");
}

TEST_F(Plim, NoServerAtAll) {
  server_.reset();
  // Every verb, and a bare listing, must fail the same way once the server has ended, both through
  // .machine and through PLIM_AT at a dead address.
  const std::vector<std::string> cases[] = {
      {},
      {"."},
      {"notes.md"},
      {"Notes/"},
      {"put", "a.txt", "x"},
      {"put", "a.txt", "-"},
      {"delete", "notes.md"},
      {"move", "a", "b"},
      {"edit", "a", "b", "c"},
      {"say", "c", "hi"},
      {"say", "c", "a.txt", "hi"},
      {"name", "c", "title"},
      {"chat", "hello?"},
      {"watch"},
  };
  for (const auto& words : cases) {
    Ran r = plim(words, "input");
    EXPECT_EQ(r.status, 1) << shown(words);
    EXPECT_EQ(r.out, "") << shown(words);
    EXPECT_EQ(r.err, "plim isn't running\n") << shown(words);
    Ran at = plim(words, "input", {"PLIM_AT=" + deadAddress() + "/api/repo/x/file/me"});
    EXPECT_EQ(at.status, 1) << shown(words);
    EXPECT_EQ(at.err, "plim isn't running\n") << shown(words);
  }
}

TEST_F(Plim, MisbehavingPeers) {
  // An open call answered with anything but 200.
  CannedServer refusing("HTTP/1.1 404 Not Found\r\nContent-Length: 19\r\n\r\n404 page not found\n");
  writeFile(home_ / "Corvane/.machine", refusing.address() + "\n");
  Ran r = plim({"notes.md"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "not a plim folder\n");

  // An answer that breaks off in its body is a failure, whatever came before.
  CannedServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
  r = plim({"notes.md"}, "", {"PLIM_AT=" + cut.address()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "only ten b");
  EXPECT_NE(r.err, "");

  // An address that no request can be built on.
  r = plim({"notes.md"}, "", {"PLIM_AT=not an address"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("not an address"), std::string::npos) << r.err;
}

TEST_F(Plim, TokenIsSentAsAuthorization) {
  // The fake cloud echoes the requests it gets.
  Ran r = plim({"some/path"}, "", {"PLIM_AT=" + cloudAddress_, "PLIM_TOKEN=Bearer s3cret"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Bearer s3cret"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("application/json"), std::string::npos) << r.out;
}

// The home folder's description files across servers sharing one home.
TEST_F(Plim, DescriptionFilesFollowTheLiveServer) {
  std::string first = address_;
  // The description file starts with the account line and names the canonical binary path, in
  // quotes, followed by plim.
  std::string instructions = readFile(home_ / "Corvane/CLAUDE.md");
  EXPECT_EQ(instructions.rfind("Each folder here is an account, `@<its name>`", 0), 0u);
  EXPECT_NE(instructions.find("`\"" + fs::canonical(CORVANE_BIN).string() + "\" plim"),
            std::string::npos);

  // A second server leaves the first one's description alone.
  auto second = startServer("0");
  ASSERT_TRUE(second);
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(readFile(home_ / "Corvane/.machine"), first + "\n");
  second.reset();

  // Once the first is gone, the next server describes itself.
  server_.reset();
  server_ = startServer("0");
  ASSERT_TRUE(server_);
  EXPECT_TRUE(waitForMachine(address_)) << readFile(home_ / "Corvane/.machine");
  EXPECT_NE(address_, first);
}

}  // namespace
}  // namespace corvane::testing
