#include "platform/breakpad/exception_handler.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <ucontext.h>

#include <atomic>
#include <mutex>

#include "minidump_writer.h"
#include "raw_syscalls.h"
#include "signal_stack.h"

namespace google_breakpad {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS, SIGTRAP};
constexpr int kCrashSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0];
constexpr std::size_t kChildStackSize = 512u << 10;
constexpr int kMaxInstalled = 16;

// Installed handlers, the last one active. Changed under the mutex in normal
// context; the signal handler only reads.
std::mutex g_install_mutex;
ExceptionHandler::Private* g_installed[kMaxInstalled];
std::atomic<int> g_installed_count{0};
struct sigaction g_previous_actions[kCrashSignalCount];

// The first crashing thread writes the dump; others wait until the previous
// handlers are back and then pass their signal on.
std::atomic<pid_t> g_crashing_thread{0};
std::atomic<bool> g_handlers_restored{false};

// One dump at a time: a requested dump and a crash share the descriptor.
std::atomic<bool> g_dump_busy{false};

void RestorePreviousHandlers() {
  for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &g_previous_actions[i], nullptr);
}

// Gives the signal to whatever handles it now. A fault repeats by itself when
// the handler returns to the faulting instruction; anything else (abort,
// kill, a breakpoint that has already advanced) is raised again.
__attribute__((no_sanitize("address"))) void PassOn(int sig, const siginfo_t* info) {
  const bool refaults =
      info != nullptr && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
  if (!refaults) sys::TgKill(sys::GetPid(), sys::GetTid(), sig);
}

void CrashSignalHandler(int sig, siginfo_t* info, void* ucontext);

void InstallHandlersLocked() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (int s : kCrashSignals) sigaddset(&action.sa_mask, s);
  action.sa_sigaction = CrashSignalHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int i = 0; i < kCrashSignalCount; ++i) sigaction(kCrashSignals[i], &action, &g_previous_actions[i]);
  g_handlers_restored.store(false);
}

struct ChildArgs {
  const DumpRequest* request;
  int go_fd;
};

// Runs in the helper process: waits until the parent has allowed it to trace,
// writes the dump and reports through its exit status.
int DumpChildMain(void* arg) {
  const ChildArgs* args = static_cast<const ChildArgs*>(arg);
  // A fault in here must end this process, not run the crash handler it
  // inherited (which would wait for a dump that never comes).
  struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
  };
  for (int s : kCrashSignals) {
    const KernelAction action{SIG_DFL, 0, nullptr, 0};
    sys::Call(SYS_rt_sigaction, s, reinterpret_cast<long>(&action), 0, sizeof action.mask);
  }
  char go = 0;
  while (sys::Read(args->go_fd, &go, 1) < 0 && errno == EINTR) {
  }
  sys::Exit(WriteMinidumpOfProcess(*args->request) ? 0 : 1);
  return 0;
}

}  // namespace

class ExceptionHandler::Private {
 public:
  Private(const MinidumpDescriptor& descriptor, FilterCallback filter, MinidumpCallback callback, void* context)
      : descriptor_(descriptor), filter_(filter), callback_(callback), context_(context) {
    void* stack = mmap(nullptr, kChildStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) throw ExceptionHandlerError("cannot allocate the dump helper's stack");
    child_stack_ = static_cast<char*>(stack);
  }

  ~Private() { munmap(child_stack_, kChildStackSize); }

  Private(const Private&) = delete;
  Private& operator=(const Private&) = delete;

  // Async-signal-safe: writes one dump through a helper process.
  bool Dump(DumpRequest& request) {
    int fd = -1;
    bool own_fd = false;
    if (descriptor_.IsFD()) {
      fd = descriptor_.fd();
    } else {
      descriptor_.UpdatePath();
      const char* path = descriptor_.path();
      if (path == nullptr) return false;
      // Dumps hold process memory: readable by the owner only.
      fd = sys::Open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      own_fd = true;
    }
    if (fd < 0) return false;

    request.pid = sys::GetPid();
    request.fd = fd;
    request.blocks = blocks_;
    request.block_count = block_count_.load(std::memory_order_acquire);

    bool ok = false;
    int go[2];
    if (sys::Pipe(go) == 0) {
      ChildArgs args{&request, go[0]};
      // No shared memory, no exit signal (the program's SIGCHLD handling is
      // not disturbed), and never traced along with us by a debugger.
      const pid_t child = clone(DumpChildMain, child_stack_ + kChildStackSize, CLONE_UNTRACED, &args);
      if (child > 0) {
        // Systems that restrict ptrace to ancestors need our permission.
        sys::Call(SYS_prctl, PR_SET_PTRACER, child);
        sys::WriteAll(go[1], "g", 1);
        int status = 0;
        if (sys::WaitPid(child, &status, __WALL) == child) ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        sys::Call(SYS_prctl, PR_SET_PTRACER, 0);
      }
      sys::Close(go[0]);
      sys::Close(go[1]);
    }
    if (own_fd) sys::Close(fd);
    return ok;
  }

