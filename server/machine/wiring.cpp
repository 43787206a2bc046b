#include "machine/wiring.h"

#include <nlohmann/json.hpp>

#include "live/chat_hooks.h"
#include "live/chats.h"
#include "live/live_hooks.h"
#include "live/presence.h"
#include "live/stream.h"
#include "machine/forwarder.h"
#include "machine/gate.h"
#include "machine/local_server.h"
#include "machine/routes.h"
#include "place/listing.h"
#include "place/listing_enrich.h"
#include "place/local_place.h"
#include "place/node_edit.h"
#include "place/node_read.h"
#include "place/represent.h"
#include "place/serve_place.h"
#include "place/serving_hooks.h"
#include "place/stir_payload.h"
#include "store/hooks.h"
#include "sync/keeper.h"
#include "sync/roots.h"
#include "sync/sync_hooks.h"

namespace corvane {

void wireSubsystems() {
  loadViewExts();
  PlaceHooks& place = placeHooks();
  place.rootOf = rootOf;
  place.landing = landing;
  place.servePlace = [](http::ResponseWriter& w, http::Request& r, const std::string& root,
                        const std::string& key, const std::string& path) {
    localPlace here(root, key);
    servePlace(w, r, here, path);
  };

  // The disk store tells the keeper about every change and the chats about chat files; a
  // stream that opens wakes the keeper of its place; the keeper describes changed folders with
  // the same rows a listing has.
  StoreHooks storeSide;
  installChatHooks(storeSide);
  storeSide.attend = [](const std::string& key) { attend(key); };
  setStoreHooks(std::move(storeSide));
  LiveHooks liveSide;
  liveSide.attend = [](const std::string& key) { attend(key); };
  setLiveHooks(std::move(liveSide));
  SyncHooks syncSide;
  syncSide.stirPayload = [](store& s, const std::vector<std::string>& paths) {
    return nlohmann::json(stirPayload(s, paths));
  };
  setSyncHooks(std::move(syncSide));

  // Members left empty keep the behaviour of a server without that subsystem: no
  // representations, no houses and no cloud copy of a place.
  ServingHooks serving;
  serving.serveStream = [](http::ResponseWriter& w, http::Request& r, const std::string& key,
                           const std::string& user,
                           const std::string& session) { serveStream(w, r, key, user, session); };
  serving.hereIn = hereIn;
  serving.writeCursor = [](const std::string& key, const std::string& session,
                           const std::string& body) { writeCursor(key, session, body); };
  serving.signedBody = [](const std::string& body, const std::string& who) {
    return signedBody(body, who);
  };
  serving.chatsOf = [](const std::string& folder, const std::string& key) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const auto& chat : chatsOf(folder, key, {})) rows.push_back(chat);
    return rows.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  serving.localBase = localBaseAddress;
  serving.token = tokenFromRequest;
  serving.forward = [](http::ResponseWriter& w, http::Request& r) { forwardToCloud(w, r); };
  serving.treeRead = treeRead;
  serving.nodeEdit = nodeEditAt;
  serving.treeAs = treeAs;
  setServingHooks(std::move(serving));

  ListingHooks listing;
  listing.nodeListing = nodeListing;
  setListingHooks(std::move(listing));
}

}  // namespace corvane
