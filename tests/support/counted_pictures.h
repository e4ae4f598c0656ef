// The pictures of a recording of the counter clip (tests/support/
// make_counter_clip.sh), decoded from the archive's fragments: each with the
// wall clock it is stored at and the number the clip drew into it, so that a
// test knows when the camera sent it (the clip's time: number x 40 ms).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct CountedPicture {
  std::int64_t storedUs;  // wall clock, microseconds since the epoch
  int number;             // as its top rows show it
  std::size_t fragment;   // of the rows in time order
};

constexpr std::int64_t kCounterFrameUs = 40'000;

// Every picture of a camera's stream in the archive folder, in the order of
// the index's rows and of their packets; a packet that decodes to no picture
// gives none. Throws local_arc::ArchiveError when a fragment cannot be read.
std::vector<CountedPicture> CountedPictures(const std::string& folder, const std::string& camera, int quality);

}  // namespace test_support
