// videoserverd with a device behind its pemu endpoint. There is no transport
// to a real device, so this program serves the address from inside the
// process: a scripted peer answering as the fixture file says, then the
// program entry as it is.
//
//   videoserverd_pemu_peer ADDRESS FIXTURE [videoserverd arguments...]
//
// ADDRESS is what the peer serves ("pemu://device"); FIXTURE is a JSON file in
// the form pemu::testing::TestPeer::FromFixture reads.
#include <fstream>
#include <iostream>
#include <vector>

#include <json/reader.h>

#include "headless/entry.h"
#include "platform/pemu/pemu.h"
#include "platform/pemu/testing.h"

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::cerr << "usage: videoserverd_pemu_peer ADDRESS FIXTURE [videoserverd arguments...]\n";
    return 64;
  }
  Json::Value fixture;
  std::ifstream in(argv[2]);
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!in || !Json::parseFromStream(builder, in, &fixture, &errors)) {
    std::cerr << "videoserverd_pemu_peer: cannot read " << argv[2] << ": " << errors << '\n';
    return 64;
  }
  pemu::Service::AddProcessPeer(argv[1], pemu::testing::TestPeer::FromFixture(fixture));

  std::vector<char*> args{argv[0]};
  args.insert(args.end(), argv + 3, argv + argc);
  args.push_back(nullptr);
  const int status = video_server_lite::VideoServerMain(static_cast<int>(args.size()) - 1, args.data());
  pemu::Service::RemoveProcessPeer(argv[1]);
  return status;
}
