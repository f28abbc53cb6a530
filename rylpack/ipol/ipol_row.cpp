// Isum2ldw for every cell of a row. Rows whose cell boundaries come out of
// the caller's running sum without rounding (the usual case: boundaries on
// a binary grid such as whole or half pixels) take fast paths that perform,
// cell by cell, the same float operations as Isum2ldw; every other row, and
// the cells at the ends of a row, take Isum2ldw's own pieces.
#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rylpack/ipol/ipol.h"
#include "rylpack/ipol/ipol_internal.h"

namespace {

using namespace ipol_detail;

// Cell boundaries of a row on a binary grid: f_0 and the step are multiples
// of 2^-P, and every boundary f_k = f_0 + k * Df (k = 0 ... n) and every
// f_k + 0.5 stays below 2^(23 - P) in magnitude. All of them are then
// floats, every addition that produces them is exact, the running sum
// equals the closed form, and g = f + 0.5 scaled by 2^P is an integer:
// G_k = G_0 + k * DG.
struct Grid {
  int P;
  float scale;  // 2^-P
  int G0, DG;
};

// Whether x (|x| < 2^52) is an integer, without a library call.
inline bool integral(double x) { return x == static_cast<double>(static_cast<long long>(x)); }

bool on_grid(float f0, float Df, int n, Grid &grid) {
  const double a = f0, d = Df;
  // Magnitudes from 2^22 on leave no room for the grid; NaN fails too.
  if (!(std::fabs(a) < 4194304.0 && std::fabs(d) < 4194304.0)) return false;
  const double far = std::max(std::fabs(a), std::fabs(a + n * d)) + 1.0;
  double s = 2.0, limit = 4194304.0;  // 2^P and 2^(23 - P)
  for (int P = 1; P <= 16; ++P, s *= 2.0, limit *= 0.5) {
    if (!(far < limit)) return false;
    if (!integral(a * s) || !integral(d * s)) continue;
    grid.P = P;
    grid.scale = 1.0f / static_cast<float>(s);
    grid.G0 = static_cast<int>((a + 0.5) * s);
    grid.DG = static_cast<int>(d * s);
    return true;
  }
  return false;
}

// What every cell of a row shares.
struct Row {
  const float *Data;
  int Dim_1, Dim_2;
  DummyTest dummy;
  Settings st;
  Side y;             // the side along coordinate 2
  bool ny_ok;         // y is a unit side and its interpolation rows exist
  Neighbours ny;
};

// One cell the way Isum2ldw takes it.
void cell(const Row &r, float f, float f3, int &count, float &sum, float &weight) {
  sum = weight = 0.0f;
  count = 0;
  if (r.y.d == 1.0f && f3 - f == 1.0f) {
    Neighbours nx;
    if (r.ny_ok && neighbours(f + 0.5f, r.Dim_1, nx))
      count = interpolate(r.Data, r.Dim_1, r.Dim_2, r.dummy, r.st.minimum, nx, r.ny, sum, weight);
  } else {
    count = isum_cell(r.Data, r.Dim_1, r.dummy, r.st, side(f, f3, r.Dim_1, r.st.antialiased), r.y,
                      sum, weight);
  }
}

// Cells [k0, k1) of a row on a grid, one by one.
void cells(const Row &r, float f0, float Df, int k0, int k1, int count[], float sum[],
           float weight[]) {
  for (int k = k0; k < k1; ++k) {
    const float f = static_cast<float>(static_cast<double>(f0) + k * static_cast<double>(Df));
    cell(r, f, f + Df, count[k], sum[k], weight[k]);
  }
}

// ------------------------------------------------------------ unit squares
//
// Unit cells on a grid with step 1 share the fraction of their centres, so
// every cell has the same bilinear candidates and weights, one column
// further each time. Where all candidates lie inside the image, the cells
// differ only in their values and whether those are dummies; the loop below
// has no branch and the compiler runs it several cells at a time. Adding
// 0 for a dummy candidate instead of skipping it changes no bit: sum and
// weight start at +0 and can never become -0.

// Cells t0 ... len - 1, one at a time. The dummy test is a copy, so that
// the stores into sum and weight cannot make the loop read it again.
template <int M, bool Dummies>
void unit_cells_scalar(const float *const q[], const float wt[], int t0, int len,
                       const DummyTest dummy, float minimum, int count[], float sum[],
                       float weight[]) {
  for (int t = t0; t < len; ++t) {
    float s = 0.0f, w = 0.0f;
    int c = 0;
    for (int m = 0; m < M; ++m) {
      const float v = q[m][t];
      const bool used = !Dummies || !dummy.near(v);
      w += used ? wt[m] : 0.0f;
      s += used ? wt[m] * v : 0.0f;
      c += used ? 1 : 0;
    }
    count[t] = std::fabs(w) < minimum ? 0 : c;
    sum[t] = s;
    weight[t] = w;
  }
}

template <int M, bool Dummies>
void unit_cells(const float *const q[], const float wt[], int len, const DummyTest &dummy,
                float minimum, int count[], float sum[], float weight[]) {
  int t = 0;
#if defined(__SSE2__)
  // Four cells at a time, lane by lane the same single-precision operations
  // as the loop above (SSE arithmetic is IEEE per lane, and nothing is
  // contracted).
  const __m128 absmask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const DummyTest4 dummy4(dummy);
  const __m128 vmin = _mm_set1_ps(minimum);
  __m128 vwt[M];
  for (int m = 0; m < M; ++m) vwt[m] = _mm_set1_ps(wt[m]);
  for (; t + 4 <= len; t += 4) {
    __m128 s = _mm_setzero_ps(), w = _mm_setzero_ps();
    __m128i c = _mm_setzero_si128();
    for (int m = 0; m < M; ++m) {
      const __m128 v = _mm_loadu_ps(q[m] + t);
      // All ones where the candidate is used; NaN is never a dummy.
      __m128 used = _mm_castsi128_ps(_mm_set1_epi32(-1));
      if (Dummies) used = _mm_andnot_ps(dummy4.near(v), used);
      w = _mm_add_ps(w, _mm_and_ps(used, vwt[m]));
      s = _mm_add_ps(s, _mm_and_ps(used, _mm_mul_ps(vwt[m], v)));
      c = _mm_sub_epi32(c, _mm_castps_si128(used));
    }
    const __m128 low = _mm_cmplt_ps(_mm_and_ps(w, absmask), vmin);
    c = _mm_andnot_si128(_mm_castps_si128(low), c);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(count + t), c);
    _mm_storeu_ps(sum + t, s);
    _mm_storeu_ps(weight + t, w);
  }
#endif
  unit_cells_scalar<M, Dummies>(q, wt, t, len, dummy, minimum, count, sum, weight);
}

