// Reference systems, projection types and axis types shared by the image
// framework and the geometry routines, the conversions between pixel
// indices and world coordinates, and the dummy convention of pixel values.
//
// Process-wide state: none. Every routine may be called from several
// threads at once.
#pragma once

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Reference systems in which coordinates are given (0: none).
enum ReferenceSystem : int {
  IO_NoRSys = 0,
  IO_Array = 1,
  IO_Image = 2,
  IO_Center = 3,
  IO_Region = 4,
  IO_Real = 5,
  IO_Normal = 6,
  IO_Tangens = 7,
  IO_Vilo = 8,
};

// Projection types of an image (0: unknown).
enum ProjectionType : int { IO_NoPro = 0, IO_ProVilo = 1, IO_ProWaxs = 2 };

// Axis types of the image coordinates (0: none).
enum AxisType : int {
  IO_NoAxisType = 0,
  IO_AxisTypeDistance = 1,
  IO_AxisTypeAngle = 2,
  IO_AxisTypeNumerator = 3,
};

// Version line of the reference-system routines.
const char *reference_version();

// ------------------------------------------------------------------ dummies
// A dummy value D marks pixels without data; it only exists when |D| is
// above its tolerance DD (and above MinDDummy), so that an image with dummy 0
// has none. The bounds are doubles, as the comparisons are, so that a float
// dummy of 0.1f (slightly above 0.1) is a dummy.
constexpr double MinDDummy = 0.1;
constexpr double AccDummy = 1e-5;
// Variance of a pixel that has none; variances compare with tolerance 0.1.
constexpr float VarDummy = -1.0f;

// The default tolerance of dummy value D.
inline float DDSET(float D) {
  const double rel = (D < 0 ? -static_cast<double>(D) : static_cast<double>(D)) * AccDummy;
  return static_cast<float>(rel > MinDDummy ? rel : MinDDummy);
}
// Whether the image has dummies at all.
inline bool DUMMYDEFINED(float D, float DD) {
  const double bound = DD > MinDDummy ? static_cast<double>(DD) : MinDDummy;
  return (D < 0 ? -static_cast<double>(D) : static_cast<double>(D)) > bound;
}
// Whether value V lies within DD of D: the per-value half of the rule, for
// loops that have decided DUMMYDEFINED once. The difference is a float and
// compared as one, so NaN is never near (nor a dummy), -0 and +0 are the
// same, and an infinite dummy matches nothing (inf - inf is NaN).
inline bool DUMMYNEAR(float V, float D, float DD) { return std::fabs(V - D) <= DD; }
// Whether value V is a dummy.
inline bool DUMMY(float V, float D, float DD) {
  return DUMMYNEAR(V, D, DD) && DUMMYDEFINED(D, DD);
}
inline bool NODUMMY(float V, float D, float DD) { return !DUMMY(V, D, DD); }

// The rule of one image, with DUMMYDEFINED decided once for its pixel
// loops: an image without a defined dummy has no dummies at all. Every
// dummy test of the libraries and programs is this one (or DummyTest4,
// the same operations on four lanes), so that they agree on every value.
struct DummyTest {
  float dummy, ddummy;
  bool defined;
  DummyTest(float d, float dd) : dummy(d), ddummy(dd), defined(DUMMYDEFINED(d, dd)) {}
  // For loops that have already checked `defined`.
  bool near(float v) const { return DUMMYNEAR(v, dummy, ddummy); }
  bool operator()(float v) const { return defined && near(v); }
};

