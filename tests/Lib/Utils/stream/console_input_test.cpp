#include "utils/console_input.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "spin_until.h"

namespace {

struct Outcome {
  std::string result;      // what the reading returned
  std::string screen;      // what the terminal received
  bool quietWhileReading;  // echo and line editing were off before typing
  bool restoredAfter;      // and back as before once the call returned
};

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::string ReadUntilEnd(int fd) {
  std::string out;
  char buffer[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the child's side is closed
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// The closing line break of a child's reading stays off the test's output.
void SilenceStdout() {
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null != nullptr) ::dup2(::fileno(null), STDOUT_FILENO);
}

// A child still running once its output ran dry waits for input that never
// comes: it is ended before it is reaped, so a fault fails the test instead of
// hanging it.
void EndAndReap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Runs the reading in a child whose terminal is a fresh pseudo-terminal, types
// the keys once the child has switched echo off and collects what happened.
Outcome TypeAtTerminal(const std::string& keys, bool mask) {
  Outcome outcome{};
  int report[2];
  if (::pipe(report) != 0) throw std::runtime_error("pipe");
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    ::close(report[0]);
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    const std::string line = mask ? utils::ReadConsoleLine(true) : utils::ReadPassword();
    termios after{};
    ::tcgetattr(STDIN_FILENO, &after);
    const tcflag_t bits = ECHO | ICANON;
    const bool restored = (before.c_lflag & bits) == bits && (after.c_lflag & bits) == bits;
    const std::string message = std::string(restored ? "1" : "0") + line;
    WriteAll(report[1], message);
    ::_exit(0);
  }
  ::close(report[1]);

  outcome.quietWhileReading = test_support::SpinUntil(
      [&] {
        termios seen{};
        return ::tcgetattr(master, &seen) == 0 && (seen.c_lflag & (ECHO | ICANON)) == 0;
      },
      std::chrono::seconds(5));
  if (outcome.quietWhileReading)
    WriteAll(master, keys);
  else
    ::kill(pid, SIGKILL);  // it would wait for keys forever

  const std::string message = ReadUntilEnd(report[0]);
  outcome.screen = ReadUntilEnd(master);
  ::close(report[0]);
  ::close(master);
  EndAndReap(pid);
  if (!message.empty()) {
    outcome.restoredAfter = message[0] == '1';
    outcome.result = message.substr(1);
  }
  return outcome;
}

TEST(ConsoleInput, ReadsALineWithEchoOffAndRestoresTheTerminal) {
  struct Case {
    const char* name;
    std::string keys;
    bool mask;
    std::string result;
    std::string screen;  // the terminal turns "\n" into "\r\n"
  };
  const Case cases[] = {
      {"masked erase",
       "ab\x7f"
       "c\n",
       true, "ac", "**\b \b*\r\n"},
      {"backspace key",
       "ab\b"
       "c\n",
       true, "ac", "**\b \b*\r\n"},
      {"password",
       "ab\x7f"
       "c\n",
       false, "ac", "\r\n"},
      {"erase on empty line", "\x7fx\n", true, "x", "*\r\n"},
      {"carriage return", "secret\r", false, "secret", "\r\n"},
      {"ctrl-d discards", "abc\x04", true, "", "***\r\n"},
      {"empty line", "\n", false, "", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = TypeAtTerminal(c.keys, c.mask);
    EXPECT_TRUE(outcome.quietWhileReading);
    EXPECT_TRUE(outcome.restoredAfter);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.screen, c.screen);
  }
}

TEST(ConsoleInput, EndOfInputWithoutTerminalGivesEmpty) {
  // Standard input from a pipe: no terminal to switch, same rules.
  for (const auto& [input, expected] :
       {std::pair<std::string, std::string>{"abc", ""}, std::pair<std::string, std::string>{"abc\ndef", "abc"}}) {
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::close(in[0]);
      SilenceStdout();
      ::close(in[1]);
      ::close(out[0]);
      const std::string line = utils::ReadPassword();
      WriteAll(out[1], line);
      ::_exit(0);
    }
    ::close(in[0]);
    ::close(out[1]);
    WriteAll(in[1], input);
    ::close(in[1]);
    EXPECT_EQ(ReadUntilEnd(out[0]), expected);
    ::close(out[0]);
    EndAndReap(pid);
  }
}

TEST(ConsoleInput, OutParameterFormFillsTheText) {
  int in[2];
  int out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::close(in[1]);
    SilenceStdout();
    ::close(out[0]);
    std::string line = "previous";
    utils::ReadPassword(line);
    WriteAll(out[1], line);
    ::_exit(0);
  }
  ::close(in[0]);
  ::close(out[1]);
  WriteAll(in[1], "pw\r");
  ::close(in[1]);
  EXPECT_EQ(ReadUntilEnd(out[0]), "pw");
  ::close(out[0]);
  EndAndReap(pid);
}

}  // namespace
