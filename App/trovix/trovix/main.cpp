/*
 * Hands the command line to TrovixMain and returns its result.
 */
#include "shell/widgets/StartUp.h"

int main(int argc, char* argv[]) { return trovix::TrovixMain(argc, argv); }
