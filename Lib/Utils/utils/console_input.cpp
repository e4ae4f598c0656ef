/*
 * Reads one line from the terminal a key at a time, with echo and canonical mode switched off.
 * ReadConsoleLine keeps a TerminalRestorer on its stack, whose destructor puts back the settings
 * found on entry, and around each read it switches to the quiet settings and back. Both
 * ReadPassword forms are that loop without the mask.
 */
#include "utils/console_input.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace utils {
namespace {

constexpr int kCtrlD = 4;
constexpr int kBackspace = 8;
constexpr int kLineFeed = 10;
constexpr int kCarriageReturn = 13;
constexpr int kDelete = 127;

// Puts the terminal back as it was found, however the reading ends. When
// standard input is no terminal the calls fail harmlessly.
class TerminalRestorer {
 public:
  TerminalRestorer() { saved_ = ::tcgetattr(STDIN_FILENO, &attributes_) == 0; }
  ~TerminalRestorer() {
    if (saved_) ::tcsetattr(STDIN_FILENO, TCSANOW, &attributes_);
  }
  TerminalRestorer(const TerminalRestorer&) = delete;
  TerminalRestorer& operator=(const TerminalRestorer&) = delete;

  const termios& Attributes() const { return attributes_; }
  bool Saved() const { return saved_; }

 private:
  termios attributes_{};
  bool saved_ = false;
};

void ApplyQuiet(const termios& base) {
  termios quiet = base;
  // ICANON goes together with ECHO so that each key arrives at once and the erase keys reach the
  // loop as plain bytes.
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
  ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
}

}  // namespace

std::string ReadConsoleLine(bool mask) {
  const TerminalRestorer restorer;
  if (restorer.Saved()) ApplyQuiet(restorer.Attributes());

  std::string text;
  bool complete = false;
  for (;;) {
    termios current{};
    const bool haveCurrent = ::tcgetattr(STDIN_FILENO, &current) == 0;
    if (haveCurrent) ApplyQuiet(current);
    const int c = std::cin.get();
    if (haveCurrent) ::tcsetattr(STDIN_FILENO, TCSANOW, &current);

    // With ICANON off the terminal delivers Ctrl-D as byte 4 and not as end of input, so both are
    // tested.
    if (c == std::char_traits<char>::eof() || c == kCtrlD) break;
    if (c == kLineFeed || c == kCarriageReturn) {
      complete = true;
      break;
    }
    if (c == kBackspace || c == kDelete) {
      if (!text.empty()) {
        if (mask) std::cout << "\b \b" << std::flush;
        text.pop_back();
      }
      continue;
    }
    text.push_back(static_cast<char>(c));
    if (mask) std::cout << '*' << std::flush;
  }
  std::cout << '\n' << std::flush;
  // Drops the end-of-input state, which would make later reads from std::cin fail at once.
  std::cin.clear();
  // Typing ab and then Ctrl-D gives the empty text, not ab.
  if (!complete) text.clear();
  return text;
}

std::string ReadPassword() { return ReadConsoleLine(false); }

void ReadPassword(std::string& password) { password = ReadConsoleLine(false); }

}  // namespace utils
