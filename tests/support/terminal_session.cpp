#include "terminal_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "process.h"
#include "spin_until.h"

namespace test_support {
namespace {

// How long the program may stay quiet before a wait gives up.
constexpr int kQuietLimitMs = 20000;

}  // namespace

TerminalSession::TerminalSession(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& extraEnv) {
  const ExecArguments exec(program, args, InheritedEnvironment(extraEnv));
  pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    ::execve(exec.Program(), exec.Argv(), exec.Envp());
    ::_exit(127);
  }
}

TerminalSession::~TerminalSession() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) ::close(master_);
}

TerminalSession::Read_t TerminalSession::ReadSome() {
  pollfd p{master_, POLLIN, 0};
  if (::poll(&p, 1, kQuietLimitMs) <= 0) return kQuiet;
  char buffer[512];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return kEnded;  // EIO once the program's side is closed
  screen_.append(buffer, static_cast<std::size_t>(n));
  return kData;
}

bool TerminalSession::WaitFor(const std::string& ending) {
  const auto ends = [&] {
    const std::string screen = Screen();
    return screen.size() >= ending.size() && screen.compare(screen.size() - ending.size(), ending.size(), ending) == 0;
  };
  while (!ends()) {
    if (ReadSome() != kData) return false;
  }
  return true;
}

bool TerminalSession::WaitForEchoOff() {
  return SpinUntil([&] {
    termios seen{};
    return ::tcgetattr(master_, &seen) == 0 && (seen.c_lflag & ECHO) == 0;
  });
}

void TerminalSession::Type(const std::string& keys) {
  std::size_t at = 0;
  while (at < keys.size()) {
    const ssize_t n = ::write(master_, keys.data() + at, keys.size() - at);
    if (n <= 0) throw std::runtime_error("cannot type on the terminal");
    at += static_cast<std::size_t>(n);
  }
}

int TerminalSession::Finish() {
  Read_t read = kData;
  while (read == kData) read = ReadSome();
  if (read == kQuiet) ::kill(pid_, SIGKILL);  // it waits for input that never comes
  int status = 0;
  const pid_t reaped = ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return reaped > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TerminalSession::Screen() const {
  std::string text;
  for (std::size_t i = 0; i < screen_.size(); ++i) {
    if (screen_[i] == '\r' && i + 1 < screen_.size() && screen_[i + 1] == '\n') continue;
    text += screen_[i];
  }
  return text;
}

}  // namespace test_support
