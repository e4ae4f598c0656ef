// The share of descriptors the local view may hold, and who holds it.
#include "connection_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using local_view::ConnectionGate;

TEST(LocalViewConnectionBudget, IsTheLimitLessTheServersAndTheCamerasShare) {
  const struct {
    std::size_t limit;
    std::size_t cameras;
    std::size_t budget;
  } cases[] = {
      {1024, 0, 896},     {1024, 1, 864},     {1024, 16, 384},
      {1024, 28, 16},     {1024, 100, 16},     // the page keeps a few; the log says the limit is too low
      {65536, 16, 16384}, {524288, 1, 16384},  // memory bounds it, not the limit
      {0, 0, 16},
  };
  for (const auto& c : cases)
    EXPECT_EQ(local_view::ConnectionBudget(c.limit, c.cameras), c.budget) << c.limit << " " << c.cameras;
}

TEST(LocalViewConnectionGate, TheOldestUnsignedMakesRoomAndSignedInStay) {
  ConnectionGate gate(3, 8);
  std::vector<std::string> evicted;
  const auto admit = [&](const std::string& name) {
    return gate.Admit("127.0.0.1", false, [&evicted, name] { evicted.push_back(name); });
  };
  ConnectionGate::Ticket a = admit("a");
  ConnectionGate::Ticket b = admit("b");
  ConnectionGate::Ticket c = admit("c");
  a.SignedIn();
  ConnectionGate::Ticket d = admit("d");  // b is the oldest unsigned
  ASSERT_TRUE(d);
  EXPECT_EQ(evicted, std::vector<std::string>{"b"});
  EXPECT_EQ(gate.Used(), 3u);
  b = ConnectionGate::Ticket();  // its own end, later, gives nothing back twice
  EXPECT_EQ(gate.Used(), 3u);
  c.SignedIn();
  d.SignedIn();
  EXPECT_FALSE(admit("e"));  // all signed in: no room
  EXPECT_EQ(evicted.size(), 1u);
  c = ConnectionGate::Ticket();
  EXPECT_EQ(gate.Used(), 2u);
  EXPECT_TRUE(admit("f"));
}

TEST(LocalViewConnectionGate, AnAddressHoldsAFewUntilItHasASession) {
  ConnectionGate gate(100, 2);
  std::vector<ConnectionGate::Ticket> held;
  for (int i = 0; i < 2; ++i) held.push_back(gate.Admit("127.0.0.2", false, nullptr));
  EXPECT_FALSE(gate.Admit("127.0.0.2", false, nullptr));
  EXPECT_TRUE(gate.Admit("127.0.0.3", false, nullptr));
  EXPECT_TRUE(gate.Admit("127.0.0.2", true, nullptr));  // its session vouches for it
  held[0].SignedIn();                                   // counts no more against the address
  EXPECT_TRUE(gate.Admit("127.0.0.2", false, nullptr));
}

TEST(LocalViewConnectionGate, AStreamFromTheArchiveTakesItsDescriptorsFromTheBudget) {
  ConnectionGate gate(10, 8);
  ConnectionGate::Ticket viewer = gate.Admit("127.0.0.1", false, nullptr);
  viewer.SignedIn();
  EXPECT_TRUE(viewer.Widen(8));
  EXPECT_EQ(gate.Used(), 9u);
  ConnectionGate::Ticket other = gate.Admit("127.0.0.1", false, nullptr);
  other.SignedIn();
  EXPECT_FALSE(other.Widen(8));
  viewer.Narrow();
  EXPECT_EQ(gate.Used(), 2u);
  EXPECT_TRUE(other.Widen(8));
  other = ConnectionGate::Ticket();
  EXPECT_EQ(gate.Used(), 1u);
}

}  // namespace
