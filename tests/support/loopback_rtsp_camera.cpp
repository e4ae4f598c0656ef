// The loopback RTSP server as a process of its own, a camera a test can
// freeze (SIGSTOP) or end (SIGKILL) as a real one freezes or goes:
//
//   loopback_rtsp_camera CLIP PORT READY_FILE [udp]
//
// serves CLIP (MP4: H.264, and AAC when it has sound) at
// rtsp://127.0.0.1:PORT/clip over TCP (with "udp", over UDP too, where what
// a client does not take in time is lost), creates READY_FILE once it
// listens, and runs until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

#include "loopback_rtsp_server.h"

int main(int argc, char** argv) {
  const bool udp = argc == 5 && std::string(argv[4]) == "udp";
  if (argc != 4 && !udp) {
    std::fprintf(stderr, "usage: %s CLIP PORT READY_FILE [udp]\n", argv[0]);
    return 2;
  }
  // Blocked before the server's threads start, so that they inherit it and
  // only the wait below takes the signal.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    const test_support::LoopbackRtspServer camera(
        argv[1], std::string(), std::string(),
        udp ? test_support::LoopbackRtspServer::kUdpOrTcp : test_support::LoopbackRtspServer::kTcpOnly,
        std::atoi(argv[2]));
    std::ofstream(argv[3]) << camera.Url() << "\n";
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
