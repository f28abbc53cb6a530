// Order texts: parsing "2,-1" or a raster number, and printing an order.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "rylpack/numio/numio.h"
#include "rylpack/raster/raster.h"
#include "rylpack/raster/raster_internal.h"
#include "rylpack/strlib/strlib.h"

using raster_detail::absval;

namespace {

// Casts to unsigned char because isspace on a negative char is undefined; stops at the terminating
// NUL, so the result never leaves the string.
const char *skip_white(const char *p) {
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

}  // namespace

namespace raster_detail {

// tail starts at *ps, so *ps moves to wherever num_str2long reports the value ended; its error
// code is passed through unchanged.
rlong read_integer(const char **ps, int *perrval) {
  const char *tail = *ps;
  const rlong v = num_str2long(*ps, &tail, perrval);
  *ps = tail;
  return v;
}

}  // namespace raster_detail

// Reads either n axes separated by commas or blanks, or one raster number. A lone value counts as
// a number when it is out of axis range or the text ends right after it, e.g. n=3 "12" or "2". On
// success buffer[0] is n and buffer[1..n] are the signed axes.
rlong *raster_str2order(rlong *buffer, rlong nelem, rlong n, const char *str, const char **tail,
                        int *perrval) {
  const char *text = str ? str : "";
  // Every error path sets *perrval, rewinds *tail to the start of the text and returns null;
  // buffer may already be partly written.
  auto fail = [&](int e) -> rlong * {
    if (perrval) *perrval = e;
    if (tail) *tail = text;
    raster_detail::trace("raster_str2order", "END (error)");
    return nullptr;
  };
  raster_detail::trace("raster_str2order", "BEGIN");
  // A negative axis count cannot describe any order.
  if (n < 0 || !buffer || static_cast<std::int64_t>(nelem) <= n)
    return fail(RasterParseBufferTooSmall);
  // Indexed by absolute axis 1..n so a repeated axis is caught; slot 0 is unused.
  std::vector<char> used;
  try {
    used.assign(static_cast<std::size_t>(n) + 1, 0);
  } catch (const std::bad_alloc &) { return fail(RasterParseNoWorkBuffer); }

  buffer[0] = n;
  rlong count = 0;    // values read
  bool kept = false;  // the first value may be a raster number
  rlong kept_value = 0;
  bool complete = false;  // the order came from a raster number
  const char *p = text;
  for (rlong j = 1; j <= n && !complete; ++j) {
    p = skip_white(p);
    if (*p == '\0') {
      // The text ended after exactly one value, so the whole order is rebuilt from that value
      // taken as a number, e.g. n=3 "-1" gives the order of number 1.
      if (j == 2 && kept) {
        if (!raster_number2order(buffer, nelem, n, kept_value)) return fail(RasterParseBadNumber);
        count = n;
        complete = true;
        break;
      }
      if (used[j]) return fail(RasterParseDefaultUsed);
      // count is not raised here, so a list shorter than n still ends in RasterParseTooFewAxes,
      // e.g. n=3 "2,1".
      buffer[j] = j;
      used[j] = 1;
      continue;
    }
    int e = 0;
    const rlong v = raster_detail::read_integer(&p, &e);
    if (e) return fail(RasterParseExpressionBase + e);
    ++count;
    if (count == 1) {
      // With n >= 2 a negative first value may still be a number, read as an inverse (n=2 "-6"
      // gives 7); with n < 2 only a positive one may, so n=1 "-1" stays an axis.
      kept = n >= 2 ? v != 0 : v > 0;
      kept_value = v;
    }
    const std::int64_t a = absval(v);
    if (a < 1 || a > n) {
      // Only the first value may be a number, so n=3 "1,4,2" fails here while n=3 "49" reaches
      // raster_number2order and fails there.
      if (count != 1 || !kept) return fail(RasterParseBadAxis);
      if (!raster_number2order(buffer, nelem, n, v)) return fail(RasterParseBadNumber);
      count = n;
      complete = true;
    } else {
      if (used[a]) return fail(RasterParseAxisTwice);
      buffer[j] = v;
      used[a] = 1;
    }
    p = skip_white(p);
    if (complete && *p) return fail(RasterParseTrailingText);
    // The comma is optional, so "-2 1" reads as two axes; a trailing comma is consumed.
    if (*p == ',') ++p;
  }
  // Text left over after n axes, e.g. n=2 "1,2,3".
  if (*skip_white(p)) return fail(RasterParseTrailingText);
  if (count < n) return fail(RasterParseTooFewAxes);
  if (perrval) *perrval = RasterParseSuccess;
  if (tail) *tail = p;
  raster_detail::trace("raster_str2order", "END");
  return buffer;
}

// n < 0 leaves the vector empty, which the buffer form rejects as too small; any failure returns
// an empty vector.
std::vector<rlong> raster_str2order(rlong n, const char *str, const char **tail, int *perrval) {
  std::vector<rlong> order;
  if (n >= 0) {
    try {
      order.resize(static_cast<std::size_t>(n) + 1);
    } catch (const std::bad_alloc &) {
      if (perrval) *perrval = RasterParseNoResultBuffer;
      if (tail) *tail = str ? str : "";
      return {};
    }
  }
  if (!raster_str2order(order.data(), static_cast<rlong>(order.size()), n, str, tail, perrval))
    return {};
  return order;
}

// Returns 0 whenever parsing fails.
rlong raster_str2number(rlong n, const char *str, const char **tail, int *perrval) {
  const std::vector<rlong> order = raster_str2order(n, str, tail, perrval);
  return order.empty() ? 0 : raster_order2number(order.data());
}

// order[0] is the axis count; a null order or a negative count is error 1, and a count of 0 gives
// "".
std::string raster_order2str(const rlong *order, int *perrval) {
  if (!order || order[0] < 0) {
    if (perrval) *perrval = 1;
    return {};
  }
  std::string text;
  char number[16];
  for (rlong k = 1; k <= order[0]; ++k) {
    std::snprintf(number, sizeof number, k == 1 ? RLONG_FMT : "," RLONG_FMT, order[k]);
    text += number;
  }
  if (perrval) *perrval = 0;
  return text;
}

// Error 2 when there is no room; the test expects a 5-element buffer given {2,-1,3} to hold
// "2,-1", cut short by strlib_copy.
char *raster_order2str(char *buffer, rlong nelem, const rlong *order, int *perrval) {
  if (!buffer || nelem <= 0) {
    if (perrval) *perrval = 2;
    return nullptr;
  }
  int e = 0;
  const std::string text = raster_order2str(order, &e);
  if (e) {
    if (perrval) *perrval = e;
    return nullptr;
  }
  strlib_copy(buffer, static_cast<std::size_t>(nelem), text.c_str());
  if (perrval) *perrval = 0;
  return buffer;
}
