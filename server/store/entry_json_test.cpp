/*
 * Tests the JSON encoding and decoding of store records. It checks which members drop out when
 * empty, that keys follow a fixed order whatever order the members were set in, and that records
 * survive a round trip through treeEntryFrom and selfFrom. It also checks which shapes decoding
 * refuses and which it tolerates. Each test compares exact dump strings, so a change in key order
 * or in the omission rules shows up as a string mismatch.
 */
#include "store/entry_json.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using oj = nlohmann::ordered_json;

// Builds a bare file row; the empty key and id and the zero size drop out of its JSON, so such
// rows dump as name, dir and size only.
treeEntry row(std::string name, std::string key = "", int64_t size = 0, std::string id = "") {
  treeEntry e;
  e.name = std::move(name);
  e.key = std::move(key);
  e.size = size;
  e.id = std::move(id);
  return e;
}

TEST(EntryJSON, OnlyRequiredMembersWhenEmpty) {
  treeEntry e;
  e.name = "a.md";
  EXPECT_EQ(oj(e).dump(), R"({"name":"a.md","dir":false,"size":0})");
  EXPECT_EQ(oj(corvane::self{}).dump(), "{}");
}

TEST(EntryJSON, MembersInFixedOrder) {
  // Members are set here in the reverse of their output order, so the expected string proves the
  // order comes from the encoder and not from which member was assigned first.
  treeEntry e;
  e.kids.push_back(row("k"));
  e.attrs = {{"class", "x"}};
  e.rule = true;
  e.label = "L";
  e.text = "T";
  e.at = 7;
  e.here.push_back(presence{"ann", "", {point{"a.md", ""}}});
  e.view = std::make_shared<treeEntry>(row("views/v.js", "", 0, "1-2"));
  e.cover.push_back(row("c.png", "", 3));
  // The expected output shows this record as {"add":null,"del":2}: the false member drops out
  // while the unset optional stays as null.
  e.diff = diffSummary{false, std::nullopt, 2};
  e.link = "/l";
  e.disk = "/d";
  e.live = "https://x";
  e.role = "own";
  e.branch = "main";
  e.url = "/u/";
  e.id = "i";
  e.size = 5;
  e.dir = true;
  e.owner = "o";
  e.key = "o/n";
  e.name = "n";
  EXPECT_EQ(oj(e).dump(),
            R"({"name":"n","key":"o/n","owner":"o","dir":true,"size":5,"id":"i","url":"/u/",)"
            R"("branch":"main","role":"own","live":"https://x","disk":"/d","link":"/l",)"
            R"("diff":{"add":null,"del":2},"cover":[{"name":"c.png","dir":false,"size":3}],)"
            R"("view":{"name":"views/v.js","dir":false,"size":0,"id":"1-2"},)"
            R"("here":[{"who":"ann","sel":[{"at":"a.md"}]}],"at":7,"text":"T","label":"L",)"
            R"("rule":true,"attrs":[["class","x"]],"kids":[{"name":"k","dir":false,"size":0}]})");
  // Decoding the encoded record and encoding it again must give identical JSON, which checks that
  // every member survives the round trip.
  auto back = treeEntryFrom(oj(e));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(oj(*back), oj(e));
}

TEST(EntryJSON, SelfAndContents) {
  corvane::self s;
  s.key = "o/n@main";
  s.owner = "o";
  s.name = "n";
  s.branches.push_back(row("main", "o/n@main"));
  // In the expected "me", the false and empty members drop out, and the last two values come out
  // nested under "storage".
  s.me = personal{"Ann", false, "", 1, 2};
  EXPECT_EQ(oj(s).dump(), R"({"key":"o/n@main","owner":"o","name":"n","branches":)"
                          R"([{"name":"main","key":"o/n@main","dir":false,"size":0}],)"
                          R"("me":{"name":"Ann","storage":{"used":1,"limit":2}}})");
  // A null rows argument stays JSON null; it is not turned into an empty array.
  EXPECT_EQ(contentsJSON(corvane::self{}, oj()).dump(), R"({"rows":null})");
  corvane::self keyed;
  keyed.key = "k";
  EXPECT_EQ(contentsJSON(keyed, std::vector<treeEntry>{}).dump(), R"({"key":"k","rows":[]})");
  // selfFrom skips the "rows" key that contentsJSON appends, so the decoded self encodes exactly
  // as s.
  auto back = selfFrom(contentsJSON(s, oj::array()));
  ASSERT_TRUE(back);
  EXPECT_EQ(oj(*back), oj(s));
}

TEST(EntryJSON, DecodingRefusesWrongTypes) {
  EXPECT_FALSE(treeEntryFrom(oj::parse(R"({"name":3})")));
  EXPECT_FALSE(treeEntryFrom(oj::parse(R"({"kids":[{"dir":"yes"}]})")));
  EXPECT_FALSE(treeEntryFrom(oj::parse(R"([1])")));
  // A self member whose elements have the wrong type fails the whole record, just as treeEntry
  // members do.
  EXPECT_FALSE(selfFrom(oj::parse(R"({"shared":[1]})")));
  // The "sel" array may mix a bare string (read as its "at") with full point objects.
  auto p = presenceFrom(oj::parse(R"({"who":"bo","sel":["a.md",{"at":"b.md","quote":"q"}]})"));
  ASSERT_TRUE(p);
  ASSERT_EQ(p->sel.size(), 2u);
  EXPECT_EQ(p->sel[0].at, "a.md");
  EXPECT_EQ(p->sel[1].quote, "q");
  // Unknown members such as "extra" are ignored, and "new" inside "diff" is read into the field
  // named fresh.
  auto e = treeEntryFrom(oj::parse(R"({"name":"x","diff":{"new":true},"extra":1})"));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->diff && e->diff->fresh);
}

}  // namespace
}  // namespace corvane
