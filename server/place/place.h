// The place interface: everything the place dispatcher (servePlace) needs from one place it
// serves, whether that place is a folder on this machine or something else that speaks the same
// request contract. A place value is made per request and used on that request's thread only.
#pragma once

#include <memory>
#include <string>

#include "http/http.h"
#include "store/store.h"

namespace corvane {

class place {
 public:
  virtual ~place() = default;

  // Answers the chat list of the place folder `folder` ("" for the place itself).
  virtual void chats(http::ResponseWriter& w, http::Request& r, const std::string& folder) = 0;
  // Serves the place's event stream until the client goes. `session` is "" at the place root.
  virtual void events(http::ResponseWriter& w, http::Request& r, const std::string& session) = 0;
  // Serves the file at `path` (clean, possibly with a "@ref" suffix); `folder` says that the
  // request URL ended with "/".
  virtual void file(http::ResponseWriter& w, http::Request& r, const std::string& path,
                    bool folder) = 0;
  // Serves the request for another place named by `address`, with `rest` as its path.
  virtual void knock(http::ResponseWriter& w, http::Request& r, const std::string& address,
                     const std::string& rest) = 0;
  // Whether the request may touch `path` at `level`: 1 reads, 3 writes.
  virtual bool may(const std::string& path, int level) = 0;
  // Serves a metadata path that the cloud holds for the place (only when shares(path)).
  virtual void share(http::ResponseWriter& w, http::Request& r, const std::string& path) = 0;
  virtual bool shares(const std::string& path) = 0;
  // The key of the place's event and presence stream.
  virtual std::string stream() = 0;
  // The place's store, wrapped so that ".plim" paths and "@ref" reads work. Never null.
  virtual std::unique_ptr<store> tree() = 0;
  // The absolute HTTP base of the place.
  virtual std::string url(const std::string& path) = 0;
  // The name chat messages written through this place are signed with; "" for unsigned.
  virtual std::string who() = 0;
  // The local folder of the place, or "" when it has none on this machine. Cursor posts of a
  // place with a folder are passed on to its cloud copy.
  virtual std::string disk() { return {}; }
};

}  // namespace corvane
