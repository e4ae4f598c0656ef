// The server's cloud-connection state for other processes on the machine:
// while the server runs, "online" or "offline" is written into the shared
// state file once a period, and the desktop program reads it back. The file
// exists only while the publisher runs. The service publishes under
// utils::ServerStateName of its configuration file, so that servers of other
// configurations on the machine keep files of their own.
#pragma once

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/vscore/utils/entity_id.h"
#include "utils/file_security.h"

namespace video_server_lite {

// A counting semaphore whose timed wait runs on the monotonic clock, so
// changes of the wall clock neither shorten nor stretch a wait. Failures are
// utils::Error.
class ThreadSemaphore {
 public:
  explicit ThreadSemaphore(std::uint32_t initial = 0);
  ~ThreadSemaphore();
  ThreadSemaphore(const ThreadSemaphore&) = delete;
  ThreadSemaphore& operator=(const ThreadSemaphore&) = delete;

  void Post();
  // True when a post was taken, false when the time ran out first.
  bool Wait(long long milliseconds);
  // Forgets the posts nobody took.
  void Reset();

 private:
  bool InitCondVariable();

  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
  std::uint32_t count_;
};

class OnlineStatePublisher {
 public:
  static constexpr std::chrono::milliseconds kDefaultPeriod{1000};

  // Nothing runs yet. Throws utils::Error when the semaphore cannot be made.
  static std::unique_ptr<OnlineStatePublisher> Create(const std::string& stateName = utils::kServerStateName,
                                                      std::chrono::milliseconds period = kDefaultPeriod);
  // Stops first.
  ~OnlineStatePublisher();
  OnlineStatePublisher(const OnlineStatePublisher&) = delete;
  OnlineStatePublisher& operator=(const OnlineStatePublisher&) = delete;

  // Starts publishing the process-wide core's state (a running task is
  // stopped first).
  void Start();
  // Asks the task to end and returns at once: a pass under way (which may
  // wait for the cameras' states) ends in its own time.
  void RequestStop();
  // Ends the task and waits for it, which removes the file; nothing when
  // none runs.
  void Stop();

 private:
  class Private;
  explicit OnlineStatePublisher(std::unique_ptr<Private> d);
  std::unique_ptr<Private> d_;
};

// The cameras' recording states are published beside it, once a period, in
// the state file of this name: a line "<camera id> <state>" per recorded
// camera (the states of CMainApp::RecordingStates).
constexpr int kRecordingMaxPayload = 64 * 1024;
std::string RecordingStateName(const std::string& stateName = utils::kServerStateName);
// What is published there now; empty when nothing is.
std::map<utils::EntityId, std::string> ReadRecordingStates(const std::string& stateName = utils::kServerStateName);

}  // namespace video_server_lite
