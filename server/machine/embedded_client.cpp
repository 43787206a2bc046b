#include "machine/embedded_client.h"

#include <cstdlib>

// Laid out by the build step (cmake/embed_client.cmake): a table of (path, bytes, size)
// entries, then one of zeros.
extern "C" const corvane::EmbeddedFile corvane_client_files[];
extern "C" const size_t corvane_client_count;

namespace corvane {

std::shared_ptr<ClientFiles> builtInClient() {
  return embeddedClientFiles(corvane_client_files, corvane_client_count);
}

void chooseClient() {
  const char* src = std::getenv("CORVANE_SRC");
  setClient(src && *src ? diskClientFiles(src) : builtInClient());
}

}  // namespace corvane
