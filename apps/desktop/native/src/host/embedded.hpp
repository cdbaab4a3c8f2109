// Data compiled into the program by the build (see tools/embed.cmake).
#pragma once

#include <cstdint>
#include <span>

#include "host/documents.hpp"

namespace velmora::host {

// The interface build (the dist folder) as a document table.
DocumentDescriptor embedded_documents();

// The program's 32 × 32 icon as RGBA, 8 bits per channel, rows from the top (4096 bytes).
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace velmora::host
