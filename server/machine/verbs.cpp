#include "machine/verbs.h"

namespace corvane {

void machineVerb(http::ResponseWriter& w, http::Request& r, const std::string& verb) {
  http::writeError(w, 404, "no such path");
}

}  // namespace corvane
