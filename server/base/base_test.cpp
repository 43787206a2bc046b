/*
 * Unit tests for the base helpers: trimming, splitting and hex, UTF-8 sequence checks, taking the
 * host from a URL, the one-time OneShot signal, the bounded Mailbox queue and the size limit of
 * readAll.
 */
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
  // split keeps the empty segment between two adjacent separators.
  EXPECT_EQ(split("a//b", '/'), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(fields("  HEAD\n refs/heads/main\t"),
            (std::vector<std::string>{"HEAD", "refs/heads/main"}));
  // The length is given explicitly so the leading NUL byte is part of the string.
  EXPECT_EQ(hexOf(std::string("\x00\xff\x10", 3)), "00ff10");
}

TEST(Strings, Utf8Lengths) {
  struct {
    std::string bytes;
    size_t length;  // of the sequence at the start
  } cases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},          // é
      {"\xE2\x82\xAC", 3},      // €
      {"\xF0\x9F\x98\x80", 4},  // an emoji
      {"\xC0\xAF", 0},          // overlong '/'
      {"\xE0\x80\xAF", 0},      // overlong, three bytes
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\x80", 0},              // a stray continuation byte
      {"\xE2\x82", 0},          // cut off by the end
      {"\xE2\x28\xA1", 0},      // a continuation byte missing
  };
  // A length of 0 means rejected. Each string is one whole sequence, so whole-string validity must
  // agree with it.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8Length(c.bytes, 0), c.length) << hexOf(c.bytes);
    EXPECT_EQ(validUtf8(c.bytes), c.length != 0) << hexOf(c.bytes);
  }
  EXPECT_TRUE(validUtf8(""));
  // A lead byte at the very end with no continuation bytes makes the whole string invalid.
  EXPECT_FALSE(validUtf8("ok \xC3"));
}

TEST(Settings, HostOfURL) {
  EXPECT_EQ(settings::hostOfURL("https://corvane.app"), "corvane.app");
  EXPECT_EQ(settings::hostOfURL("http://127.0.0.1:9000/x"), "127.0.0.1");
  EXPECT_EQ(settings::hostOfURL("http://u:p@h.example/"), "h.example");
  // A string with no scheme yields an empty host.
  EXPECT_EQ(settings::hostOfURL("nonsense"), "");
}

TEST(OneShot, WakesWaitersAndRunsCallbacksOnce) {
  OneShot s;
  int calls = 0;
  s.onFire([&] { calls++; });
  std::thread t([&] { s.fire(); });
  EXPECT_TRUE(s.waitFor(std::chrono::seconds(5)));
  t.join();
  // A second fire must not rerun the first callback. A callback registered after firing runs at
  // once, so the total is exactly 2.
  s.fire();
  s.onFire([&] { calls++; });  // already fired: runs at once
  EXPECT_EQ(calls, 2);
}

TEST(Mailbox, BoundedAndDrainsAfterClose) {
  Mailbox<int> m(2);
  EXPECT_TRUE(m.tryPush(1));
  EXPECT_TRUE(m.tryPush(2));
  // The capacity is 2, so the third push is refused rather than blocking.
  EXPECT_FALSE(m.tryPush(3));
  m.close();
  EXPECT_FALSE(m.tryPush(4));
  // After close, pushes are refused, but items already queued still pop in order; once drained,
  // pop gives nullopt.
  EXPECT_EQ(m.pop(std::chrono::milliseconds(0)), 1);
  EXPECT_EQ(m.pop(std::chrono::milliseconds(0)), 2);
  EXPECT_EQ(m.pop(std::chrono::seconds(5)), std::nullopt);
}

TEST(ReadAll, StopsAtLimit) {
  StringReader r("hello");
  EXPECT_EQ(readAll(r).value(), "hello");
  StringReader r2("hello");
  // A limit of 4 below the 5-byte content yields no value rather than a truncated string.
  EXPECT_FALSE(readAll(r2, 4).has_value());
}

}  // namespace
}  // namespace corvane
