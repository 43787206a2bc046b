#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "base/process.h"
#include "base/strings.h"
#include "git/git.h"
#include "git/git_test_util.h"

namespace corvane {
namespace {

using namespace testing_git;

// Points the cloud at a test host for the length of one test.
class CredEnv : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("CORVANE_CLOUD", "https://cloud.example.test", 1); }
  void TearDown() override {
    ::unsetenv("CORVANE_CLOUD");
    for (const auto& d : made_) {
      std::error_code ec;
      fs::remove_all(d, ec);
    }
  }

  Env make(const std::string& owner, const std::string& token) {
    Env env = credEnv(owner, token);
    if (!env.empty()) made_.push_back(helperPath(env).parent_path());
    return env;
  }

  static fs::path helperPath(const Env& env) {
    std::string v = env.at(5).substr(std::string("GIT_CONFIG_VALUE_1=!\"").size());
    return fs::path(v.substr(0, v.size() - 1));
  }

  // What "git credential fill" answers for a URL through this environment.
  static ProcessResult fill(const Env& env, const std::string& protocol, const std::string& host) {
    ProcessSpec spec;
    spec.argv = {"git", "credential", "fill"};
    spec.extraEnv = env;
    spec.input = "protocol=" + protocol + "\nhost=" + host + "\n\n";
    auto r = runProcess(spec);
    EXPECT_TRUE(r);
    return r ? *r : ProcessResult{};
  }

  std::vector<fs::path> made_;
};

TEST_F(CredEnv, EnvironmentShape) {
  EXPECT_TRUE(make("alice", "").empty());

  Env env = make("alice", "tok-123");
  ASSERT_EQ(env.size(), 8u);
  fs::path helper = helperPath(env);
  EXPECT_EQ(
      env, (Env{"GIT_TERMINAL_PROMPT=0", "GIT_CONFIG_COUNT=2", "GIT_CONFIG_KEY_0=credential.helper",
                "GIT_CONFIG_VALUE_0=", "GIT_CONFIG_KEY_1=credential.helper",
                "GIT_CONFIG_VALUE_1=!\"" + helper.string() + "\"", "PLIM_CRED_TOKEN=tok-123",
                "PLIM_CRED_OWNER=alice"}));

  EXPECT_EQ(helper.filename(), "plim-cred");
  EXPECT_EQ(helper.parent_path().filename().string().rfind("plim-cred-", 0), 0u);
  struct stat st;
  ASSERT_EQ(::stat(helper.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(helper.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The secrets travel in the environment, never in the file.
  std::stringstream script;
  script << std::ifstream(helper).rdbuf();
  EXPECT_EQ(script.str().find("tok-123"), std::string::npos);
  EXPECT_EQ(script.str().find("alice"), std::string::npos);

  // Every house gets a folder of its own.
  Env other = make("bob", "tok-456");
  EXPECT_NE(helperPath(other).parent_path(), helper.parent_path());
}

TEST_F(CredEnv, GitAsksOnlyForTheCloud) {
  Env env = make("alice", "tok-123");
  ASSERT_FALSE(env.empty());
  struct Case {
    const char* protocol;
    const char* host;
    bool answered;
  } cases[] = {
      {"https", "cloud.example.test", true},
      {"https", "eu.cloud.example.test", true},
      {"http", "cloud.example.test:8443", true},
      {"https", "other.example", false},
      {"https", "evilcloud.example.test", false},
      {"https", "cloud.example.test.evil.example", false},
      {"https", "cloud.example.test:x", false},
  };
  for (const auto& c : cases) {
    ProcessResult r = fill(env, c.protocol, c.host);
    if (c.answered) {
      EXPECT_EQ(r.exitCode, 0) << c.host << ": " << r.err;
      EXPECT_EQ(r.out, std::string("protocol=") + c.protocol + "\nhost=" + c.host +
                           "\nusername=alice\npassword=tok-123\n")
          << c.host;
    } else {
      // Nothing answers and prompting is off, so git gives up.
      EXPECT_NE(r.exitCode, 0) << c.host;
      EXPECT_EQ(r.out.find("password="), std::string::npos) << c.host;
    }
  }
}

TEST_F(CredEnv, HelperIgnoresEverythingButGet) {
  Env env = make("alice", "tok-123");
  ASSERT_FALSE(env.empty());
  for (const char* op : {"store", "erase", ""}) {
    ProcessSpec spec;
    spec.argv = {helperPath(env).string(), op};
    spec.extraEnv = env;
    spec.input = "protocol=https\nhost=cloud.example.test\nusername=alice\npassword=x\n\n";
    auto r = runProcess(spec);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exitCode, 0) << op;
    EXPECT_EQ(r->out, "") << op;
  }
  // A request without its closing blank line still counts; the last host line wins.
  ProcessSpec spec;
  spec.argv = {helperPath(env).string(), "get"};
  spec.extraEnv = env;
  spec.input = "host=other.example\nhost=cloud.example.test";
  auto r = runProcess(spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "username=alice\npassword=tok-123\n");
}

// Owner names and hosts with shell syntax in them are data, never code.
TEST_F(CredEnv, NothingIsInjectable) {
  TempDir dir;
  std::string marker = (dir.path() / "ran").string();
  std::string owner = "a'; touch " + marker + "; '$(touch " + marker + ")`touch " + marker + "`";
  // A host cannot hold "/", so its payload names the marker relative to the helper's folder.
  std::string host = "it's$(touch ran)`touch ran`.example";
  ::setenv("CORVANE_CLOUD", ("https://" + host).c_str(), 1);
  Env env = make(owner, "tok");
  ASSERT_FALSE(env.empty());

  ProcessSpec spec;
  spec.argv = {helperPath(env).string(), "get"};
  spec.extraEnv = env;
  spec.dir = dir.str();
  spec.input = "host=" + host + "\n\n";
  auto r = runProcess(spec);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, "username=" + owner + "\npassword=tok\n");
  EXPECT_FALSE(fs::exists(marker));

  // A helper folder whose path would mean something inside double quotes is refused, so is a
  // value that would add lines to git's credential protocol.
  for (const char* bad : {"q\"uote", "back\\slash", "dollar$x", "tick`x"}) {
    fs::path folder = dir.path() / bad;
    fs::create_directories(folder);
    EXPECT_TRUE(credHelper(folder.string(), "alice", "tok").empty()) << bad;
    EXPECT_FALSE(fs::exists(folder / "plim-cred")) << bad;
  }
  EXPECT_TRUE(credHelper(dir.str(), "alice\nhost=x", "tok").empty());
  EXPECT_TRUE(credHelper(dir.str(), "alice", "tok\npassword=y").empty());

  // Blanks are fine: the path is quoted.
  fs::path spaced = dir.path() / "with blanks";
  fs::create_directories(spaced);
  ::setenv("CORVANE_CLOUD", "https://cloud.example.test", 1);
  Env spacedEnv = credHelper(spaced.string(), "alice", "tok");
  ASSERT_FALSE(spacedEnv.empty());
  EXPECT_EQ(fill(spacedEnv, "https", "cloud.example.test").out,
            "protocol=https\nhost=cloud.example.test\nusername=alice\npassword=tok\n");
}

}  // namespace
}  // namespace corvane
