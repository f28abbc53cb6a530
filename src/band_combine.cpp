// The combination loop of the row-band programs, four cells at a time.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include "src/band_internal.h"

namespace {

// One cell, the way the four-cell loop takes every lane.
inline void combine_cell(float &p, int count, float sum, float weight, double band, bool ok,
                         bool average, const DummyTest out) {
  if (!ok || !count) return;
  band_store(p, band_input1_value(sum, weight, average) + band, out);
}

}  // namespace

void band_combine_row(float *p, int n, const int count[], const float sum[], const float weight[],
                      const double band[], const float bandf[], const std::int32_t band_ok[],
                      bool average, const DummyTest out) {
  int k = 0;
#if defined(__SSE2__)
  // Lane by lane the operations of combine_cell: conversions to double are
  // exact, the quotient and the sums are IEEE double operations, and each
  // result is rounded to float once. A quotient by a weight of exactly 1 is
  // the sum itself, so cells of whole pixels skip the division.
  const DummyTest4 out4(out);
  const __m128 one = _mm_set1_ps(1.0f);
  for (; k + 4 <= n; k += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(count + k));
    const __m128i ok = _mm_loadu_si128(reinterpret_cast<const __m128i *>(band_ok + k));
    const __m128 use =
        _mm_castsi128_ps(_mm_andnot_si128(_mm_cmpeq_epi32(c, _mm_setzero_si128()), ok));
    if (_mm_movemask_ps(use) == 0) continue;
    const __m128 s = _mm_loadu_ps(sum + k);
    const __m128 old = _mm_loadu_ps(p + k);
    __m128 is_dummy = _mm_setzero_ps();
    if (out.defined) is_dummy = out4.near(old);
    const bool whole =
        !average || _mm_movemask_ps(_mm_cmpeq_ps(_mm_loadu_ps(weight + k), one)) == 0xF;
    __m128 value;
    if (whole && _mm_movemask_ps(is_dummy) == 0xF) {
      // Input 1's value is its sum and every pixel takes the value: the
      // sum of two floats carried in double and rounded once is their
      // float sum, exactly (double holds more than twice float's digits).
      value = _mm_add_ps(s, _mm_loadu_ps(bandf + k));
    } else {
      __m128d lo = _mm_cvtps_pd(s), hi = _mm_cvtps_pd(_mm_movehl_ps(s, s));
      if (!whole) {
        const __m128 w = _mm_loadu_ps(weight + k);
        lo = _mm_div_pd(lo, _mm_cvtps_pd(w));
        hi = _mm_div_pd(hi, _mm_cvtps_pd(_mm_movehl_ps(w, w)));
      }
      lo = _mm_add_pd(lo, _mm_loadu_pd(band + k));
      hi = _mm_add_pd(hi, _mm_loadu_pd(band + k + 2));
      const __m128 plain = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
      const __m128 added =
          _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(lo, _mm_cvtps_pd(old))),
                        _mm_cvtpd_ps(_mm_add_pd(hi, _mm_cvtps_pd(_mm_movehl_ps(old, old)))));
      value = _mm_or_ps(_mm_and_ps(is_dummy, plain), _mm_andnot_ps(is_dummy, added));
    }
    _mm_storeu_ps(p + k, _mm_or_ps(_mm_and_ps(use, value), _mm_andnot_ps(use, old)));
  }
#endif
  for (; k < n; ++k)
    combine_cell(p[k], count[k], sum[k], weight[k], band[k], band_ok[k] != 0, average, out);
}

void band_take_row(float *p, int n, const float in[], const float bandf[],
                   const std::int32_t band_ok[], bool counts, const DummyTest in1, float fill) {
  if (!counts) {
    std::fill_n(p, n, fill);
    return;
  }
  int k = 0;
#if defined(__SSE2__)
  // Input 1's cell value is 0 + 1 * v, as the integration forms it (so a
  // pixel of -0 gives +0); NaN is never a dummy.
  const DummyTest4 in1_4(in1);
  const __m128 vfill = _mm_set1_ps(fill);
  const __m128 zero = _mm_setzero_ps();
  for (; k + 4 <= n; k += 4) {
    const __m128 v = _mm_loadu_ps(in + k);
    __m128 use = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(band_ok + k)));
    if (in1.defined) use = _mm_andnot_ps(in1_4.near(v), use);
    const __m128 value = _mm_add_ps(_mm_add_ps(zero, v), _mm_loadu_ps(bandf + k));
    _mm_storeu_ps(p + k, _mm_or_ps(_mm_and_ps(use, value), _mm_andnot_ps(use, vfill)));
  }
#endif
  for (; k < n; ++k) {
    const float v = in[k];
    const bool used = band_ok[k] != 0 && !in1(v);
    p[k] = used ? (0.0f + v) + bandf[k] : fill;
  }
}
