#include "rylpack/byteorder/byteorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// The machine's byte order is what the bytes of a number in memory show:
// the low byte first on a little-endian processor.
TEST(ByteOrder, MachineOrderIsHowNumbersLieInMemory) {
  const std::uint32_t probe = 0x01020304u;
  unsigned char bytes[sizeof probe];
  std::memcpy(bytes, &probe, sizeof probe);
  const int expected = bytes[0] == 0x04 ? LowByteFirst : HighByteFirst;
  EXPECT_EQ(byteorder_machine(), expected);
  EXPECT_TRUE(bytes[0] == 0x04 || bytes[0] == 0x01) << "neither order: " << int(bytes[0]);
}