  // Inside the signal handler.
  void HandleSignal(siginfo_t* info, void* ucontext) {
    if (filter_ != nullptr && !filter_(context_)) return;
    // A requested dump in progress gets a few seconds to finish.
    for (int waited = 0; g_dump_busy.exchange(true) && waited < 5000; ++waited) sys::SleepMs(1);
    DumpRequest request;
    request.thread_id = sys::GetTid();
    request.ucontext_address = reinterpret_cast<std::uintptr_t>(ucontext);
    request.siginfo_address = reinterpret_cast<std::uintptr_t>(info);
    const bool ok = Dump(request);
    if (callback_ != nullptr) callback_(descriptor_, context_, ok);
  }

  bool WriteRequested(const ucontext_t& ucontext) {
    while (g_dump_busy.exchange(true)) sys::SleepMs(1);
    DumpRequest request;
    request.requested = true;
    request.thread_id = sys::GetTid();
    request.ucontext_address = reinterpret_cast<std::uintptr_t>(&ucontext);
    const bool ok = Dump(request);
    const MinidumpDescriptor written = descriptor_;
    g_dump_busy.store(false);
    if (callback_ != nullptr) callback_(written, context_, ok);
    return ok;
  }

  void Register(void* ptr, std::size_t length) {
    if (ptr == nullptr) return;
    std::lock_guard<std::mutex> lock(blocks_mutex_);
    const std::size_t count = block_count_.load(std::memory_order_relaxed);
    if (count >= kMaxAppMemoryBlocks) return;
    blocks_[count] = AppMemoryBlock{reinterpret_cast<std::uintptr_t>(ptr), length};
    block_count_.store(count + 1, std::memory_order_release);
  }

  void Unregister(void* ptr) {
    std::lock_guard<std::mutex> lock(blocks_mutex_);
    const std::size_t count = block_count_.load(std::memory_order_relaxed);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(ptr);
    for (std::size_t i = 0; i < count; ++i) {
      if (blocks_[i].address != address) continue;
      for (std::size_t k = i + 1; k < count; ++k) blocks_[k - 1] = blocks_[k];
      block_count_.store(count - 1, std::memory_order_release);
      return;
    }
  }

  MinidumpDescriptor descriptor_;
  FilterCallback filter_;
  MinidumpCallback callback_;
  void* context_;
  bool installed_ = false;

 private:
  char* child_stack_ = nullptr;
  std::mutex blocks_mutex_;
  AppMemoryBlock blocks_[kMaxAppMemoryBlocks] = {};
  std::atomic<std::size_t> block_count_{0};
};

namespace {

// Entry of every crash signal. Reads of the kernel's signal frame are left
// uninstrumented: it lies in stack memory the sanitizer did not hand out.
__attribute__((no_sanitize("address"))) void CrashSignalHandler(int sig, siginfo_t* info, void* ucontext) {
  const pid_t self = sys::GetTid();
  pid_t expected = 0;
  if (!g_crashing_thread.compare_exchange_strong(expected, self)) {
    while (!g_handlers_restored.load()) sys::SleepMs(1);
    PassOn(sig, info);
    return;
  }
  const int count = g_installed_count.load();
  if (count > 0 && g_installed[count - 1] != nullptr) g_installed[count - 1]->HandleSignal(info, ucontext);
  RestorePreviousHandlers();
  g_handlers_restored.store(true);
  PassOn(sig, info);
}

}  // namespace

ExceptionHandler::ExceptionHandler(const MinidumpDescriptor& descriptor, FilterCallback filter,
                                   MinidumpCallback callback, void* callback_context, bool install_handler,
                                   int server_fd) {
  if (server_fd != -1) throw ExceptionHandlerError("out-of-process dump writing is not available");
  d_ = std::make_unique<Private>(descriptor, filter, callback, callback_context);
  if (!install_handler) return;
  std::lock_guard<std::mutex> lock(g_install_mutex);
  const int count = g_installed_count.load();
  if (count >= kMaxInstalled) throw ExceptionHandlerError("too many exception handlers installed");
  if (count == 0) InstallHandlersLocked();
  g_installed[count] = d_.get();
  g_installed_count.store(count + 1);
  d_->installed_ = true;
  // Other threads got theirs when they started.
  signal_stack::EnsureForThisThread();
}

ExceptionHandler::~ExceptionHandler() {
  if (!d_->installed_) return;
  std::lock_guard<std::mutex> lock(g_install_mutex);
  const int count = g_installed_count.load();
  for (int i = 0; i < count; ++i) {
    if (g_installed[i] != d_.get()) continue;
    for (int k = i + 1; k < count; ++k) g_installed[k - 1] = g_installed[k];
    g_installed[count - 1] = nullptr;
    g_installed_count.store(count - 1);
    break;
  }
  if (g_installed_count.load() == 0 && !g_handlers_restored.load()) RestorePreviousHandlers();
}

const MinidumpDescriptor& ExceptionHandler::minidump_descriptor() const { return d_->descriptor_; }

bool ExceptionHandler::WriteMinidump() {
  // The context is taken here, so the dump shows this call and its callers.
  ucontext_t context;
  if (getcontext(&context) != 0) return false;
  return d_->WriteRequested(context);
}

void ExceptionHandler::RegisterAppMemory(void* ptr, std::size_t length) { d_->Register(ptr, length); }

void ExceptionHandler::UnregisterAppMemory(void* ptr) { d_->Unregister(ptr); }

}  // namespace google_breakpad
