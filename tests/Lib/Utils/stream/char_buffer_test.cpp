/*
 * Checks that a fixed-size buffer starts zeroed, refuses reads and writes that would leave its
 * data, and ends the program when the guard bytes around the data are damaged.
 */
#include "utils/char_buffer.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

TEST(CharBuffer, CopiesInsideTheDataAndRefusesWhatDoesNotFit) {
  utils::CharBuffer<16> buffer;
  EXPECT_EQ(buffer.Size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(buffer.Data()[i], 0);

  EXPECT_TRUE(buffer.WriteAt(12, std::uint32_t{0x04030201}));
  std::uint32_t value = 0;
  EXPECT_TRUE(buffer.ReadAt(12, &value));
  EXPECT_EQ(value, 0x04030201u);

  // 13 + 4 = 17 is past the 16 bytes, and the refused read leaves value as it was.
  EXPECT_FALSE(buffer.WriteAt(13, std::uint32_t{0xFFFFFFFF}));
  EXPECT_FALSE(buffer.ReadAt(13, &value));
  EXPECT_EQ(value, 0x04030201u);
  // This offset plus one byte wraps round to 0, so comparing the plain sum with 16 would accept
  // it.
  EXPECT_FALSE(buffer.WriteAt(static_cast<std::size_t>(-1), std::uint8_t{1}));

  const char text[] = "0123456789abcdef";
  EXPECT_TRUE(buffer.MemCopy(0, text, 16));
  EXPECT_FALSE(buffer.MemCopy(1, text, 16));
  // An empty copy may start at the end, 16, but not beyond it.
  EXPECT_FALSE(buffer.MemCopy(17, text, 0));
  EXPECT_TRUE(buffer.MemCopy(16, text, 0));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Data()), 16), "0123456789abcdef");
  buffer.CheckBufferOverrunAssert();
}

TEST(CharBufferDeathTest, DamagedGuardStopsTheProgram) {
  for (std::size_t offset : {std::size_t{16}, std::size_t{17}}) {
    utils::CharBuffer<16> buffer;
    buffer.Data()[offset] = 0x11;  // the zero byte, then the stop tag
    EXPECT_DEATH(buffer.CheckBufferOverrunAssert(), "guard bytes damaged");
  }
  utils::CharBuffer<16> buffer;
  *(buffer.Data() - 1) = 0x00;  // the start tag
  EXPECT_DEATH(buffer.CheckBufferOverrunAssert(), "guard bytes damaged");
}

}  // namespace
