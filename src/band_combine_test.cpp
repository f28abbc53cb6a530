// The one-pass row of a new output against the general way: integrating
// one-pixel cells of input 1 and combining them into a row of dummies.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "rylpack/ipol/ipol.h"
#include "rylpack/reference/reference.h"
#include "src/band_internal.h"

namespace {

std::uint32_t bits_of(float v) { return std::bit_cast<std::uint32_t>(v); }

// Values that catch a kernel taking a shortcut: dummies of input 1 (-1, and
// -1.05 inside the tolerance), both zeros, NaN, infinities, a denormal,
// large and small magnitudes.
float special(std::mt19937 &rng) {
  static const float table[] = {-1.0f,
                                -1.05f,
                                0.0f,
                                -0.0f,
                                std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::denorm_min(),
                                3.0e38f,
                                1.0e-30f};
  std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(std::size(table)));
  const int k = pick(rng);
  if (k < static_cast<int>(std::size(table))) return table[k];
  return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
}

TEST(BandCombine, OnePassRowEqualsIntegratingAndCombiningBitForBit) {
  std::mt19937 rng(20261214);
  const struct {
    float dummy1, ddummy1;  // input 1's dummy (0: none)
    float fill, ddummy0;    // the output's dummy, which fills it (0: none)
    float minimum;          // minimum coverage (above 1: no whole pixel counts)
  } cases[] = {
      {-1.0f, 0.1f, -1.0f, 0.1f, 0.5f},
      {0.0f, 0.0f, -1.0f, 0.1f, 0.5f},
      {-1.0f, 0.1f, 0.0f, 0.0f, 0.5f},
      {-1.0f, 0.1f, 7.5f, 0.5f, 1.0f},
      {-1.0f, 0.1f, -1.0f, 0.1f, 1.5f},
  };
  const float saved_minimum = Ipolmin(-1.0f);
  for (const auto &c : cases) {
    Ipolmin(c.minimum);
    for (int n = 0; n <= 13; ++n) {
      for (int round = 0; round < 20; ++round) {
        std::vector<float> in(static_cast<std::size_t>(n)), line(in.size());
        for (float &v : in) v = special(rng);
        for (float &v : line) v = special(rng);
        std::vector<double> band(in.size());
        std::vector<float> bandf(in.size());
        std::vector<std::int32_t> band_ok(in.size());
        const int sign = round % 2 ? -1 : 1;
        for (std::size_t k = 0; k < in.size(); ++k) {
          band_ok[k] = std::fabs(line[k] - -1.0f) <= 0.1f ? 0 : -1;
          band[k] = sign * static_cast<double>(line[k]);
          bandf[k] = static_cast<float>(band[k]);
        }
        // The general way: cells [k - 0.5, k + 0.5] of a one-row image,
        // combined into a row filled with the output's dummy.
        std::vector<int> count(in.size() + 1);
        std::vector<float> sum(in.size() + 1), weight(in.size() + 1);
        std::vector<float> general(in.size(), c.fill), one_pass(in.size(), 12345.0f);
        Isum2ldwRow(in.data(), n, 1, c.dummy1, c.ddummy1, -0.5f, 1.0f, -0.5f, 0.5f, n,
                    count.data(), sum.data(), weight.data());
        band_combine_row(general.data(), n, count.data(), sum.data(), weight.data(), band.data(),
                         bandf.data(), band_ok.data(), round % 3 == 0,
                         DummyTest(c.fill, c.ddummy0));
        band_take_row(one_pass.data(), n, in.data(), bandf.data(), band_ok.data(),
                      !(1.0f < c.minimum), DummyTest(c.dummy1, c.ddummy1), c.fill);
        for (std::size_t k = 0; k < in.size(); ++k)
          ASSERT_EQ(bits_of(one_pass[k]), bits_of(general[k]))
              << "cell " << k << " of " << n << ": input 1 " << in[k] << ", band " << bandf[k]
              << ", output dummy " << c.fill << ", minimum " << c.minimum;
      }
    }
  }
  Ipolmin(saved_minimum);
}

}  // namespace
