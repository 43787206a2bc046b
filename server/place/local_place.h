// The place of a folder on this machine: a place folder (a git working copy) or an account
// folder that holds places. It decides what the machine's user may do there, serves the folder
// through its store, serves its event stream, and relays the metadata the cloud keeps for the
// place (members, domains, chats) to the cloud copy, keeping a local copy of the chats so they
// can still be read when the cloud cannot be reached.
#pragma once

#include <memory>
#include <string>

#include "place/place.h"

namespace corvane {

class localPlace : public place {
 public:
  // `root`: the folder (symbolic links resolved). `key`: the place key it is registered under
  // ("@" + owner for an account folder).
  localPlace(std::string root, std::string key) : root_(std::move(root)), key_(std::move(key)) {}

  const std::string& root() const { return root_; }
  const std::string& key() const { return key_; }

  // Only for the place itself (folder ""), not for an account folder, and only when the
  // repository's git directory exists; else 404. Body: {"rows": [...]}.
  void chats(http::ResponseWriter& w, http::Request& r, const std::string& folder) override;
  // The stream of the key, watched under the signed-in user's name, the owner of the folder's
  // account when that is known here, or "you".
  void events(http::ResponseWriter& w, http::Request& r, const std::string& session) override;
  void file(http::ResponseWriter& w, http::Request& r, const std::string& path,
            bool folder) override;
  // Serves the place behind `address` when it is on this machine, forwards to the cloud's
  // place when the cloud knows the address, else 404 "no such address".
  void knock(http::ResponseWriter& w, http::Request& r, const std::string& address,
             const std::string& rest) override;
  // Chats need a git directory; in an account folder only the user's own account may create,
  // remove or rename its places; everything else is allowed.
  bool may(const std::string& path, int level) override;
  // Relays to the cloud copy; when the cloud cannot be reached, a chat read is answered from
  // the local copy and anything else with 404 "not on the cloud yet".
  void share(http::ResponseWriter& w, http::Request& r, const std::string& path) override;
  // Members and domains always; chats only when the place has a cloud copy.
  bool shares(const std::string& path) override;
  std::string stream() override { return key_; }
  std::unique_ptr<store> tree() override;
  std::string url(const std::string& path) override;
  std::string who() override { return {}; }
  std::string disk() override { return root_; }

  // The answer to a share while the cloud cannot be reached.
  void remembered(http::ResponseWriter& w, http::Request& r, const std::string& path, bool folder);

 private:
  bool account() const;

  std::string root_;
  std::string key_;
};

// Keeps the local copy of a cloud chat file of the place folder `root` in step with what the
// cloud confirmed: a GET answered 200 stores the answer, a PUT answered 2xx the request body, a
// DELETE answered 2xx removes the file or folder. Only paths below ".plim/chats/" count; the
// copy lives in the chats folder of the git directory. Failures are ignored.
void keepChat(const std::string& root, const std::string& method, const std::string& path,
              int status, const std::string& requestBody, const std::string& answerBody);

// The local base of a place key: the server's address + "/api/users/NAME/file/me" for "@NAME"
// (NAME escaped as one path segment), else + "/api/repo/KEY/file/me".
std::string localURL(const std::string& key);

// The answer of the "open" verb for place `p`: its url as plain text, or with Accept holding
// JSON, its description with "here" and "url".
void answerOpen(http::ResponseWriter& w, http::Request& r, place& p, const std::string& path);

}  // namespace corvane