#if defined(__SSE2__)
// DummyTest::near on four values at once: all ones in the lanes that are
// near the dummy. Lane by lane the float subtraction, absolute value (the
// sign bit cleared, as fabs does) and comparison of DUMMYNEAR: SSE
// arithmetic is IEEE per lane, so both give the same answer for every
// value, NaN (never near), signed zeros, infinities and denormals included.
// Whether the image has dummies at all stays with the caller
// (DummyTest::defined), which usually decides it once outside its loop.
struct DummyTest4 {
  __m128 dummy, ddummy;
  explicit DummyTest4(const DummyTest &t)
      : dummy(_mm_set1_ps(t.dummy)), ddummy(_mm_set1_ps(t.ddummy)) {}
  __m128 near(__m128 v) const {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    return _mm_cmple_ps(_mm_and_ps(_mm_sub_ps(v, dummy), magnitude), ddummy);
  }
};
#endif
// Accumulates V into DE: a dummy DE is replaced, any other value summed.
inline void UPDATE(float &DE, float V, float D, float DD) {
  if (DUMMY(DE, D, DD))
    DE = V;
  else
    DE += V;
}

// -------------------------------------------------------------- coordinates
//
// Along one coordinate the centre of pixel k (counted from 0) is at index k
// and the pixel covers [k - 0.5, k + 0.5]; a reference system gives each
// image an offset Off and a pixel size Ps, with world coordinate
// W = (index + Off) * Ps.
//
// The helpers below are templates over their argument types, so that they
// compute in the type the usual arithmetic conversions give: floats stay
// floats, and a constant of these definitions (doubles) makes the result a
// double, which the caller rounds where it stores it.

constexpr int INDEXSTART = 0;        // index of the first pixel
constexpr int NUMBERSTART = 1;       // number of the first pixel when pixels are counted
constexpr double ARRAYSTART = 0.5;   // array coordinate of the centre of the first pixel
constexpr double LOWERBORDER = -0.5; // index of the lower edge of the first pixel
constexpr double DAI = 0.5;          // array coordinate minus index
constexpr double WaveLength0 = 1e-9; // reference wavelength, metres

// The wavenumber of wavelength W in units of the reference wavelength.
template <class W>
constexpr auto WAVENUMBER(W w) {
  return WaveLength0 / w;
}

// World coordinate of index I, and index of world coordinate W.
template <class I, class O, class P>
constexpr auto WORLD(I i, O off, P ps) {
  return (i + off) * ps;
}
template <class X, class O, class P>
constexpr auto INDEX(X w, O off, P ps) {
  return w / ps - off;
}

// ---- reference offset and pixel size of one image (O offset, C centre,
// P pixel size, S sample distance, W wavelength); region coordinates are
// REALREF with the bin size as P.
template <class T, class U>
constexpr void ARRAYREF(T &Off, U &Ps) {
  Off = static_cast<T>(DAI);
  Ps = static_cast<U>(1);
}
template <class T, class U, class O>
constexpr void IMAGEREF(T &Off, U &Ps, O o) {
  Off = static_cast<T>(o + DAI);
  Ps = static_cast<U>(1);
}
template <class T, class U, class O, class C>
constexpr void CENTERREF(T &Off, U &Ps, O o, C c) {
  Off = static_cast<T>(o - c + DAI);
  Ps = static_cast<U>(1);
}
template <class T, class U, class O, class P>
constexpr void REALREF(T &Off, U &Ps, O o, P p) {
  Off = static_cast<T>(o + DAI);
  Ps = static_cast<U>(p);
}
template <class T, class U, class O, class P, class C>
constexpr void NORMALREF(T &Off, U &Ps, O o, P p, C c) {
  Off = static_cast<T>(o - c + DAI);
  Ps = static_cast<U>(p);
}
template <class T, class U, class O, class P, class C, class S>
constexpr void TANGENSREF(T &Off, U &Ps, O o, P p, C c, S s) {
  NORMALREF(Off, Ps, o, p / s, c);
}
template <class T, class U, class O, class P, class C, class S, class W>
constexpr void VILOREF(T &Off, U &Ps, O o, P p, C c, S s, W w) {
  NORMALREF(Off, Ps, o, (p / s) * WAVENUMBER(w), c);
}

