/*
 * Checks the MAC address lookup by interface name: loopback gives zeros, a name without a usable
 * interface an empty string.
 */
#include "platform/vscore/net/net_utils.h"

#include <gtest/gtest.h>

namespace {

TEST(GetMacAddress, LoopbackHasTheAllZeroAddress) { EXPECT_EQ(utils::GetMacAddress("lo"), "00:00:00:00:00:00"); }

TEST(GetMacAddress, UnknownOrUnusableNamesGiveEmpty) {
  for (const char* name : {"", "no-such-if0", "a-name-far-too-long-for-the-kernel", "../lo"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(utils::GetMacAddress(name), "");
  }
}

}  // namespace
