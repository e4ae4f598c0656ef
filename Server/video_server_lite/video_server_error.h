// The exception of the media-core adapter: loading, configuring and starting
// the server.
#pragma once

#include <stdexcept>

namespace video_server_lite {

class VideoServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace video_server_lite
