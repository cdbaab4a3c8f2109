// Linked into velmora-desktop-next only: replaces the program's (weak) version.
#include "host/config.hpp"

namespace velmora::host {

std::string_view program_version() { return VELMORA_NEXT_VERSION; }

}  // namespace velmora::host
