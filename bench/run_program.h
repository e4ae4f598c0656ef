// Runs a program as a process of the benchmark and waits for it.
#pragma once

#include <string>
#include <vector>

// arguments[0] is the program's path; environment is all the program gets.
// Aborts unless the program exits with status 0.
void RunProgram(std::vector<std::string> arguments, std::vector<std::string> environment);