// ---- coordinate to index
template <class I>
constexpr auto A2INDEX(I i) {
  return i - DAI;
}
template <class I, class O>
constexpr auto I2INDEX(I i, O o) {
  return i - o - DAI;
}
template <class I, class O, class C>
constexpr auto C2INDEX(I i, O o, C c) {
  return I2INDEX(i, o - c);
}
template <class I, class O, class P>
constexpr auto R2INDEX(I i, O o, P p) {
  return i / p - o - DAI;
}
template <class I, class O, class P, class C>
constexpr auto N2INDEX(I i, O o, P p, C c) {
  return R2INDEX(i, o - c, p);
}
template <class I, class O, class P, class C, class S>
constexpr auto T2INDEX(I i, O o, P p, C c, S s) {
  return N2INDEX(i, o, p / s, c);
}
template <class I, class O, class P, class C, class S, class W>
constexpr auto S2INDEX(I i, O o, P p, C c, S s, W w) {
  return N2INDEX(i, o, (p / s) * WAVENUMBER(w), c);
}

// ---- index to coordinate
template <class I>
constexpr auto INDEX2A(I i) {
  return i + DAI;
}
template <class I, class O>
constexpr auto INDEX2I(I i, O o) {
  return i + o + DAI;
}
template <class I, class O, class C>
constexpr auto INDEX2C(I i, O o, C c) {
  return INDEX2I(i, o - c);
}
template <class I, class O, class P>
constexpr auto INDEX2R(I i, O o, P p) {
  return (i + o + DAI) * p;
}
template <class I, class O, class P, class C>
constexpr auto INDEX2N(I i, O o, P p, C c) {
  return INDEX2R(i, o - c, p);
}
template <class I, class O, class P, class C, class S>
constexpr auto INDEX2T(I i, O o, P p, C c, S s) {
  return INDEX2N(i, o, p / s, c);
}
template <class I, class O, class P, class C, class S, class W>
constexpr auto INDEX2S(I i, O o, P p, C c, S s, W w) {
  return INDEX2N(i, o, (p / s) * WAVENUMBER(w), c);
}

// ---- between the reference system (R) and the user's system (U); D is a
// distance, not a position.
template <class X, class A, class B, class C, class D>
constexpr auto REF2USER(X rw, A roff, B rps, C uoff, D ups) {
  return WORLD(INDEX(rw, roff, rps), uoff, ups);
}
template <class X, class A, class B, class C, class D>
constexpr auto USER2REF(X uw, A roff, B rps, C uoff, D ups) {
  return WORLD(INDEX(uw, uoff, ups), roff, rps);
}
template <class X, class A, class B>
constexpr auto DREF2DUSER(X d, A rps, B ups) {
  return d * ups / rps;
}
template <class X, class A, class B>
constexpr auto DUSER2DREF(X d, A rps, B ups) {
  return d * rps / ups;
}

// ---- coordinate to offset: the offset that puts coordinate I at the lower
// edge of the first pixel (ARRAYSTART + LOWERBORDER is 0).
template <class I>
constexpr auto I2OFFSET(I i) {
  return i - (ARRAYSTART + LOWERBORDER);
}
template <class I, class C>
constexpr auto C2OFFSET(I i, C c) {
  return i + c - (ARRAYSTART + LOWERBORDER);
}
template <class I, class P>
constexpr auto R2OFFSET(I i, P p) {
  return i / p - (ARRAYSTART + LOWERBORDER);
}
template <class I, class P, class C>
constexpr auto N2OFFSET(I i, P p, C c) {
  return i / p + c - (ARRAYSTART + LOWERBORDER);
}
template <class I, class P, class C, class S>
constexpr auto T2OFFSET(I i, P p, C c, S s) {
  return (i / p) * s + c - (ARRAYSTART + LOWERBORDER);
}
template <class I, class P, class C, class S, class W>
constexpr auto S2OFFSET(I i, P p, C c, S s, W w) {
  return (i / p) * s * WAVENUMBER(w) + c - (ARRAYSTART + LOWERBORDER);
}

