#include "store/place_http.h"

#include <gtest/gtest.h>

#include "http/test_util.h"

namespace corvane {
namespace {

// sha256("secret") in unpadded base64url, computed independently.
constexpr const char* kSecretDigest = "K7gNU3sdo-OL0wNhqoVWhr3g6s1xYv72ol_pe_Unols";

TEST(ReadKey, Table) {
  struct Case {
    const char* key;
    std::string out;
  } cases[] = {
      {"notes.c2VjcmV0", std::string("notes~") + kSecretDigest},
      // URL alphabet and no padding: bytes fb ff.
      {"n.-_8", "n~24_tVBWa_kCs5bSdcCJZ_YjJxACTBxgYJEh7qrXGveo"},
      {"n.", "n~47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU"},  // empty secret
      {"notes", ""},                                            // no "."
      {"n.c2VjcmV0=", ""},                                      // padded
      {"n.+/8", ""},                                            // standard alphabet
      {"n.a", ""},                                              // cannot be base64
      {"n.c2Vj cmV0", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readKey(c.key), c.out) << c.key;
  EXPECT_EQ(readKey("notes.c2VjcmV0").size(), std::string("notes~").size() + 43);
}

TEST(ShownOnly, Table) {
  const std::string hidden = std::string("notes~") + kSecretDigest;
  struct Case {
    std::string url;
    std::string out;
  } cases[] = {
      {"/file/me/index.html", ""},  // a key without a secret
      {"/file/owner/notes@main/a.md", ""},
      {"/file/notes.c2VjcmV0/index.html", "/file/" + hidden + "/index.html"},
      {"/api/explore/notes.c2VjcmV0", "/api/explore/" + hidden},
      {"/file/notes.c2VjcmV0/x/file/notes.c2VjcmV0/",
       "/file/" + hidden + "/x/file/" + hidden + "/"},
      {"http://127.0.0.1:7333/file/notes.c2VjcmV0/?a=1",
       "http://127.0.0.1:7333/file/" + hidden + "/?a=1"},
      // A secret in the src value; the query comes back sorted and re-encoded.
      {"/view?src=/file/notes.c2VjcmV0/a.md&b=1", "/view?b=1&src=%2Ffile%2F" + hidden + "%2Fa.md"},
      // No secret, but not in re-encoded form: one redirect, then it passes.
      {"/view?z=1&src=plain", "/view?src=plain&z=1"},
      {"/view?src=plain&z=1", ""},
      {"/view?src=a/b", "/view?src=a%2Fb"},
      {"/view?src=a%2Fb", ""},
      {"/view?src=&z=1&a=2", ""},  // an empty src leaves the query alone
      {"/x/a%41b", "/x/aAb"},      // the raw escaping is not kept
  };
  for (const auto& c : cases) EXPECT_EQ(shownOnly(c.url), c.out) << c.url;
}

using http::testing::FakeRequest;

TEST(WantsJSON, LooksAnywhereInAccept) {
  struct Case {
    const char* accept;
    bool wants;
  } cases[] = {
      {"application/json", true},
      {"text/html, application/json;q=0.9", true},
      {"text/html", false},
      {"", false},
  };
  for (const auto& c : cases) {
    FakeRequest r;
    if (*c.accept) r.headers.set("Accept", c.accept);
    EXPECT_EQ(wantsJSON(r), c.wants) << c.accept;
  }
}

}  // namespace
}  // namespace corvane
