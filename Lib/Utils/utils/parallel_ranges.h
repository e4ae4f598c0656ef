// Work over a large list split into ranges that several threads do at once:
// the configuration's thousands of cameras are parsed, read and merged so.
#pragma once

#include <cstddef>
#include <functional>

namespace utils {

// Calls work(begin, end) on consecutive ranges covering [0, count), each on a
// thread of its own (the caller's thread takes the first range), and returns
// when every range is done: the threads are made and joined here. Fewer than
// `serialBelow` items are done in one call on the caller's thread, as are
// all items when there is one processor. The ranges must touch disjoint data.
// An exception that work raises ends its range; once every range is done the
// exception of the first range that raised one is raised again, so a work
// that stops at its first failing item raises what a loop over the whole
// list would.
void ForEachRange(std::size_t count, std::size_t serialBelow,
                  const std::function<void(std::size_t begin, std::size_t end)>& work);

}  // namespace utils
