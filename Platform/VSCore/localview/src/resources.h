// The page's files, built into the program (see embed_resources.cmake), so
// the service never opens a file a request names.
#pragma once

#include <cstddef>

namespace local_view {

struct Resource {
  const char* path;  // as requested, from the root: "/app.js"
  const unsigned char* data;
  std::size_t size;
};

extern const Resource kResources[];
extern const std::size_t kResourceCount;

}  // namespace local_view
