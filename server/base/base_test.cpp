#include <gtest/gtest.h>

#include <thread>

#include "base/io.h"
#include "base/settings.h"
#include "base/signal.h"
#include "base/strings.h"

namespace corvane {
namespace {

TEST(Strings, TrimSplitFields) {
  EXPECT_EQ(trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(split("a//b", '/'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(fields("  HEAD\n refs/heads/main\t"),
            (std::vector<std::string>{"HEAD", "refs/heads/main"}));
  EXPECT_EQ(hexOf(std::string("\x00\xff\x10", 3)), "00ff10");
}

TEST(Settings, HostOfURL) {
  EXPECT_EQ(settings::hostOfURL("https://corvane.app"), "corvane.app");
  EXPECT_EQ(settings::hostOfURL("http://127.0.0.1:9000/x"), "127.0.0.1");
  EXPECT_EQ(settings::hostOfURL("http://u:p@h.example/"), "h.example");
  EXPECT_EQ(settings::hostOfURL("nonsense"), "");
}

TEST(OneShot, WakesWaitersAndRunsCallbacksOnce) {
  OneShot s;
  int calls = 0;
  s.onFire([&] { calls++; });
  std::thread t([&] { s.fire(); });
  EXPECT_TRUE(s.waitFor(std::chrono::seconds(5)));
  t.join();
  s.fire();
  s.onFire([&] { calls++; });  // already fired: runs at once
  EXPECT_EQ(calls, 2);
}

TEST(Mailbox, BoundedAndDrainsAfterClose) {
  Mailbox<int> m(2);
  EXPECT_TRUE(m.tryPush(1));
  EXPECT_TRUE(m.tryPush(2));
  EXPECT_FALSE(m.tryPush(3));
  m.close();
  EXPECT_FALSE(m.tryPush(4));
  EXPECT_EQ(m.pop(std::chrono::milliseconds(0)), 1);
  EXPECT_EQ(m.pop(std::chrono::milliseconds(0)), 2);
  EXPECT_EQ(m.pop(std::chrono::seconds(5)), std::nullopt);
}

TEST(ReadAll, StopsAtLimit) {
  StringReader r("hello");
  EXPECT_EQ(readAll(r).value(), "hello");
  StringReader r2("hello");
  EXPECT_FALSE(readAll(r2, 4).has_value());
}

}  // namespace
}  // namespace corvane
