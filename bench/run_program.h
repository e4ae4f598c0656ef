// Runs a program as a process of the benchmark and waits for it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// arguments[0] is the program's path; environment is all the program gets.
// Aborts unless the program exits with status 0.
void RunProgram(std::vector<std::string> arguments, std::vector<std::string> environment);

// As RunProgram, and gives what the program wrote to its standard error.
std::string RunProgramForErrors(std::vector<std::string> arguments, std::vector<std::string> environment);

// Starts the program without waiting for it; aborts when it cannot start.
pid_t StartProgram(std::vector<std::string> arguments, std::vector<std::string> environment);
// Waits for a program StartProgram started; true when it exited with 0.
bool WaitForProgram(pid_t child);
