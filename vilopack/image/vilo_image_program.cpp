// The two expression steps of the conditioning: a compiled value program
// run on every pixel (with the variance derived from a second run), and a
// compiled variance program run on value and variance.
//
// Both give, to the bit, what running the program pixel by pixel with
// num_runprog gives, but run it over chunks of pixels with
// num_runprog_array: the per-pixel loop spends most of its time getting
// into and out of the interpreter. A chunk lives on the stack, so a pass
// allocates nothing (the program keeps its own plan between calls).
#include <cmath>
#include <cstdint>

#include "rylpack/numio/numio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_internal.h"

using vilo_image_detail::DummyTest;

namespace {

// Pixels per chunk: enough to make the per-call work of num_runprog_array
// vanish, few enough for the chunk's arrays to stay in the cache.
constexpr std::size_t kChunk = 1024;

std::size_t pixels(rlong dim_1, rlong dim_2) {
  if (dim_1 <= 0 || dim_2 <= 0) return 0;
  return static_cast<std::size_t>(dim_1) * static_cast<std::size_t>(dim_2);
}

// Runs the one-variable program over x[0..n-1].
void run_1(NumProg *prog, std::size_t n, const double *x, double *result, int *err) {
  if (n == 0) return;
  const double *in[] = {x};
  int errval = 0;
  num_runprog_array(prog, &errval, n, 1, in, result, err);
}

}  // namespace

void prog_data_2d(float *data, float *vardat, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                  NumProg *prog, int *pstatus) {
  *pstatus = Success;
  if (!data || !prog) return;
  int errval = 0;
  const bool uses = num_chkvar(prog, 1, &errval) > 0;
  const DummyTest dt(dummy, ddummy);
  const std::size_t n = pixels(dim_1, dim_2);

  // The chunk's non-dummy pixels (their places, values and results), and
  // those of them with a positive variance whose value run succeeded (the
  // place among the first, v + s and the result).
  std::uint16_t at[kChunk], at2[kChunk];
  double x[kChunk], r[kChunk], y[kChunk], r2[kChunk];
  int err[kChunk], err2[kChunk];

  for (std::size_t off = 0; off < n; off += kChunk) {
    const std::size_t m = n - off < kChunk ? n - off : kChunk;
    float *d = data + off;
    float *s = vardat ? vardat + off : nullptr;
    std::size_t n1 = 0;
    for (std::size_t i = 0; i < m; ++i) {
      if (dt(d[i])) {
        if (s) s[i] = VarDummy;
      } else {
        at[n1] = static_cast<std::uint16_t>(i);
        x[n1++] = static_cast<double>(d[i]);
      }
    }
    run_1(prog, n1, x, r, err);

    std::size_t n2 = 0;
    if (s && uses) {
      for (std::size_t k = 0; k < n1; ++k) {
        const float var = s[at[k]];
        if (err[k] || !(var > 0.0f)) continue;
        at2[n2] = static_cast<std::uint16_t>(k);
        y[n2++] = x[k] + std::sqrt(static_cast<double>(var));
      }
      run_1(prog, n2, y, r2, err2);
    }

    // A failed value run leaves value and variance alone: its result is no
    // value of the pixel, and a variance made from it would describe a
    // value that was never stored.
    std::size_t j = 0;  // next entry of the second run
    for (std::size_t k = 0; k < n1; ++k) {
      if (err[k]) continue;
      const std::size_t i = at[k];
      d[i] = static_cast<float>(r[k]);
      if (!s) continue;
      if (!uses) {
        s[i] = 0.0f;  // a constant has no spread
      } else if (j < n2 && at2[j] == k) {
        if (!err2[j]) {
          const double diff = r[k] - r2[j];
          s[i] = static_cast<float>(diff * diff);
        }
        ++j;
      } else if (!dt.defined && !(s[i] > 0.0f)) {
        // Without dummies a missing variance cannot be told from a pixel
        // without data, and becomes 0; with dummies it stays as it was.
        s[i] = 0.0f;
      }
    }
  }
}

void prog_vardat_2d(float *data, float *vardat, rlong dim_1, rlong dim_2, float dummy,
                    float ddummy, NumProg *prog, int *pstatus) {
  *pstatus = Success;
  if (!data || !vardat || !prog) return;
  const DummyTest dt(dummy, ddummy);
  const std::size_t n = pixels(dim_1, dim_2);

  std::uint16_t at[kChunk];
  double x[kChunk], v[kChunk], r[kChunk];
  int err[kChunk];

  for (std::size_t off = 0; off < n; off += kChunk) {
    const std::size_t m = n - off < kChunk ? n - off : kChunk;
    const float *d = data + off;
    float *s = vardat + off;
    std::size_t n1 = 0;
    for (std::size_t i = 0; i < m; ++i) {
      if (dt(d[i])) {
        s[i] = VarDummy;
      } else {
        at[n1] = static_cast<std::uint16_t>(i);
        x[n1] = static_cast<double>(d[i]);
        v[n1++] = s[i] > 0.0f ? static_cast<double>(s[i]) : 0.0;  // a missing variance is 0
      }
    }
    if (n1 == 0) continue;
    const double *in[] = {x, v};
    int errval = 0;
    num_runprog_array(prog, &errval, n1, 2, in, r, err);
    for (std::size_t k = 0; k < n1; ++k)
      if (!err[k]) s[at[k]] = static_cast<float>(r[k]);
  }
}
