// The two expression steps of the conditioning: a compiled value program
// run on every pixel (with the variance derived from a second run), and a
// compiled variance program run on value and variance.
//
// Both give, to the bit, what running the program pixel by pixel with
// num_runprog gives, but run it over chunks of pixels with
// num_runprog_array: the per-pixel loop spends most of its time getting
// into and out of the interpreter. A chunk's arrays live on the stack, so a
// pass allocates nothing (the program keeps its own plan between calls).
#include <cmath>

#include "rylpack/numio/numio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"

using vilo_image_detail::pixel_count;

namespace {

// Pixels per chunk: enough to make the per-call work of num_runprog_array
// vanish, few enough for the chunk's arrays to stay in the cache.
constexpr std::size_t kChunk = 1024;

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
  const std::size_t n = pixel_count(dim_1, dim_2);

  // The program runs over whole chunks, dummies and pixels without a
  // variance included: their results are not used, and skipping them
  // would cost more than the runs.
  double x[kChunk], r[kChunk], y[kChunk], r2[kChunk];
  int err[kChunk], err2[kChunk];

  for (std::size_t off = 0; off < n; off += kChunk) {
    const std::size_t m = n - off < kChunk ? n - off : kChunk;
    float *d = data + off;
    float *s = vardat ? vardat + off : nullptr;
    for (std::size_t i = 0; i < m; ++i) x[i] = static_cast<double>(d[i]);
    run_1(prog, m, x, r, err);
    const bool second = s && uses;
    if (second) {
      for (std::size_t i = 0; i < m; ++i) {
        const float var = s[i] > 0.0f ? s[i] : 0.0f;
        y[i] = x[i] + std::sqrt(static_cast<double>(var));
      }
      run_1(prog, m, y, r2, err2);
    }

    // A failed value run leaves value and variance alone: its result is no
    // value of the pixel, and a variance made from it would describe a
    // value that was never stored.
    for (std::size_t i = 0; i < m; ++i) {
      if (dt(d[i])) {
        if (s) s[i] = VarDummy;
        continue;
      }
      if (err[i]) continue;
      d[i] = static_cast<float>(r[i]);
      if (!s) continue;
      if (!uses) {
        s[i] = 0.0f;  // a constant has no spread
      } else if (s[i] > 0.0f) {
        if (!err2[i]) {
          const double diff = r[i] - r2[i];
          s[i] = static_cast<float>(diff * diff);
        }
      } else if (!dt.defined) {
        // Without a defined dummy every pixel holds data, and a missing
        // variance is taken as no spread at all; with dummies it stays
        // missing.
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
  const std::size_t n = pixel_count(dim_1, dim_2);

  double x[kChunk], v[kChunk], r[kChunk];
  int err[kChunk];

  for (std::size_t off = 0; off < n; off += kChunk) {
    const std::size_t m = n - off < kChunk ? n - off : kChunk;
    const float *d = data + off;
    float *s = vardat + off;
    for (std::size_t i = 0; i < m; ++i) {
      x[i] = static_cast<double>(d[i]);
      v[i] = s[i] > 0.0f ? static_cast<double>(s[i]) : 0.0;  // a missing variance is 0
    }
    const double *in[] = {x, v};
    int errval = 0;
    num_runprog_array(prog, &errval, m, 2, in, r, err);
    for (std::size_t i = 0; i < m; ++i) {
      if (dt(d[i])) s[i] = VarDummy;
      else if (!err[i]) s[i] = static_cast<float>(r[i]);
    }
  }
}
