#include "machine/wiring.h"

#include "machine/routes.h"
#include "sync/roots.h"

namespace corvane {

void wireSubsystems() {
  PlaceHooks& place = placeHooks();
  place.rootOf = rootOf;
  place.landing = landing;
}

}  // namespace corvane
