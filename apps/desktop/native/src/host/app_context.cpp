/*
 * Assembles the AppContext from embedded configuration, icon and package data, wrapping the given
 * documents in a shared, read-only provider.
 */
#include "host/app_context.hpp"

#include "host/embedded.hpp"

namespace velmora::host {

AppContext app_context(DocumentDescriptor documents) {
  return AppContext{
      .config = host_config(),
      .documents = std::make_shared<const DocumentProvider>(documents),
      .default_icon = {.width = 32, .height = 32, .rgba = window_icon_rgba()},
      .package = package_info(),
  };
}

}  // namespace velmora::host
