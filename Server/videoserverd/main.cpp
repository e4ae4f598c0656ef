/*
 * Hands the command line to VideoServerMain and returns its exit code.
 */
#include "headless/entry.h"

int main(int argc, char* argv[]) { return video_server_lite::VideoServerMain(argc, argv); }
