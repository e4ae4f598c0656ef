// Reading a line typed at the terminal without showing it.
#pragma once

#include <string>

namespace utils {

// Reads one line from standard input with the terminal's echo and line editing
// off. With mask set, every accepted character is answered with "*" and every
// erase with "\b \b" on standard output. Backspace and Delete erase the last
// character; line feed or carriage return end the line; Ctrl-D or the end of
// input end it with the empty text. A line break is written at the end and the
// terminal is restored, also when an exception leaves the reading.
std::string ReadConsoleLine(bool mask);

// ReadConsoleLine without mask.
std::string ReadPassword();
void ReadPassword(std::string& password);

}  // namespace utils