template <int M>
void unit_run(const float *const p[], const float wt[], int len, const DummyTest &dummy,
              float minimum, int *count, float *sum, float *weight) {
  if (dummy.defined)
    unit_cells<M, true>(p, wt, len, dummy, minimum, count, sum, weight);
  else
    unit_cells<M, false>(p, wt, len, dummy, minimum, count, sum, weight);
}

void unit_row(const Row &r, float f0, int n, int count[], float sum[], float weight[]) {
  // The centre of cell k is x_0 + k, exactly: same fraction, column i0 + k.
  const float x0 = f0 + 0.5f;
  const float fl = floor_exact(x0);
  Neighbours nx;
  nx.i = static_cast<int>(fl);
  const float frac = x0 - fl;
  nx.two = !(static_cast<double>(frac) < IPOLEPS);
  nx.a0 = nx.two ? 1.0f - frac : 1.0f;
  nx.a1 = frac;

  // The candidates of bilinear(), in its order, without those whose row is
  // outside the image (they are skipped in every cell).
  const float *p[4];
  float wt[4];
  int M = 0;
  auto add = [&](int off, int row, float w) {
    if (row < 0 || row >= r.Dim_2) return;
    p[M] = r.Data + static_cast<std::ptrdiff_t>(row) * r.Dim_1 + off;
    wt[M++] = w;
  };
  const Neighbours &ny = r.ny;
  add(0, ny.i, nx.a0 * ny.a0);
  if (nx.two) add(1, ny.i, nx.a1 * ny.a0);
  if (ny.two) {
    add(0, ny.i + 1, nx.a0 * ny.a1);
    if (nx.two) add(1, ny.i + 1, nx.a1 * ny.a1);
  }
  // Cells whose candidate columns all lie inside: i0 + k >= 0 and
  // i0 + k + 1 < Dim_1 when the second column is used.
  const long long last = static_cast<long long>(r.Dim_1) - (nx.two ? 1 : 0) - nx.i;
  const int ka = static_cast<int>(std::clamp<long long>(-static_cast<long long>(nx.i), 0, n));
  const int kb = static_cast<int>(std::clamp<long long>(last, ka, n));
  cells(r, f0, 1.0f, 0, ka, count, sum, weight);
  cells(r, f0, 1.0f, kb, n, count, sum, weight);
  if (kb == ka) return;
  const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(nx.i) + ka;
  for (int m = 0; m < M; ++m) p[m] += first;
  const int len = kb - ka;
  const float minimum = r.st.minimum;
  count += ka;
  sum += ka;
  weight += ka;
  switch (M) {
    case 0:
      std::fill_n(count, len, 0);
      std::fill_n(sum, len, 0.0f);
      std::fill_n(weight, len, 0.0f);
      break;
    case 1: unit_run<1>(p, wt, len, r.dummy, minimum, count, sum, weight); break;
    case 2: unit_run<2>(p, wt, len, r.dummy, minimum, count, sum, weight); break;
    case 3: unit_run<3>(p, wt, len, r.dummy, minimum, count, sum, weight); break;
    default: unit_run<4>(p, wt, len, r.dummy, minimum, count, sum, weight); break;
  }
}

