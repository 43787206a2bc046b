#include "sync/roots.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(Roots, MapAndLanding) {
  EXPECT_EQ(rootOf("k1"), "");
  auto waiting = landing("k1");
  EXPECT_EQ(landing("k1"), waiting);  // one signal per key until it fires
  setRoot("k1", "/tmp/a");
  landed("k1");
  EXPECT_TRUE(waiting->fired());
  EXPECT_NE(landing("k1"), waiting);  // a fresh one afterwards
  EXPECT_EQ(rootOf("k1"), "/tmp/a");
  EXPECT_EQ(keyOfRoot("/tmp/a"), "k1");
  landed("nobody-waits");  // nothing to fire, nothing happens
  dropRoot("k1");
  EXPECT_EQ(rootOf("k1"), "");
}

TEST(Roots, WatchedSet) {
  EXPECT_TRUE(addWatched("/w"));
  EXPECT_FALSE(addWatched("/w"));
  EXPECT_TRUE(isWatched("/w"));
  dropWatched("/w");
  EXPECT_FALSE(isWatched("/w"));
}

}  // namespace
}  // namespace corvane
