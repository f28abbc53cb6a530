#include "rylpack/gamma/gamma.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

TEST(Gamma, ExactValuesAndPoles) {
  EXPECT_EQ(gamma_function(5.0), 24.0);  // the recurrence reaches 2 exactly
  EXPECT_EQ(gamma_function(2.0), 1.0);
  EXPECT_EQ(gamma_function(3.0), 2.0);
  EXPECT_EQ(gamma_function(10.0), 362880.0);
  EXPECT_EQ(gamma_function(0.5), 1.7724538186708332);  // the polynomial at 0.5 times 4/3
  EXPECT_EQ(gamma_function(0.0), DBL_MAX);
  EXPECT_EQ(gamma_function(-3.0), DBL_MAX);
}

TEST(Gamma, ApproximatesTheGammaFunction) {
  const double xs[] = {0.1, 0.5, 1.3, 2.5, 7.7, 19.5, 20.0, 25.0, 50.5, 100.0, -0.5, -2.5, -10.3};
  for (double x : xs) EXPECT_NEAR(gamma_function(x) / std::tgamma(x), 1.0, 1e-7) << x;
}

TEST(Gamma, HugeAndNonFiniteArgumentsEndAtOnce) {
  // Below -300 the recurrence would underflow to a signed zero (or end at a
  // pole); the answer is the same without |x| steps.
  EXPECT_TRUE(std::signbit(gamma_function(-300.5)));  // sign (-1)^301
  EXPECT_EQ(gamma_function(-300.5), 0.0);
  EXPECT_FALSE(std::signbit(gamma_function(-301.5)));
  EXPECT_EQ(gamma_function(-301.5), 0.0);
  // Just above the bound the recurrence itself gives the same kind of result.
  EXPECT_FALSE(std::signbit(gamma_function(-299.5)));
  EXPECT_EQ(gamma_function(-299.5), 0.0);
  EXPECT_EQ(gamma_function(-1e300), DBL_MAX);
  EXPECT_EQ(gamma_function(-1e15), DBL_MAX);
  EXPECT_TRUE(std::isnan(gamma_function(NAN)));
  EXPECT_TRUE(std::isnan(gamma_function(-INFINITY)));
  EXPECT_EQ(gamma_function(1000.0), HUGE_VAL);  // overflow is not an error
}

TEST(Gamma, LogGammaAndStirling) {
  EXPECT_EQ(gamma_log(2.0), 0.0);
  EXPECT_EQ(gamma_log(0.0), DBL_MAX);
  EXPECT_EQ(gamma_log(-2.5), DBL_MAX);
  EXPECT_EQ(gamma_log_stirling(2.0), 1.0);
  EXPECT_EQ(gamma_log_stirling(-5.0), 1.0);
  const double xs[] = {0.5, 1.5, 2.5, 5.0, 12.25, 20.0, 30.0, 171.5, 1e6};
  for (double x : xs)
    EXPECT_NEAR(gamma_log(x), std::lgamma(x), 1e-7 * std::fmax(1.0, std::lgamma(x))) << x;
  EXPECT_NEAR(gamma_log(5.0), std::log(24.0), 1e-12);
  EXPECT_TRUE(std::isnan(gamma_log(NAN)));
}
