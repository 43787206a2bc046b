// The corvane program: the machine server, or the plim command when asked for it by its first
// argument or by its own file name.
#include <string_view>

#include "cli/plim.h"
#include "machine/embedded_client.h"
#include "machine/local_server.h"
#include "machine/wiring.h"

namespace {

// The base name of argv[0] exactly as passed; "plim.exe" does not count as "plim".
std::string_view baseName(std::string_view arg0) {
  size_t slash = arg0.rfind('/');
  return slash == std::string_view::npos ? arg0 : arg0.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "plim")
    return corvane::cli::plim(argc - 2, argv + 2);
  if (argc > 0 && baseName(argv[0]) == "plim") return corvane::cli::plim(argc - 1, argv + 1);
  corvane::chooseClient();
  corvane::wireSubsystems();
  corvane::serveLocal();
}
