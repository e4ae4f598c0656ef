// The reference of bench_startup: a program that only parses the
// configuration file with JsonCpp (comments allowed, as the desktop reads it).
//   startup_reference FILE
#include <json/reader.h>

#include <fstream>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  Json::Value document;
  return Json::Reader().parse(in, document, true) ? 0 : 1;
}