// ---- pixel size in a system from the detector's, and back
template <class D>
constexpr auto R2PSIZE(D d) {
  return d;
}
template <class D>
constexpr auto N2PSIZE(D d) {
  return d;
}
template <class D, class S>
constexpr auto T2PSIZE(D d, S s) {
  return d * s;
}
template <class D, class S, class W>
constexpr auto S2PSIZE(D d, S s, W w) {
  return d * s / WAVENUMBER(w);
}
template <class P>
constexpr auto PSIZE2R(P p) {
  return p;
}
template <class P>
constexpr auto PSIZE2N(P p) {
  return p;
}
template <class P, class S>
constexpr auto PSIZE2T(P p, S s) {
  return p / s;
}
template <class P, class S, class W>
constexpr auto PSIZE2S(P p, S s, W w) {
  return (p / s) * WAVENUMBER(w);
}

// ---- centre
template <class I, class P>
constexpr auto R2CENTER(I i, P p) {
  return i / p;
}
template <class I, class P>
constexpr auto CENTER2R(I i, P p) {
  return i * p;
}
// The default centre of an axis of D pixels, in array coordinates.
template <class D>
constexpr auto SETCTRDEF(D d) {
  return (d - 1) * 0.5 + ARRAYSTART;
}

// ---- normal and vilo values
template <class I, class S, class W>
constexpr auto N2S(I i, S s, W w) {
  return (i / s) * WAVENUMBER(w);
}
template <class I, class S, class W>
constexpr auto S2N(I i, S s, W w) {
  return i * s / WAVENUMBER(w);
}

// ---- rebinning by Bin pixels (at least 1): offset O, bin size B, pixel
// size P and centre C of the binned axis.
template <class O, class B, class P, class C, class N>
constexpr void AREBIN(O &o, B &b, P &p, C &c, N bin) {
  const N n = bin > 1 ? bin : static_cast<N>(1);
  o = static_cast<O>(((ARRAYSTART + LOWERBORDER) * (1 - n) + o) / n);
  b = static_cast<B>(b * n);
  p = static_cast<P>(p * n);
  c = static_cast<C>(c / n);
}

// ---- swaps: region coordinate of the far edge of D pixels of bin size B,
// and offset and centre of an axis turned end for end.
template <class B, class D>
constexpr auto RASREG(B b, D d) {
  return INDEX2R(INDEXSTART + LOWERBORDER + d, 0, b);
}
template <class R, class B, class O, class D>
constexpr auto OSWAP2(R r, B b, O o, D d) {
  return r / b - (o + d);
}
template <class X, class C, class O, class D>
constexpr auto CSWAP2(X oo, C c, O o, D d) {
  return oo + o + d - c;
}
template <class C, class O, class D>
constexpr auto CSWAP(C c, O o, D d) {
  return CSWAP2(o, c, o, d);
}

// ---- the usual helpers, in the common type of their arguments
template <class A, class B>
constexpr auto MAX2(A a, B b) {
  return a > b ? a : b;
}
template <class A, class B>
constexpr auto MIN2(A a, B b) {
  return a < b ? a : b;
}
template <class A, class B, class C>
constexpr auto MAX3(A a, B b, C c) {
  return MAX2(MAX2(a, b), c);
}
template <class A, class B, class C>
constexpr auto MIN3(A a, B b, C c) {
  return MIN2(MIN2(a, b), c);
}
template <class A, class B, class C, class D>
constexpr auto MAX4(A a, B b, C c, D d) {
  return MAX2(MAX3(a, b, c), d);
}
template <class A, class B, class C, class D>
constexpr auto MIN4(A a, B b, C c, D d) {
  return MIN2(MIN3(a, b, c), d);
}
template <class A>
constexpr auto ABS(A a) {
  return a < 0 ? -a : a;
}
