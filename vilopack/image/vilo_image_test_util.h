// Comparisons of float arrays shared by the module's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vilo_image_test {

inline std::uint32_t bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Bit-for-bit equality of two float arrays, naming the first difference.
inline ::testing::AssertionResult SameBits(const std::vector<float> &got,
                                           const std::vector<float> &want) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size();
  for (std::size_t i = 0; i < got.size(); ++i)
    if (bits(got[i]) != bits(want[i]))
      return ::testing::AssertionFailure()
             << "at " << i << ": " << got[i] << " where " << want[i] << " was expected";
  return ::testing::AssertionSuccess();
}

}  // namespace vilo_image_test
