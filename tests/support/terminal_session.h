// A program run on a fresh pseudo-terminal, for dialogues on the terminal:
// the test reads what the program shows, waits for its prompts and types its
// answers as a user would.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

class TerminalSession {
 public:
  // Starts the program with the arguments and the test's environment plus
  // extraEnv ("NAME=value"). Throws std::runtime_error when it cannot start.
  TerminalSession(const std::string& program, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv = {});
  // Ends the program when it still runs.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Reads until the screen ends with the text; false when the program ended
  // or went quiet for seconds first.
  bool WaitFor(const std::string& ending);
  // Waits until the program switched the terminal's echo off.
  bool WaitForEchoOff();
  // Keys as typed; "\x04" at the start of a line is the end of input.
  void Type(const std::string& keys);
  // Reads until the program ends and reaps it: its exit status, -1 when it
  // did not exit by itself.
  int Finish();

  // Everything the terminal showed, line ends as "\n".
  std::string Screen() const;

 private:
  enum Read_t { kData, kEnded, kQuiet };
  Read_t ReadSome();

  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

}  // namespace test_support
