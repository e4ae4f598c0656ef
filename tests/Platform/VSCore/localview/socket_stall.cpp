/*
 * Reads one snapshot of the kernel's TCP state; a failed query counts as no stall.
 */
#include "socket_stall.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <stddef.h>
#include <sys/socket.h>

namespace local_view_test {

bool WritesStall(int fd) {
  tcp_info info{};
  socklen_t size = sizeof info;
  // A kernel may fill less of the struct; an unfilled window would stay zero and look shut.
  return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
         size >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd && info.tcpi_snd_wnd == 0 &&
         info.tcpi_notsent_bytes > 0;
}

}  // namespace local_view_test
