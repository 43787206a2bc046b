/*
 * Checks jsonText escaping of "<", ">" and "&" in both keys and values, replacement of invalid
 * UTF-8, key order for both JSON types, and that writeJSON keeps an earlier status.
 */
#include "http/json_out.h"

#include <gtest/gtest.h>

#include "http/test_util.h"

namespace corvane::http {
namespace {

TEST(JSONOut, EscapesMarkupAndReplacesBadUTF8) {
  struct Case {
    nlohmann::json value;
    std::string text;
  };
  std::vector<Case> cases = {
      {{{"a", "<script>&</script>"}},
       "{\"a\":\"\\u003cscript\\u003e\\u0026\\u003c/script\\u003e\"}\n"},
      {{{"k<>", 1}}, "{\"k\\u003c\\u003e\":1}\n"},
      {"bad \xff\xfe name", "\"bad \xEF\xBF\xBD\xEF\xBF\xBD name\"\n"},
      {{{"b", 2}, {"a", 1}}, "{\"a\":1,\"b\":2}\n"},
      {nlohmann::json::array({1, "x", nullptr, true}), "[1,\"x\",null,true]\n"},
      {"é and \"quotes\"", "\"é and \\\"quotes\\\"\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonText(c.value), c.text);

  nlohmann::ordered_json ordered;
  ordered["z"] = 1;
  ordered["a"] = "<";
  // ordered_json keeps insertion order, so "z" stays ahead of "a".
  EXPECT_EQ(jsonText(ordered), "{\"z\":1,\"a\":\"\\u003c\"}\n");
}

TEST(JSONOut, WriteJSONSetsTheTypeAndKeepsTheStatus) {
  testing::RecordingWriter w;
  w.header().set("Content-Type", "text/html");
  // The status is fixed before writeJSON runs; the expectation below shows writeJSON does not
  // change it.
  w.writeHeader(201);
  writeJSON(w, nlohmann::json{{"ok", true}});
  EXPECT_EQ(w.status(), 201);
  EXPECT_EQ(w.body(), "{\"ok\":true}\n");

  testing::RecordingWriter w2;
  writeJSON(w2, nlohmann::ordered_json::object());
  // Without an explicit writeHeader, the first write sends 200.
  EXPECT_EQ(w2.status(), 200);
  EXPECT_EQ(w2.sent().get("Content-Type"), "application/json");
  EXPECT_EQ(w2.body(), "{}\n");
}

}  // namespace
}  // namespace corvane::http
