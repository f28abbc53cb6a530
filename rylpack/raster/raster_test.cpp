/*
 * Tests the raster library with GoogleTest: orientation numbers and their signed-axis orders,
 * their inverse and composition, determinants and matrices, parsing and printing of order texts,
 * reordering of dimensions, and normalization of stored arrays back to normal layout. Orders are
 * vectors whose element 0 holds the axis count, built with order_of and printed with text_of.
 * stored_from_normal builds expected stored arrays from the order's matrix, so normalization is
 * checked against an independent computation rather than against itself. Each test stands alone;
 * the debug test switches the library's trace output on and off again before it ends.
 */
#include "rylpack/raster/raster.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <set>
#include <string>
#include <limits>
#include <vector>

#include "rylpack/numio/numio.h"

namespace {

using Order = std::vector<rlong>;

// Puts the axis count in front, as library orders expect: order_of({2,-1}) is {2,2,-1}.
Order order_of(std::initializer_list<rlong> axes) {
  Order o{static_cast<rlong>(axes.size())};
  o.insert(o.end(), axes.begin(), axes.end());
  return o;
}

// Skips element 0, so {2,2,-1} prints as "(2,-1)" in failure messages.
std::string text_of(const Order &o) {
  std::string s = "(";
  for (std::size_t k = 1; k < o.size(); ++k) {
    if (k > 1) s += ',';
    s += std::to_string(o[k]);
  }
  s += ')';
  return s;
}

// The 16 orientations valid for 2-dimensional images, written out.
const Order kTable16[] = {
    order_of({1, 2, 3}),  order_of({-1, 2, 3}),  order_of({1, -2, 3}),  order_of({-1, -2, 3}),
    order_of({2, 1, 3}),  order_of({2, -1, 3}),  order_of({-2, 1, 3}),  order_of({-2, -1, 3}),
    order_of({1, 2, -3}), order_of({-1, 2, -3}), order_of({1, -2, -3}), order_of({-1, -2, -3}),
    order_of({2, 1, -3}), order_of({2, -1, -3}), order_of({-2, 1, -3}), order_of({-2, -1, -3}),
};

// The count is 2^n times n!: n=3 gives 8*6=48 and n=9 gives 512*362880=185794560; a negative n or
// more than nine axes gives 0.
TEST(RasterNumbers, CountOrientationsPerAxisCount) {
  struct Case {
    rlong n, expected;
  } cases[] = {{-1, 0}, {0, 1}, {1, 2}, {2, 8}, {3, 48}, {4, 384}, {9, 185794560}, {10, 0}};
  for (const auto &c : cases) EXPECT_EQ(raster_numbers(c.n), c.expected) << "n=" << c.n;
}

// The table keeps axis 3 as +3 for numbers 1..8 and reverses it for 9..16, repeating the 2-axis
// pattern.
TEST(RasterNumbers, TableOfTheSixteenImageOrientations) {
  for (rlong r = 1; r <= 16; ++r) {
    const Order &want = kTable16[r - 1];
    EXPECT_EQ(raster_number2order(3, r), want) << "number " << r;
    EXPECT_EQ(raster_order2number(want.data()), r) << text_of(want);
  }
  // In two dimensions: number - 1 = 4*(exchanged) + 2*(axis 2 reversed) + (axis 1 reversed).
  for (rlong r = 1; r <= 8; ++r) {
    // Example r=6 gives {2,-1}: exchanged, axis 1 holds -1 and axis 2 holds +2, so 4*1+2*0+1 = 5 =
    // r-1.
    const Order o = raster_number2order(2, r);
    ASSERT_EQ(o.size(), 3u) << r;
    const bool exchanged = o[1] == 2 || o[1] == -2;
    const rlong axis1 = exchanged ? o[2] : o[1];
    const rlong axis2 = exchanged ? o[1] : o[2];
    EXPECT_EQ(r - 1, 4 * exchanged + 2 * (axis2 < 0) + (axis1 < 0)) << text_of(o);
  }
}

// For n from 0 to 5 each number in 1..raster_numbers(n) maps to a distinct order of the right
// length and back; n=0 has the single number 1.
TEST(RasterNumbers, NumbersAndOrdersAreABijection) {
  for (rlong n = 0; n <= 5; ++n) {
    std::set<Order> seen;
    for (rlong r = 1; r <= raster_numbers(n); ++r) {
      const Order o = raster_number2order(n, r);
      ASSERT_EQ(o.size(), static_cast<std::size_t>(n) + 1) << "n=" << n << " r=" << r;
      EXPECT_EQ(raster_order2number(o.data()), r) << text_of(o);
      seen.insert(o);
      // Appending identity axes does not change the number.
      Order longer = raster_number2order(n + 2, r);
      Order expected = o;
      expected[0] = n + 2;
      expected.push_back(n + 1);
      expected.push_back(n + 2);
      EXPECT_EQ(longer, expected) << "n=" << n << " r=" << r;
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(raster_numbers(n)));
    // Numbers outside 1..raster_numbers(n) give an empty vector.
    EXPECT_TRUE(raster_number2order(n, raster_numbers(n) + 1).empty()) << n;
    EXPECT_TRUE(raster_number2order(n, 0).empty()) << n;
  }
}

// With 12 axes a number keeps the order it has on nine, and axes 10..12 stay in place.
TEST(RasterNumbers, ManyAxesKeepTheNumberOfTheFirstNine) {
  const Order o12 = raster_number2order(12, 100000);
  ASSERT_EQ(o12.size(), 13u);
  const Order o9 = raster_number2order(9, 100000);
  for (rlong k = 1; k <= 9; ++k) EXPECT_EQ(o12[k], o9[k]);
  for (rlong k = 10; k <= 12; ++k) EXPECT_EQ(o12[k], k);
  EXPECT_EQ(raster_order2number(o12.data()), 100000);

  // Swapping axes 10 and 11 leaves the range the numbers cover, so the order has no number.
  Order bad = o12;
  std::swap(bad[10], bad[11]);  // axes above 9 must be the identity
  EXPECT_EQ(raster_order2number(bad.data()), 0);
  // Numbers past the nine-axis count are refused however many axes are asked for.
  EXPECT_TRUE(raster_number2order(12, raster_numbers(9) + 1).empty());
}

// In turn: a repeated axis, an axis 0, an axis above the count, one axis with both signs, and a
// repeat among three axes.
TEST(RasterNumbers, InvalidOrdersHaveNoNumber) {
  const Order cases[] = {order_of({1, 1}), order_of({0, 2}), order_of({1, 3}), order_of({2, -2}),
                         order_of({1, 2, 2})};
  for (const auto &o : cases) EXPECT_EQ(raster_order2number(o.data()), 0) << text_of(o);
  EXPECT_EQ(raster_order2number(nullptr), 0);
}

// Two axes need 3 elements, so nelem 2 is refused without writing buf[0]; number 6 for two axes is
// {2,-1}.
TEST(RasterNumbers, BufferFormRejectsSmallBuffers) {
  rlong buf[3] = {7, 7, 7};
  EXPECT_EQ(raster_number2order(buf, 2, 2, 1), nullptr);
  EXPECT_EQ(buf[0], 7);
  EXPECT_EQ(raster_number2order(nullptr, 10, 2, 1), nullptr);
  ASSERT_EQ(raster_number2order(buf, 3, 2, 6), buf);
  EXPECT_EQ(Order(buf, buf + 3), order_of({2, -1}));
}

// In two dimensions only 6 ({2,-1}) and 7 ({-2,1}) differ from their inverses; every other number
// undoes itself.
TEST(RasterAlgebra, InverseAndComposition) {
  EXPECT_EQ(raster_number2order(2, 6), order_of({2, -1}));
  EXPECT_EQ(raster_inversion(6), 7);
  EXPECT_EQ(raster_inversion(7), 6);
  // {2,-1} applied twice reverses both axes, {-1,-2}, which is number 4 (3 = 2+1).
  EXPECT_EQ(raster_multiplication(6, 6), 4);
  EXPECT_EQ(raster_multiplication(5, 2), 6);
  // A negative number stands for the inverse, so -6 names the same order as 7.
  EXPECT_EQ(raster_number2order(2, -6), raster_number2order(2, 7));
  for (rlong r = 1; r <= 8; ++r) {
    if (r != 6 && r != 7) { EXPECT_EQ(raster_inversion(r), r) << r; }
  }

  // For every orientation of 3 axes: x * x^-1 = x^-1 * x = 1, and the
  // order form agrees with the number form.
  for (rlong r = 1; r <= 48; ++r) {
    // Every number of 3 axes is checked both ways round, and the order forms of inverse and
    // product are tied back to number 1.
    const rlong inv = raster_inversion(r);
    EXPECT_EQ(raster_multiplication(r, inv), 1) << r;
    EXPECT_EQ(raster_multiplication(inv, r), 1) << r;
    EXPECT_EQ(raster_number2order(3, -r), raster_number2order(3, inv)) << r;
    const Order o = raster_number2order(3, r);
    const Order p = raster_order_inversion(o.data());
    EXPECT_EQ(raster_order2number(raster_order_multiplication(o.data(), p.data()).data()), 1) << r;
  }
  // 0 is no orientation, so its inverse and any product with it are 0.
  EXPECT_EQ(raster_inversion(0), 0);
  EXPECT_EQ(raster_multiplication(0, 1), 0);

  // Written orientations: -r is the inverse of r; the most negative number
  // has no negation (it was negated with 32-bit overflow, found by fuzzing).
  EXPECT_EQ(raster_resolved(5), 5);
  EXPECT_EQ(raster_resolved(-6), 7);
  EXPECT_EQ(raster_resolved(0), 0);
  // The most negative value has no positive counterpart, so it resolves to 0.
  EXPECT_EQ(raster_resolved(std::numeric_limits<rlong>::min()), 0);
}

// The first operand may have fewer axes than the second, acting as the identity on the rest; the
// reverse order gives an empty result, as does an invalid operand.
TEST(RasterAlgebra, CompositionWithFewerOrMoreAxes) {
  const Order a = order_of({2, 1});
  const Order x = order_of({-1, 2, -3});
  // a acts as the identity on the third axis.
  EXPECT_EQ(raster_order_multiplication(a.data(), x.data()), order_of({2, -1, -3}));
  EXPECT_TRUE(raster_order_multiplication(x.data(), a.data()).empty());
  const Order bad = order_of({1, 1});
  EXPECT_TRUE(raster_order_multiplication(bad.data(), x.data()).empty());
  EXPECT_TRUE(raster_order_inversion(bad.data()).empty());

  // The result may replace an operand.
  Order y = order_of({2, -1});
  const Order six = y;
  // y is both the result buffer and an operand; the square of {2,-1} is {-1,-2}, number 4, as in
  // the number test.
  ASSERT_NE(raster_order_multiplication(y.data(), 3, six.data(), y.data()), nullptr);
  EXPECT_EQ(y, order_of({-1, -2}));
  // Writes the inverse of {2,-1} into y: {-2,1}, which is number 7.
  ASSERT_NE(raster_order_inversion(y.data(), 3, six.data()), nullptr);
  EXPECT_EQ(y, order_of({-2, 1}));
}

// Determinant of a small dense matrix by cofactor expansion.
double det(const std::vector<double> &m, int n) {
  if (n == 1) return m[0];
  double sum = 0;
  for (int c = 0; c < n; ++c) {
    std::vector<double> sub;
    for (int r = 1; r < n; ++r)
      for (int cc = 0; cc < n; ++cc)
        if (cc != c) sub.push_back(m[r * n + cc]);
    // Expands along row 0: sub is the minor without row 0 and column c, and the sign alternates
    // with c.
    sum += (c % 2 ? -1 : 1) * m[c] * det(sub, n - 1);
  }
  return sum;
}

// A signed permutation's determinant is the permutation's sign times the product of the axis
// signs: {-3,-2,-1} is one swap (-1) times (-1)^3, giving 1; an invalid order gives 0.
TEST(RasterAlgebra, DeterminantOfSignedPermutations) {
  struct Case {
    Order order;
    int det;
  } cases[] = {{order_of({2, 1}), -1},      {order_of({-1, 2}), -1},  {order_of({-1, -2}), 1},
               {order_of({1, 2, 3}), 1},    {order_of({3, 1, 2}), 1}, {order_of({3, 2, 1}), -1},
               {order_of({-3, -2, -1}), 1}, {order_of({1, 1}), 0}};
  for (const auto &c : cases)
    EXPECT_EQ(raster_order_determinante(c.order.data()), c.det) << text_of(c.order);
  // All 384 orders of four axes are checked against the cofactor determinant of their matrix.
  for (rlong r = 1; r <= 384; ++r) {
    const Order o = raster_number2order(4, r);
    const std::vector<double> m = raster_order2matrix(o.data());
    EXPECT_EQ(raster_order_determinante(o.data()), static_cast<int>(det(m, 4))) << text_of(o);
  }
}

// Row k holds the sign of order[k] in column |order[k]|: {2,-1} gives rows (0,1) and (-1,0).
TEST(RasterMatrix, RowsHoldTheSignedAxes) {
  const Order o = order_of({2, -1});
  EXPECT_EQ(raster_order2matrix(o.data()), (std::vector<double>{0, 1, -1, 0}));
  const Order o3 = order_of({-3, 1, 2});
  EXPECT_EQ(raster_order2matrix(o3.data()), (std::vector<double>{0, 0, -1, 1, 0, 0, 0, 1, 0}));
}

TEST(RasterMatrix, MatricesAgreeWithComposition) {
  for (rlong a = 1; a <= 16; ++a)
    for (rlong x = 1; x <= 16; ++x) {
      const Order ao = raster_number2order(3, a), xo = raster_number2order(3, x);
      const std::vector<double> ma = raster_order2matrix(ao.data());
      const std::vector<double> mx = raster_order2matrix(xo.data());
      std::vector<double> prod(9);
      // By the rectangular test below the call multiplies the fourth argument by the third, so
      // prod is ma times mx and must equal the matrix of a*x.
      ASSERT_NE(raster_matrix_product(prod.data(), 9, mx.data(), ma.data(), 3, 3, 3), nullptr);
      const Order y = raster_number2order(3, raster_multiplication(a, x));
      EXPECT_EQ(prod, raster_order2matrix(y.data())) << a << " * " << x;
    }
}

// Read row by row, B has rows (1,0,2) and (-1,1,0): 1+0+6 = 7 and -1+2+0 = 1.
TEST(RasterMatrix, ProductOfRectangularMatrices) {
  // B (2x3) x A (3x1).
  const double A[] = {1, 2, 3};
  const double B[] = {1, 0, 2, -1, 1, 0};
  double C[2] = {};
  ASSERT_NE(raster_matrix_product(C, 2, A, B, 2, 3, 1), nullptr);
  EXPECT_EQ(C[0], 7.0);
  EXPECT_EQ(C[1], 1.0);
  // A 2x1 result needs 2 elements, so nelem 1 is refused.
  EXPECT_EQ(raster_matrix_product(C, 1, A, B, 2, 3, 1), nullptr);
}

TEST(RasterMatrix, Failures) {
  const Order o = order_of({2, 1});
  double m[4];
  // A 2-axis matrix needs 4 elements; a null order and an axis 3 in a 2-axis order are refused as
  // well.
  EXPECT_EQ(raster_order2matrix(m, 3, o.data()), nullptr);
  EXPECT_EQ(raster_order2matrix(m, 4, nullptr), nullptr);
  const Order out = order_of({3, 1});
  EXPECT_EQ(raster_order2matrix(m, 4, out.data()), nullptr);
  EXPECT_EQ(raster_order2matrix(m, 4, o.data()), m);
}

// M is stored column by column, so row 1 prints 1 3 5 and row 2 prints 2 4 6. Each value takes 14
// columns plus a blank, under the name line and before a closing empty line.
TEST(RasterMatrix, PrintsColumnMajorElements) {
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const double M[] = {1, 2, 3, 4, 5, 6};  // 2 rows, 3 columns, column by column
  EXPECT_EQ(raster_fprint_matrix(f, 2, 3, M, "M"), 0);
  std::rewind(f);
  char buf[512] = {};
  const std::size_t len = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  char want[512];
  std::snprintf(want, sizeof want, "%14s \n%14g %14g %14g \n%14g %14g %14g \n\n", "M", 1.0, 3.0,
                5.0, 2.0, 4.0, 6.0);
  EXPECT_EQ(std::string(buf, len), want);
}

TEST(RasterText, PrintOrders) {
  int e = -1;
  const Order o = order_of({2, -1, 3});
  EXPECT_EQ(raster_order2str(o.data(), &e), "2,-1,3");
  EXPECT_EQ(e, 0);
  char buf[5];
  // Five characters hold "2,-1" and its NUL; the rest of the text is cut off.
  EXPECT_STREQ(raster_order2str(buf, 5, o.data(), &e), "2,-1");
  EXPECT_EQ(raster_order2str(buf, 0, o.data(), &e), nullptr);
  EXPECT_EQ(e, 2);  // a buffer of no characters
  EXPECT_EQ(raster_order2str(buf, 5, nullptr, &e), nullptr);
  EXPECT_EQ(e, 1);  // no order
  const Order none{0};
  EXPECT_EQ(raster_order2str(none.data(), &e), "");
}

// tail is the number of characters consumed on success. n=2 "12" fails because two axes have only
// 8 numbers. n=3 "2" and "-1" are single values read as numbers, while n=1 "-1" is an axis, giving
// number 2. Values may be expressions such as "2*3" and "(1+1)", and their errors arrive offset by
// kExpr.
TEST(RasterText, ParseOrdersAndNumbers) {
  // Errors of the integer expressions come as the base plus their own value.
  constexpr int kExpr = RasterParseExpressionBase;
  struct Case {
    rlong n;
    const char *text;
    int err;
    rlong number;      // expected orientation on success
    std::size_t tail;  // characters consumed on success
  } cases[] = {
      {2, "1,1", RasterParseAxisTwice, 0, 0},      {2, "3", RasterParseSuccess, 3, 1},
      {2, "2,1", RasterParseSuccess, 5, 3},        {2, "0", RasterParseBadAxis, 0, 0},
      {2, "1,2,3", RasterParseTrailingText, 0, 0}, {2, "12", RasterParseBadNumber, 0, 0},
      {2, "2 , -1", RasterParseSuccess, 6, 6},     {2, "-2 1", RasterParseSuccess, 7, 4},
      {2, "-6", RasterParseSuccess, 7, 2},         {3, "5", RasterParseSuccess, 5, 1},
      {3, "2", RasterParseSuccess, 2, 1},          {3, "-1", RasterParseSuccess, 1, 2},
      {3, "12", RasterParseSuccess, 12, 2},        {3, "2,1,3", RasterParseSuccess, 5, 5},
      {3, "2,1", RasterParseTooFewAxes, 0, 0},     {3, "3,1", RasterParseDefaultUsed, 0, 0},
      {3, "1,1", RasterParseAxisTwice, 0, 0},      {3, "0", RasterParseBadAxis, 0, 0},
      {3, "1,4,2", RasterParseBadAxis, 0, 0},      {3, "49", RasterParseBadNumber, 0, 0},
      {3, "5 x", RasterParseTrailingText, 0, 0},   {3, "", RasterParseTooFewAxes, 0, 0},
      {3, nullptr, RasterParseTooFewAxes, 0, 0},   {3, "2*3", RasterParseSuccess, 6, 3},
      {3, "(1+1),1,3", RasterParseSuccess, 5, 9},  {3, "1x", kExpr + NumScanError, 0, 0},
      {3, "(1", kExpr + NumBadParenthesis, 0, 0},  {3, "1)", kExpr + NumBadParenthesis, 0, 0},
      {3, "?", kExpr + NumNoFloatNumber, 0, 0},    {3, "7/0", kExpr + NumDivByZero, 0, 0},
      {3, "2*-3", kExpr + NumNoFloatNumber, 0, 0}, {1, "-1", RasterParseSuccess, 2, 2},
      {1, "2", RasterParseSuccess, 2, 1},          {1, "0", RasterParseBadAxis, 0, 0},
      {2, "yes", RasterParseSuccess, 1, 3},
  };
  for (const auto &c : cases) {
    const std::string label =
        std::string("n=") + std::to_string(c.n) + " text=" + (c.text ? c.text : "(null)");
    const char *tail = nullptr;
    int err = -1;
    const Order o = raster_str2order(c.n, c.text, &tail, &err);
    EXPECT_EQ(err, c.err) << label;
    if (c.err == RasterParseSuccess) {
      ASSERT_FALSE(o.empty()) << label;
      EXPECT_EQ(raster_order2number(o.data()), c.number) << label << " " << text_of(o);
      EXPECT_EQ(tail, c.text + c.tail) << label;
      EXPECT_EQ(raster_str2number(c.n, c.text, nullptr, nullptr), c.number) << label;
    } else {
      EXPECT_TRUE(o.empty()) << label;
      // On failure tail must point back at the start of the text; for null text the check always
      // passes.
      EXPECT_EQ(tail, c.text ? c.text : tail) << label;
      EXPECT_EQ(raster_str2number(c.n, c.text, nullptr, nullptr), 0) << label;
    }
  }
}

TEST(RasterText, ParseIntoSuppliedBuffer) {
  rlong buf[4];
  int err = -1;
  const char *text = "2,1,3";
  const char *tail = nullptr;
  // Three axes need 4 elements, so nelem 3 fails and tail stays at the text.
  EXPECT_EQ(raster_str2order(buf, 3, 3, text, &tail, &err), nullptr);
  EXPECT_EQ(err, RasterParseBufferTooSmall);
  EXPECT_EQ(tail, text);
  EXPECT_EQ(raster_str2order(nullptr, 4, 3, text, &tail, &err), nullptr);
  EXPECT_EQ(err, RasterParseBufferTooSmall);
  ASSERT_EQ(raster_str2order(buf, 4, 3, text, &tail, &err), buf);
  EXPECT_EQ(err, RasterParseSuccess);
  EXPECT_EQ(Order(buf, buf + 4), order_of({2, 1, 3}));
}

TEST(RasterDimension, DimensionsAfterNormalization) {
  int e = -1;
  const Order dim = order_of({3, 5, 7});
  const Order o = order_of({2, -3, 1});
  // Each stored size dim[k] goes to the normal axis |order[k]|: 3 goes to axis 2, 5 to axis 3 and
  // 7 to axis 1, giving {7,3,5}.
  EXPECT_EQ(raster_order_dimension(dim.data(), o.data(), &e), order_of({7, 3, 5}));
  EXPECT_EQ(e, RasterDimensionSuccess);

  struct Case {
    Order order;
    int err;
  } cases[] = {{order_of({1, 2}), RasterDimensionOrderTooShort},
               {order_of({1, 1, 2}), RasterDimensionAxisTwice},
               {order_of({1, 4, 2}), RasterDimensionBadAxis},
               {order_of({0, 1, 2}), RasterDimensionBadAxis}};
  for (const auto &c : cases) {
    // An order with fewer axes than the data, a repeated axis and an axis 0 or above the count are
    // each refused with their own code.
    EXPECT_TRUE(raster_order_dimension(dim.data(), c.order.data(), &e).empty()) << text_of(c.order);
    EXPECT_EQ(e, c.err) << text_of(c.order);
  }
  EXPECT_TRUE(raster_order_dimension(nullptr, o.data(), &e).empty());
  EXPECT_EQ(e, RasterDimensionNullArgument);
  rlong small[3];
  EXPECT_EQ(raster_order_dimension(small, 3, dim.data(), o.data(), &e), nullptr);
  EXPECT_EQ(e, RasterDimensionBufferTooSmall);
  // In place: the buffer may be the source dimensions.
  Order d = dim;
  // The result buffer may be the source dimensions themselves.
  ASSERT_NE(raster_order_dimension(d.data(), 4, d.data(), o.data(), &e), nullptr);
  EXPECT_EQ(d, order_of({7, 3, 5}));
}

// ------------------------------------------------------------ reordering --

// Builds the array as it is stored in the orientation `order`, from the
// normal array, using the order's matrix: with pixel coordinates taken
// relative to the array centre, normal = M^T * stored.
std::vector<unsigned char> stored_from_normal(const std::vector<unsigned char> &normal,
                                              const Order &dim, const Order &order,
                                              std::size_t item) {
  const int n = dim[0];
  const std::vector<double> m = raster_order2matrix(order.data());
  std::vector<rlong> len(n + 1);
  // len[k] is the size of stored axis k, the normal size of the axis it carries.
  for (int k = 1; k <= n; ++k) len[k] = dim[order[k] < 0 ? -order[k] : order[k]];
  std::vector<unsigned char> stored(normal.size());
  const std::size_t total = normal.size() / item;
  std::vector<rlong> s(n + 1, 0);
  // e runs over stored elements; s gets their coordinates with axis 1 varying fastest.
  for (std::size_t e = 0; e < total; ++e) {
    std::size_t rest = e;
    for (int k = 1; k <= n; ++k) {
      s[k] = static_cast<rlong>(rest % len[k]);
      rest /= len[k];
    }
    std::size_t target = 0, stride = 1;
    for (int j = 1; j <= n; ++j) {
      double c = 0;
      // Coordinates are taken relative to the centre so that reversing an axis is a plain sign
      // change.
      for (int k = 1; k <= n; ++k) c += m[(k - 1) * n + (j - 1)] * (s[k] - (len[k] - 1) / 2.0);
      // Adding the centre back gives a whole index: size 3 has centre 1, stored 0 is -1, reversed
      // +1, so idx is 2.
      const double idx = c + (dim[j] - 1) / 2.0;
      target += static_cast<std::size_t>(idx) * stride;
      stride *= dim[j];
    }
    // The normal element at target becomes stored element e, item bytes at a time.
    std::memcpy(&stored[e * item], &normal[target * item], item);
  }
  return stored;
}

// A normal array whose elements are all different.
std::vector<unsigned char> numbered(std::size_t count, std::size_t item) {
  std::vector<unsigned char> a(count * item);
  for (std::size_t e = 0; e < count; ++e)
    for (std::size_t b = 0; b < item; ++b)
      a[e * item + b] = static_cast<unsigned char>((e >> (8 * (b % 4))) + 31 * b);
  return a;
}

std::size_t count_of(const Order &dim) {
  std::size_t c = 1;
  // Product of all sizes; 1 when there are no axes.
  for (std::size_t k = 1; k < dim.size(); ++k) c *= dim[k];
  return c;
}

TEST(RasterNormalization, SmallImageInEveryOrientation) {
  // Normal 3 x 2 image holding 10*row + column; stored forms written by hand.
  const std::vector<float> normal = {0, 1, 2, 10, 11, 12};
  const std::vector<float> stored[8] = {
      {0, 1, 2, 10, 11, 12}, {2, 1, 0, 12, 11, 10}, {10, 11, 12, 0, 1, 2}, {12, 11, 10, 2, 1, 0},
      {0, 10, 1, 11, 2, 12}, {2, 12, 1, 11, 0, 10}, {10, 0, 11, 1, 12, 2}, {12, 2, 11, 1, 10, 0},
  };
  const Order dim2 = order_of({3, 2});
  // With a third axis of size 1, reversing it moves nothing, so 9..16 reuse the stored forms of
  // 1..8.
  const Order dim3 = order_of({3, 2, 1});  // orientations 9..16 need a third axis
  for (rlong r = 1; r <= 16; ++r) {
    std::vector<float> out(6, -1);
    int e = -1;
    const Order &dim = r <= 8 ? dim2 : dim3;
    EXPECT_EQ(raster_normalization(out.data(), stored[(r - 1) % 8].data(), dim.data(), r,
                                   sizeof(float), &e),
              0)
        << r;
    EXPECT_EQ(e, RasterNormalizationSuccess);
    EXPECT_EQ(out, normal) << "orientation " << r;
  }
}

TEST(RasterNormalization, AgreesWithTheMatrixForAllItemSizes) {
  struct Case {
    Order dim;
    rlong first, last;
  } cases[] = {
      {order_of({4, 3}), 1, 8},       {order_of({70, 45}), 1, 8},
      {order_of({33, 1}), 1, 8},      {order_of({5, 4, 1}), 9, 16},
      {order_of({2, 3, 4}), 1, 48},   {order_of({3, 2, 2, 3}), 1, 384},
      {order_of({40, 3, 35}), 1, 48},
  };
  // Each shape runs through every orientation it allows and every item size, against normal and
  // against the reference stored array.
  for (const auto &c : cases)
    for (std::size_t item : {1u, 2u, 3u, 4u, 8u, 16u}) {
      const std::size_t count = count_of(c.dim);
      const std::vector<unsigned char> normal = numbered(count, item);
      for (rlong r = c.first; r <= c.last; ++r) {
        const Order o = raster_number2order(c.dim[0], r);
        const std::vector<unsigned char> stored = stored_from_normal(normal, c.dim, o, item);
        // 0xee marks bytes the normalization never wrote.
        std::vector<unsigned char> out(normal.size(), 0xee);
        int e = -1;
        ASSERT_EQ(
            raster_order_normalization(out.data(), stored.data(), c.dim.data(), o.data(), item, &e),
            0);
        EXPECT_EQ(out, normal) << "dims " << text_of(c.dim) << " order " << text_of(o) << " item "
                               << item;
        // The same in place.
        std::vector<unsigned char> inplace = stored;
        // The number form is also run in place on a copy of the stored array.
        ASSERT_EQ(raster_normalization(inplace.data(), inplace.data(), c.dim.data(), r, item, &e),
                  0);
        EXPECT_EQ(inplace, normal)
            << "in place, dims " << text_of(c.dim) << " r " << r << " item " << item;
      }
    }
}

TEST(RasterNormalization, OverlappingArrays) {
  const Order dim = order_of({4, 3});
  const std::size_t count = 12;
  const std::vector<unsigned char> normal = numbered(count, 4);
  for (rlong r = 1; r <= 8; ++r) {
    const Order o = raster_number2order(2, r);
    const std::vector<unsigned char> stored = stored_from_normal(normal, dim, o, 4);
    // The destination overlaps the source, shifted by one or two 4-byte elements either way; 8
    // spare bytes on each side keep both inside area.
    for (std::ptrdiff_t shift : {-8, -4, 4, 8}) {
      std::vector<unsigned char> area(normal.size() + 16, 0);
      unsigned char *src = area.data() + 8;
      std::memcpy(src, stored.data(), stored.size());
      unsigned char *dst = src + shift;
      int e = -1;
      ASSERT_EQ(raster_normalization(dst, src, dim.data(), r, 4, &e), 0);
      EXPECT_EQ(std::vector<unsigned char>(dst, dst + normal.size()), normal)
          << r << " shift " << shift;
    }
  }
}

TEST(RasterNormalization, IdentityInPlaceLeavesTheArray) {
  std::vector<std::uint16_t> a = {1, 2, 3, 4, 5, 6};
  const std::vector<std::uint16_t> before = a;
  const Order dim = order_of({3, 2});
  int e = -1;
  EXPECT_EQ(raster_normalization(a.data(), a.data(), dim.data(), 1, 2, &e), 0);
  EXPECT_EQ(e, RasterNormalizationSuccess);
  EXPECT_EQ(a, before);
  std::vector<std::uint16_t> out(6, 0);
  EXPECT_EQ(raster_normalization(out.data(), a.data(), dim.data(), 1, 2, &e), 0);
  EXPECT_EQ(out, before);
}

// {-1} covers one of three axes; the others stay as they are, so only each run of three is
// reversed.
TEST(RasterNormalization, ShortOrderIsExtendedByIdentityAxes) {
  const std::vector<std::uint8_t> stored = {2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9};
  const Order dim = order_of({3, 2, 2});
  const Order o = order_of({-1});
  std::vector<std::uint8_t> out(12);
  int e = -1;
  ASSERT_EQ(raster_order_normalization(out.data(), stored.data(), dim.data(), o.data(), 1, &e), 0);
  std::vector<std::uint8_t> want(12);
  std::iota(want.begin(), want.end(), 0);
  EXPECT_EQ(out, want);
}

TEST(RasterNormalization, Failures) {
  float src[6] = {}, dst[6] = {};
  int e = -1;
  const Order none{0};
  // No axes at all gives NoDimension, and number 9 of two axes gives BadOrder, as do 0 and a
  // repeated axis.
  EXPECT_EQ(raster_normalization(dst, src, none.data(), 1, 4, &e), -1);
  EXPECT_EQ(e, RasterNormalizationNoDimension);
  const Order o = order_of({1, 2});
  EXPECT_EQ(raster_order_normalization(dst, src, none.data(), o.data(), 4, &e), -1);
  EXPECT_EQ(e, RasterNormalizationNoDimension);
  const Order dim = order_of({3, 2});
  EXPECT_EQ(raster_normalization(dst, src, dim.data(), 9, 4, &e), -1);
  EXPECT_EQ(e, RasterNormalizationBadOrder);
  EXPECT_EQ(raster_normalization(dst, src, dim.data(), 0, 4, &e), -1);
  EXPECT_EQ(e, RasterNormalizationBadOrder);
  const Order twice = order_of({1, 1});
  EXPECT_EQ(raster_order_normalization(dst, src, dim.data(), twice.data(), 4, &e), -1);
  EXPECT_EQ(e, RasterNormalizationBadOrder);
  // The data has two axes, so a reversed axis 3 in the order is refused.
  const Order extra = order_of({1, 2, -3});  // a third axis beyond the data must be the identity
  EXPECT_EQ(raster_order_normalization(dst, src, dim.data(), extra.data(), 4, &e), -1);
  EXPECT_EQ(e, RasterNormalizationBadOrder);
}

// An empty array read from a file (a size of 0, no data buffer) used to be
// taken for a missing pointer and ended the process.
TEST(RasterNormalization, EmptyArrayWithoutDataEndedTheProcess) {
  // Filled with 7s so that any write into it shows.
  float buffer[4] = {7, 7, 7, 7};
  struct Case {
    const char *name;
    Order dim;
    rlong number;
    std::size_t item;
    float *dest;
    const float *src;
  } cases[] = {
      {"first size 0, no data", order_of({0, 5}), 5, 4, nullptr, nullptr},
      {"last size 0, no data", order_of({5, 0}), 2, 4, nullptr, nullptr},
      {"middle size 0 of three", order_of({4, 0, 2}), 7, 4, nullptr, nullptr},
      {"identity, no data", order_of({3, 0}), 1, 4, nullptr, nullptr},
      {"no source only", order_of({0, 2}), 6, 4, buffer, nullptr},
      {"no destination only", order_of({2, 0}), 3, 4, nullptr, buffer},
      {"items of 0 bytes", order_of({2, 2}), 5, 0, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    int e = -1;
    // Any size of 0, or items of 0 bytes, succeed with missing pointers and write nothing.
    EXPECT_EQ(raster_normalization(c.dest, c.src, c.dim.data(), c.number, c.item, &e), 0) << c.name;
    EXPECT_EQ(e, RasterNormalizationSuccess) << c.name;
    const Order o = raster_number2order(c.dim[0], c.number);
    e = -1;
    EXPECT_EQ(raster_order_normalization(c.dest, c.src, c.dim.data(), o.data(), c.item, &e), 0)
        << c.name;
    EXPECT_EQ(e, RasterNormalizationSuccess) << c.name;
  }
  for (float v : buffer) EXPECT_EQ(v, 7.0f) << "an empty array must not be written";
  // No axes at all stays a failure, reported and not fatal.
  const Order none{0};
  int e = -1;
  EXPECT_EQ(raster_normalization(nullptr, nullptr, none.data(), 1, 4, &e), -1);
  EXPECT_EQ(e, RasterNormalizationNoDimension);
  // An order that does not fit is refused even when there is nothing to move.
  const Order twice = order_of({1, 1});
  const Order dim = order_of({0, 3});
  e = -1;
  // An empty array with an invalid order is still refused.
  EXPECT_EQ(raster_order_normalization(nullptr, nullptr, dim.data(), twice.data(), 4, &e), -1);
  EXPECT_EQ(e, RasterNormalizationBadOrder);
}

// With data to move, a missing pointer ends the process with code 255 and a SEVERE ERROR message,
// which EXPECT_EXIT matches on stderr.
TEST(RasterNormalizationDeathTest, MissingPointersEndTheProcess) {
  float a[4] = {};
  const Order dim = order_of({2, 2});
  const Order o = order_of({2, 1});
  int e = 0;
  EXPECT_EXIT(raster_order_normalization(a, a, nullptr, o.data(), 4, &e),
              testing::ExitedWithCode(255),
              "SEVERE ERROR: raster_order_normalization: Data dimension pointer missing!");
  EXPECT_EXIT(raster_order_normalization(a, a, dim.data(), nullptr, 4, &e),
              testing::ExitedWithCode(255), "Order array  pointer missing!");
  EXPECT_EXIT(raster_order_normalization(nullptr, a, dim.data(), o.data(), 4, &e),
              testing::ExitedWithCode(255), "Destination pointer missing!");
  EXPECT_EXIT(raster_order_normalization(a, nullptr, dim.data(), o.data(), 4, &e),
              testing::ExitedWithCode(255), "Source pointer missing!");
  EXPECT_EXIT(raster_normalization(a, a, nullptr, 5, 4, &e), testing::ExitedWithCode(255),
              "SEVERE ERROR: raster_normalization: Data dimension pointer missing!");
}

// raster_debug sets a switch that stays on until it is turned off, so it is cleared before the
// second, silent run.
TEST(RasterDebug, TracesWhenSwitchedOn) {
  const Order dim = order_of({2, 2});
  float a[4] = {1, 2, 3, 4}, b[4];
  int e = 0;
  raster_debug(1);
  testing::internal::CaptureStdout();
  // Number 5 goes through raster_order_normalization, so both functions appear in the trace.
  raster_normalization(b, a, dim.data(), 5, 4, &e);
  const std::string out = testing::internal::GetCapturedStdout();
  raster_debug(0);
  EXPECT_NE(out.find(" raster_normalization BEGIN"), std::string::npos) << out;
  EXPECT_NE(out.find(" raster_order_normalization END"), std::string::npos) << out;
  testing::internal::CaptureStdout();
  raster_normalization(b, a, dim.data(), 5, 4, &e);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_STREQ(raster_version(), "raster : V1.8 Tessmor 2015-12-08");
}

}  // namespace
