// Every request of the desktop's windows to the cloud runs here: on a thread
// of its own, while the calling (GUI) thread goes on handling its events.
// The cloud client blocks for the whole request (up to its time limit) and
// cannot be interrupted, so the thread is owned by the call and joined before
// the call returns: no request outlives the code that asked for it.
#pragma once

#include <QEventLoop>

#include <functional>

namespace trovix {

// Runs the request on a new thread and handles the calling thread's events
// (the flags say which) until it has ended. What the request throws is
// thrown here.
void RunCloudRequest(const std::function<void()>& request, QEventLoop::ProcessEventsFlags flags);

}  // namespace trovix
