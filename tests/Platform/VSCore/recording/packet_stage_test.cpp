// The order of a stream's sound and pictures on their way to the writer, on
// its own: packets stored at given times arrive at given instants, and the
// writer takes what is due.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "packet_stage.h"

namespace {

struct Step {
  char op;  // 'v', 'a': a picture or sound arrives; 'w': the writer takes what is due
  std::int64_t storedMs;
  std::int64_t monoMs;  // the instant of the step
};

// What reached the writer, in order ("v40", "a100"), with a "|" where the
// writer looked.
std::string Written(const std::vector<Step>& steps, bool fragmentOpen, std::size_t boundBytes) {
  vs_core::PacketStage stage;
  stage.SetKinds(true, true);
  std::string written;
  const auto write = [&written](const vs_core::HeldPacket& held) {
    written +=
        (written.empty() ? "" : " ") + std::string(held.video ? "v" : "a") + std::to_string(held.storedUs / 1000);
  };
  for (const Step& step : steps) {
    const std::int64_t nowUs = step.monoMs * 1000;
    if (step.op == 'w') {
      written += written.empty() ? "|" : " |";
    } else {
      vs_core::HeldPacket held;
      held.video = step.op == 'v';
      held.storedUs = step.storedMs * 1000;
      held.monoUs = nowUs;
      held.data = {0};
      if (stage.Arrive(held, fragmentOpen)) {
        write(held);
      } else {
        stage.Push(held);
      }
    }
    for (int kind = 0; (kind = stage.Due(nowUs, false, fragmentOpen, boundBytes)) >= 0;) write(stage.Pop(kind));
  }
  return written;
}

TEST(PacketStage, HandsOnSoundAndPicturesInTheOrderOfTheirStoredTimes) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool fragmentOpen;
    std::size_t boundBytes;
    const char* written;
  };
  const Case cases[] = {
      {"sound ahead of the pictures waits until they pass it",
       {{'v', 0, 0}, {'a', 100, 10}, {'v', 40, 40}, {'v', 80, 80}, {'v', 120, 120}},
       true,
       1 << 20,
       "v0 v40 v80 a100"},
      {"sound behind the pictures holds them until it passes them",
       {{'a', 0, 0}, {'v', 40, 10}, {'a', 20, 30}, {'a', 60, 50}},
       true,
       1 << 20,
       "a0 a20 v40"},
      {"a kind that falls silent is waited for a second at most",
       {{'a', 0, 0}, {'v', 40, 40}, {'w', 0, 999}, {'w', 0, 1000}},
       true,
       1 << 20,
       "a0 | | v40"},
      {"before a fragment opens, sound waits a second for the key frame",
       {{'a', 0, 0}, {'w', 0, 999}, {'w', 0, 1000}},
       false,
       1 << 20,
       "| | a0"},
      {"over the bound, nothing is waited for", {{'v', 0, 0}, {'a', 100, 10}, {'a', 140, 20}}, true, 1, "v0 a100"},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(c.steps, c.fragmentOpen, c.boundBytes), c.written) << c.name;
}

}  // namespace
