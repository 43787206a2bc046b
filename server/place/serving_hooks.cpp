/*
 * Keeps one process-wide set of serving hooks and fills each hook left empty with a default, so
 * callers may call any hook without a check. setServingHooks replaces the whole set, so a hook not
 * passed goes back to its default rather than keeping an earlier value.
 */
#include "place/serving_hooks.h"

#include <utility>

#include "place/place.h"
#include "store/disk_store.h"

namespace corvane {

namespace {

using Route =
    std::function<bool(http::ResponseWriter&, http::Request&, store&, const std::string&)>;

// The defaults act as if no extra service exists: a stream answers 404, forwarding answers 502
// with an empty body, nobody is present, and a signed body is the body unchanged.
ServingHooks withDefaults(ServingHooks h) {
  if (!h.serveStream) {
    h.serveStream = [](http::ResponseWriter& w, http::Request&, const std::string&,
                       const std::string&,
                       const std::string&) { http::writeError(w, 404, "404 page not found"); };
  }
  if (!h.bridgeAcquire) {
    h.bridgeAcquire = [](const std::string&, const std::string&, const std::string&) {
      return std::function<void()>([] {});
    };
  }
  if (!h.hereIn) h.hereIn = [](const std::string&) { return std::vector<presence>(); };
  if (!h.writeCursor)
    h.writeCursor = [](const std::string&, const std::string&, const std::string&) {};
  if (!h.raiseCursor)
    h.raiseCursor = [](const std::string&, const std::string&, const std::string&) {};
  if (!h.signedBody)
    h.signedBody = [](const std::string& body, const std::string&) { return body; };
  if (!h.chatsOf)
    h.chatsOf = [](const std::string&, const std::string&) { return std::string("[]"); };

  // The three routes decline by default, so serveRead falls through from treeRead to treeAs to the
  // file itself.
  Route notHandled = [](http::ResponseWriter&, http::Request&, store&, const std::string&) {
    return false;
  };
  if (!h.treeRead) h.treeRead = notHandled;
  if (!h.nodeEdit) h.nodeEdit = notHandled;
  if (!h.treeAs) h.treeAs = notHandled;

  if (!h.storeFor) {
    h.storeFor = [](const std::string& root, const std::string& key) -> std::unique_ptr<store> {
      return std::make_unique<diskStore>(root, key);
    };
  }
  if (!h.houseAt) h.houseAt = [](const std::string&) { return false; };
  if (!h.houseOf) h.houseOf = [](const std::string&) { return false; };
  // By default every root counts as mine, while house and cloud checks say no and an address finds
  // no place.
  if (!h.mine) h.mine = [](const std::string&) { return true; };
  if (!h.meWith) h.meWith = [](const std::string&) { return std::string(); };
  if (!h.cloudKept) h.cloudKept = [](const std::string&) { return false; };
  if (!h.cloudAnswer) {
    h.cloudAnswer = [](const std::string&, const std::string&) { return std::string(); };
  }
  if (!h.addressPlace) {
    h.addressPlace = [](const std::string&, const std::string&) {
      return std::unique_ptr<place>();
    };
  }

  if (!h.localBase) h.localBase = [] { return std::string(); };
  if (!h.token) h.token = [](const http::Request&) { return std::string(); };
  if (!h.forward) {
    h.forward = [](http::ResponseWriter& w, http::Request&) {
      w.header().set("Content-Length", "0");
      w.writeHeader(502);
    };
  }
  return h;
}

ServingHooks& installed() {
  // Built with defaults on first use, so hooks work before any setServingHooks call.
  static ServingHooks hooks = withDefaults({});
  return hooks;
}

}  // namespace

void setServingHooks(ServingHooks hooks) { installed() = withDefaults(std::move(hooks)); }

const ServingHooks& servingHooks() { return installed(); }

}  // namespace corvane
