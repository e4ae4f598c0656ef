// A GLib main loop over a main context of its own, run on a thread of its own
// (the context is that thread's default while the loop runs): where the
// tests' and the benchmarks' GStreamer RTSP servers do their work.
#pragma once

#include <glib.h>

#include <functional>
#include <thread>

namespace test_support {

class GlibLoopThread {
 public:
  // The context and its loop, not running yet.
  GlibLoopThread();
  // Stops a loop still running.
  ~GlibLoopThread();
  GlibLoopThread(const GlibLoopThread&) = delete;
  GlibLoopThread& operator=(const GlibLoopThread&) = delete;

  // What to attach sources to before Start().
  GMainContext* Context() const { return context_; }
  void Start();
  // Runs last on the loop's thread, where what the loop serves can still be
  // closed in order, then ends the loop and joins the thread.
  void Stop(std::function<void()> last);

 private:
  static gboolean RunLast(gpointer data);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::function<void()> last_;
  std::thread thread_;
};

}  // namespace test_support
