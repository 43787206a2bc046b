// The corvane program: the machine server, or the plim command when asked for it by its first
// argument or by its own file name.
#include <cstdio>
#include <string_view>

#include "machine/embedded_client.h"
#include "machine/local_server.h"
#include "machine/wiring.h"

namespace {

int plim(int argc, char** argv) {
  std::fputs("plim: the plim command is not built yet\n", stderr);
  return 1;
}

// The base name of argv[0] exactly as passed; "plim.exe" does not count as "plim".
std::string_view baseName(std::string_view arg0) {
  size_t slash = arg0.rfind('/');
  return slash == std::string_view::npos ? arg0 : arg0.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "plim") return plim(argc - 2, argv + 2);
  if (argc > 0 && baseName(argv[0]) == "plim") return plim(argc - 1, argv + 1);
  corvane::chooseClient();
  corvane::wireSubsystems();
  corvane::serveLocal();
}