// ----------------------------------------------------------- general walk
//
// In normal mode, with a positive step on a grid, the side of every cell
// along coordinate 1 follows from integers: floor and ceil of g = G / 2^P
// are shifts, and g - floor(g), g - ceil(g) are exact multiples of 2^-P.
// The walk and the factors are those of Isum2ldw. Cells one input pixel
// wide (an output finer than the input) go four at a time: each pass of
// the walk then has two entries on the same pixel.

struct WalkRow {
  const Row &r;
  float A, F;
  float low;  // |weight| below this gives no value: the minimum coverage of A
  float tiny;  // the least float not below 1e-32, so that w >= tiny is w >= 1e-32
};

// The side along coordinate 1 of the cell whose shifted lower edge is G1 / 2^P
// and upper edge G3 / 2^P; false when it covers no pixel.
inline bool grid_side(const Grid &grid, int dim, int G1, int G3, Span &x) {
  const int P = grid.P;
  const int lo = G1 >> P;  // floor
  if (lo < 0) {
    x.i1 = 0;
    x.w1 = 1.0f;
  } else {
    x.i1 = lo;
    x.w1 = 1.0f - static_cast<float>(G1 - lo * (1 << P)) * grid.scale;
  }
  const int hi = -((-G3) >> P);  // ceil
  if (hi > dim) {
    x.i3 = dim;
    x.w3 = 0.0f;
  } else {
    if (hi < 0) return false;
    x.i3 = hi;
    x.w3 = static_cast<float>(G3 - hi * (1 << P)) * grid.scale;
  }
  return x.i1 < dim && x.i3 != x.i1;
}

void walk_cell(const WalkRow &wr, bool ok, const Span &x, int &count, float &sum,
               float &weight) {
  float s = 0.0f, w = 0.0f;
  int c = 0;
  if (ok) {
    const float *Data = wr.r.Data;
    const DummyTest &dummy = wr.r.dummy;
    walk(wr.r.Dim_1, x, wr.r.y.s, [&](std::ptrdiff_t i, float e) {
      const float v = Data[i];
      if (dummy(v)) return;
      w += e;
      s += e * v;
      ++c;
    });
    s = wr.F * s;
    w = wr.F * w;
    c = covered(c, w, wr.A, wr.r.st.minimum);
  }
  count = c;
  sum = s;
  weight = w;
}

#if defined(__SSE2__)
// Four cells one pixel wide, lane by lane the operations of walk_cell:
// per pass, the entry of the pixel with w1 times the row factor, then its
// correction with w3 times it. A dummy pixel adds +0, which changes nothing
// (sum and weight start at +0 and never become -0).
void walk_cells4(const WalkRow &wr, const Span x[4], int count[], float sum[], float weight[]) {
  const Row &r = wr.r;
  const __m128 absmask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const DummyTest4 dummy4(r.dummy);
  const bool dummies = r.dummy.defined;
  const __m128 w1 = _mm_setr_ps(x[0].w1, x[1].w1, x[2].w1, x[3].w1);
  const __m128 w3 = _mm_setr_ps(x[0].w3, x[1].w3, x[2].w3, x[3].w3);
  __m128 s = _mm_setzero_ps(), w = _mm_setzero_ps();
  __m128i c = _mm_setzero_si128();
  auto pass = [&](std::ptrdiff_t row, float R) {
    const float *p = r.Data + row;
    const __m128 v = _mm_setr_ps(p[x[0].i1], p[x[1].i1], p[x[2].i1], p[x[3].i1]);
    __m128 used = _mm_castsi128_ps(_mm_set1_epi32(-1));
    if (dummies) used = _mm_andnot_ps(dummy4.near(v), used);
    const __m128 vr = _mm_set1_ps(R);
    const __m128 e1 = _mm_mul_ps(w1, vr), e3 = _mm_mul_ps(w3, vr);
    w = _mm_add_ps(w, _mm_and_ps(used, e1));
    s = _mm_add_ps(s, _mm_and_ps(used, _mm_mul_ps(e1, v)));
    w = _mm_add_ps(w, _mm_and_ps(used, e3));
    s = _mm_add_ps(s, _mm_and_ps(used, _mm_mul_ps(e3, v)));
    c = _mm_sub_epi32(c, _mm_add_epi32(_mm_castps_si128(used), _mm_castps_si128(used)));
  };
  const Span &y = r.y.s;
  const std::ptrdiff_t stride = r.Dim_1;
  pass(y.i1 * stride, y.w1);
  for (int j = y.i1 + 1; j < y.i3; ++j) pass(j * stride, 1.0f);
  pass((y.i3 - 1) * stride, y.w3);
  const __m128 F = _mm_set1_ps(wr.F);
  s = _mm_mul_ps(F, s);
  w = _mm_mul_ps(F, w);
  const __m128 aw = _mm_and_ps(w, absmask);
  const __m128 keep = _mm_andnot_ps(_mm_cmplt_ps(aw, _mm_set1_ps(wr.low)),
                                    _mm_cmpge_ps(aw, _mm_set1_ps(wr.tiny)));
  c = _mm_and_si128(c, _mm_castps_si128(keep));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(count), c);
  _mm_storeu_ps(sum, s);
  _mm_storeu_ps(weight, w);
}
#endif

