#include "machine/wiring.h"

#include "machine/forwarder.h"
#include "machine/gate.h"
#include "machine/local_server.h"
#include "machine/routes.h"
#include "place/listing.h"
#include "place/local_place.h"
#include "place/node_edit.h"
#include "place/node_read.h"
#include "place/serve_place.h"
#include "place/serving_hooks.h"
#include "sync/roots.h"

namespace corvane {

void wireSubsystems() {
  PlaceHooks& place = placeHooks();
  place.rootOf = rootOf;
  place.landing = landing;
  place.servePlace = [](http::ResponseWriter& w, http::Request& r, const std::string& root,
                        const std::string& key, const std::string& path) {
    localPlace here(root, key);
    servePlace(w, r, here, path);
  };

  // Members left empty keep the behaviour of a server without that subsystem: no event stream
  // (404), nobody present, cursors dropped, no chats, no representations, no
  // houses and no cloud copy of a place.
  ServingHooks serving;
  serving.localBase = localBaseAddress;
  serving.token = tokenFromRequest;
  serving.forward = [](http::ResponseWriter& w, http::Request& r) { forwardToCloud(w, r); };
  serving.treeRead = treeRead;
  serving.nodeEdit = nodeEditAt;
  setServingHooks(std::move(serving));

  ListingHooks listing;
  listing.nodeListing = nodeListing;
  setListingHooks(std::move(listing));
}

}  // namespace corvane
