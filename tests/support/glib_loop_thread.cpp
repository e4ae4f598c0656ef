/*
 * Runs a GLib main loop on its own thread and ends it from inside: Stop queues an idle source on
 * the loop's context, whose callback runs the last work and quits the loop, and then joins the
 * thread.
 */
#include "glib_loop_thread.h"

#include <utility>

namespace test_support {

GlibLoopThread::GlibLoopThread() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}

GlibLoopThread::~GlibLoopThread() {
  if (thread_.joinable()) Stop({});
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void GlibLoopThread::Start() {
  thread_ = std::thread([loop = loop_, context = context_] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
}

void GlibLoopThread::Stop(std::function<void()> last) {
  if (!thread_.joinable()) return;
  last_ = std::move(last);
  // Quitting from a source also works when Stop comes before g_main_loop_run has begun: the source
  // waits in the context, while an early g_main_loop_quit would be lost.
  GSource* shutdown = g_idle_source_new();
  g_source_set_callback(shutdown, &GlibLoopThread::RunLast, this, nullptr);
  g_source_attach(shutdown, context_);
  g_source_unref(shutdown);
  thread_.join();
}

gboolean GlibLoopThread::RunLast(gpointer data) {
  auto* self = static_cast<GlibLoopThread*>(data);
  if (self->last_) self->last_();
  g_main_loop_quit(self->loop_);
  return G_SOURCE_REMOVE;
}

}  // namespace test_support