#if defined(__SSE2__)
// Cells one input pixel wide and aligned with the pixels: n of them from
// column i0 on, all inside the image, each with the sides w1, w3 of that
// pixel. walk_cells4 takes them four at a time down the columns, reading
// the band column by column; here every pass (row and its factor, in the
// same order) runs across the whole row of cells before the next, so the
// image is read once, row after row. Each cell sees the same operations in
// the same order as there, lane by lane: the same bits.
void walk_aligned(const WalkRow &wr, int i0, float w1s, float w3s, int n, int count[],
                  float sum[], float weight[]) {
  const Row &r = wr.r;
  const DummyTest dummy = r.dummy;  // a copy: the stores below cannot change it
  const bool dummies = dummy.defined;
  const DummyTest4 dummy4(dummy);
  std::fill_n(count, n, 0);
  std::fill_n(sum, n, 0.0f);
  std::fill_n(weight, n, 0.0f);
  auto pass = [&](std::ptrdiff_t row, float R) {
    const float *p = r.Data + row + i0;
    const float e1s = w1s * R, e3s = w3s * R;
    const __m128 e1 = _mm_set1_ps(e1s), e3 = _mm_set1_ps(e3s);
    int t = 0;
    for (; t + 4 <= n; t += 4) {
      const __m128 v = _mm_loadu_ps(p + t);
      __m128 used = _mm_castsi128_ps(_mm_set1_epi32(-1));
      if (dummies) used = _mm_andnot_ps(dummy4.near(v), used);
      __m128 w = _mm_loadu_ps(weight + t), s = _mm_loadu_ps(sum + t);
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(count + t));
      w = _mm_add_ps(w, _mm_and_ps(used, e1));
      s = _mm_add_ps(s, _mm_and_ps(used, _mm_mul_ps(e1, v)));
      w = _mm_add_ps(w, _mm_and_ps(used, e3));
      s = _mm_add_ps(s, _mm_and_ps(used, _mm_mul_ps(e3, v)));
      c = _mm_sub_epi32(c, _mm_add_epi32(_mm_castps_si128(used), _mm_castps_si128(used)));
      _mm_storeu_ps(weight + t, w);
      _mm_storeu_ps(sum + t, s);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(count + t), c);
    }
    for (; t < n; ++t) {
      const float v = p[t];
      const bool used = !dummies || !dummy.near(v);
      weight[t] += used ? e1s : 0.0f;
      sum[t] += used ? e1s * v : 0.0f;
      weight[t] += used ? e3s : 0.0f;
      sum[t] += used ? e3s * v : 0.0f;
      count[t] += used ? 2 : 0;
    }
  };
  const Span &y = r.y.s;
  const std::ptrdiff_t stride = r.Dim_1;
  pass(y.i1 * stride, y.w1);
  for (int j = y.i1 + 1; j < y.i3; ++j) pass(j * stride, 1.0f);
  pass((y.i3 - 1) * stride, y.w3);
  for (int t = 0; t < n; ++t) {
    const float s = wr.F * sum[t], w = wr.F * weight[t];
    const float aw = std::fabs(w);
    sum[t] = s;
    weight[t] = w;
    if (aw < wr.low || !(aw >= wr.tiny)) count[t] = 0;
  }
}
#endif

