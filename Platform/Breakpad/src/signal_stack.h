// Alternate signal stacks for the crash handler. A thread that overflows its
// stack can only run a signal handler on a stack of its own, and the kernel
// keeps one per thread, so every thread of a process that links the crash
// handler gets one when it starts (see signal_stack.cpp).
#pragma once

namespace google_breakpad {
namespace signal_stack {

// Gives the calling thread an alternate signal stack when it has none. The
// stack stays for the life of the thread: it may be running on it.
void EnsureForThisThread();

}  // namespace signal_stack
}  // namespace google_breakpad
