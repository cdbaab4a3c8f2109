// Everything the host needs from this program, built once at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "host/config.hpp"
#include "host/documents.hpp"

namespace velmora::host {

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // rows from the top, 4 bytes per pixel
};

struct AppContext {
  HostConfig config;
  std::shared_ptr<const DocumentProvider> documents;
  WindowIcon default_icon;
  PackageInfo package;
};

// Takes over the document descriptor; reads nothing from outside.
AppContext app_context(DocumentDescriptor documents);

}  // namespace velmora::host