void walk_row(const Row &r, const Grid &grid, float Df, int n, int count[], float sum[],
              float weight[]) {
  WalkRow wr{r, Df * r.y.d, r.y.sign, 0.0f, static_cast<float>(1e-32)};
  wr.low = std::fabs(wr.A) * r.st.minimum;
  if (static_cast<double>(wr.tiny) < 1e-32) wr.tiny = std::nextafter(wr.tiny, 1.0f);
  const int dim = r.Dim_1;
  int G1 = grid.G0;
  int k = 0;
#if defined(__SSE2__)
  // Cells of exactly one pixel on the pixel boundaries: those inside the
  // image row by row, the few outside one by one below.
  const int one = 1 << grid.P;
  if (r.y.ok && grid.DG == one && (grid.G0 & (one - 1)) == 0) {
    const long long i0 = grid.G0 >> grid.P;  // column of cell 0
    const int ka = static_cast<int>(std::clamp<long long>(-i0, 0, n));
    const int kb = static_cast<int>(std::clamp<long long>(dim - i0, ka, n));
    Span x{};
    if (kb > ka && grid_side(grid, dim, grid.G0 + ka * one, grid.G0 + (ka + 1) * one, x) &&
        x.i3 == x.i1 + 1) {
      walk_aligned(wr, x.i1, x.w1, x.w3, kb - ka, count + ka, sum + ka, weight + ka);
      for (int l = 0; l < n; ++l) {
        if (l == ka) l = kb;
        if (l >= n) break;
        const int Gl = grid.G0 + l * one;
        Span xl{};
        const bool ok = grid_side(grid, dim, Gl, Gl + one, xl);
        walk_cell(wr, ok, xl, count[l], sum[l], weight[l]);
      }
      return;
    }
  }
#endif
  for (; k + 4 <= n; k += 4) {
    Span x[4]{};
    bool ok[4];
    bool narrow = true;
    for (int l = 0; l < 4; ++l) {
      const int G3 = G1 + grid.DG;
      ok[l] = r.y.ok && grid_side(grid, dim, G1, G3, x[l]);
      narrow = narrow && ok[l] && x[l].i3 == x[l].i1 + 1;
      G1 = G3;
    }
#if defined(__SSE2__)
    if (narrow) {
      walk_cells4(wr, x, count + k, sum + k, weight + k);
      continue;
    }
#endif
    for (int l = 0; l < 4; ++l) walk_cell(wr, ok[l], x[l], count[k + l], sum[k + l], weight[k + l]);
  }
  for (; k < n; ++k) {
    const int G3 = G1 + grid.DG;
    Span x{};
    const bool ok = r.y.ok && grid_side(grid, dim, G1, G3, x);
    walk_cell(wr, ok, x, count[k], sum[k], weight[k]);
    G1 = G3;
  }
}

}  // namespace

float Isum2ldwRow(const float *Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f1_1,
                  float Df_1, float f1_2, float f3_2, int n, int count[], float sum[],
                  float weight[]) {
  if (n <= 0) return f1_1;
  if (!Data) {
    std::fill_n(count, n, 0);
    std::fill_n(sum, n, 0.0f);
    std::fill_n(weight, n, 0.0f);
    float f = f1_1;
    for (int k = 0; k < n; ++k) f += Df_1;
    return f;
  }
  const Settings st = settings();
  Row r{Data, Dim_1, Dim_2, DummyTest(Dummy, DDummy), st,
        side(f1_2, f3_2, Dim_2, st.antialiased), false, Neighbours{}};
  r.ny_ok = r.y.d == 1.0f && neighbours(f1_2 + 0.5f, Dim_2, r.ny);

  Grid grid;
  if (on_grid(f1_1, Df_1, n, grid)) {
    if (r.y.d == 1.0f && Df_1 == 1.0f) {
      if (r.ny_ok)
        unit_row(r, f1_1, n, count, sum, weight);
      else
        cells(r, f1_1, Df_1, 0, n, count, sum, weight);
    } else if (!st.antialiased && Df_1 > 0.0f) {
      walk_row(r, grid, Df_1, n, count, sum, weight);
    } else {
      cells(r, f1_1, Df_1, 0, n, count, sum, weight);
    }
    return static_cast<float>(static_cast<double>(f1_1) + n * static_cast<double>(Df_1));
  }
  float f = f1_1;
  for (int k = 0; k < n; ++k) {
    const float f3 = f + Df_1;
    cell(r, f, f3, count[k], sum[k], weight[k]);
    f = f3;
  }
  return f;
}
