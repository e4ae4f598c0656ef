// Whether a socket's writes wait for its peer, from the kernel's view of
// the connection. Apart from the tests that use it: the kernel's full view
// of a TCP connection and the C library's older one cannot share a source.
#pragma once

namespace local_view_test {

// The peer's receive window is shut and bytes the socket was given wait
// unsent: the peer takes nothing until it reads.
bool WritesStall(int fd);

}  // namespace local_view_test
