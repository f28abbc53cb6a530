#include "src/band.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <new>
#include <vector>

#include "rylpack/ipol/ipol.h"
#include "rylpack/parallel/parallel.h"
#include "rylpack/project/project.h"
#include "rylpack/reference/reference.h"

#include "vilopack/error/vilo_error.h"
#include "vilopack/help/vilo_help.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/routine/vilo_routine.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/parameter/vilo_parameter.h"

#include "src/band_internal.h"

#define BAND_USAGE_HEAD                                                   \
  "[options] \n"                                                          \
  "             <i1nam> <i2nam> <onam> <i1fst> <i1lst> <i1inc> <i2fst>\n" \
  "             <odum> <odim1> <odim2> <i1fac> <i1con> <i2fac> <i2con>\n" \
  "             <ofac> <ocon>\n"

const BandProgram kBandPlus = {
    "bandplus",
    BAND_USAGE_HEAD "         --- Average rows of i2 and add results to rows of i1 ---",
    "bandplus V4.63 2012-01-31, Tessmor",
    +1,
    bandplus,
};

const BandProgram kBandMinus = {
    "bandminus",
    BAND_USAGE_HEAD "         --- Average rows of i2 and subtract results from rows of i1 ---",
    "bandminus V4.63 2012-01-31, Tessmor",
    -1,
    bandminus,
};

void band_init(const BandProgram &program, CmdBlk *pcb, ImgBlk ib[]) {
  // RejectNum 1: a negative number such as the dummy value -1 may stand
  // among the positional arguments.
  InitOptions(program.usage, program.version, nullptr, 1, pcb, ib, kBandBlocks);
  pcb->HelpPrinter = ShowHelp;
}

void band_declare_options(CmdBlk *pcb) {
  // The first and last coordinate of the band of rows of input 2. While an
  // option is not given its flag stays 0 and the whole extent is used.
  option_define(IO_tpflexp, "row1", "0.0", pcb);
  option_define(IO_tpflexp, "row2", "0.0", pcb);
}

namespace {

// One question pair for a block's factor and constant, after the line
// saying what they do.
void ask_factor_constant(CmdBlk *pcb, ImgBlk &b, const char *line, int *pstatus) {
  std::printf("%s\n", line);
  argv_flexp(pcb, "Multiplication factor", &b.Factor, "1.0", pstatus);
  if (*pstatus) return;
  argv_flexp(pcb, "Addition constant", &b.Const, "0.0", pstatus);
}

void summary(const CmdBlk *pcb, const ImgBlk ib[]) {
  const auto text = [](const char *label, const char *v, int flag) {
    if (flag) std::printf("%s : %s\n", label, v);
  };
  const auto number = [](const char *label, rlong v, int flag) {
    if (flag) std::printf("%s : %d\n", label, static_cast<int>(v));
  };
  std::printf("\n");
  text("i/p file 1        ", ib[1].Name.V, ib[1].Name.I);
  text("i/p file 2        ", ib[2].Name.V, ib[2].Name.I);
  text("o/p file          ", ib[0].Name.V, ib[0].Name.I);
  number("first image in 2  ", ib[1].First.V, ib[1].First.I);
  number("last image        ", ib[1].Last.V, ib[1].Last.I);
  number("increment         ", ib[1].Inc.V, ib[1].Inc.I);
  number("image in 2        ", ib[2].First.V, ib[2].First.I);
  text("output dummy      ", ib[0].Dummy.V, ib[0].Dummy.I);
  text("output dimension 1", ib[0].Dim[1].V, ib[0].Dim[1].I);
  text("output dimension 2", ib[0].Dim[2].V, ib[0].Dim[2].I);
  text("i/p 1 factor      ", ib[1].Factor.V, ib[1].Factor.I);
  text("i/p 1 constant    ", ib[1].Const.V, ib[1].Const.I);
  text("i/p 2 factor      ", ib[2].Factor.V, ib[2].Factor.I);
  text("i/p 2 constant    ", ib[2].Const.V, ib[2].Const.I);
  text("output factor     ", ib[0].Factor.V, ib[0].Factor.I);
  text("output constant   ", ib[0].Const.V, ib[0].Const.I);
  std::printf("\n");
  if (pcb->TestBit) {
    PrintBlocks(pcb, ib);
    std::printf("\n");
  }
}

}  // namespace

void user_io(const BandProgram &program, CmdBlk *pcb, ImgBlk ib[], int *pstatus) {
  *pstatus = Success;
  const char *first = (pcb->argc > 0 && pcb->argv) ? pcb->argv[0] : program.name;
  const char *slash = std::strrchr(first, '/');
  const char *name = slash ? slash + 1 : first;

  if (pcb->argc <= 1) std::printf("Usage: %s %s\n", name, pcb->MainHelp);
  std::printf("\n");
  std::printf("   %s %s\n", name, pcb->MainVersion);
  std::printf("\n");

  // The header blocks of the dialogue: the output's and input 1's headers,
  // released when the dialogue ends (the image loop reads afresh).
  ImgHeadBlkArray ihb = vilo_new_all_images(kBandBlocks);
  if (!ihb) {
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  struct Release {
    CmdBlk *pcb;
    ImgHeadBlk *ihb;
    ~Release() { vilo_free_all_images(pcb, ihb); }
  } release{pcb, ihb.get()};

  ArgvFilenames(pcb, ib, ihb.get(), 0, kBandBlocks - 1, pstatus);
  if (*pstatus) return;

  // Input 1's header must hold what both reference systems need; the
  // values themselves are computed per image by the loop.
  float off_1 = 0, off_2 = 0, ps_1 = 0, ps_2 = 0;
  GetReference(pcb->RSys.V, 1, ihb.get(), &off_1, &off_2, &ps_1, &ps_2, pstatus);
  if (*pstatus) return;
  GetReference(pcb->USys.V, 1, ihb.get(), &off_1, &off_2, &ps_1, &ps_2, pstatus);
  if (*pstatus) return;

  ask_factor_constant(pcb, ib[1], "<1st sequence> = <read 1st sequence> * Factor + Const",
                      pstatus);
  if (*pstatus) return;
  ask_factor_constant(pcb, ib[2], "<2nd sequence> = <read 2nd sequence> * Factor + Const",
                      pstatus);
  if (*pstatus) return;
  // bandminus shows the same line: the sign is the program's, not the
  // output's factor.
  ask_factor_constant(pcb, ib[0], "<output sequence> = (<1st sequence>+<2nd sequence>)*Factor+Const",
                      pstatus);
  if (*pstatus) return;
  summary(pcb, ib);
}

namespace {

constexpr float kVarDDummy = 0.1f;  // tolerance of the variance dummy VarDummy

std::uint64_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
std::uint64_t bits(int v) { return static_cast<std::uint32_t>(v); }

// The dummy fill of a new output image that the loop left to the function:
// done by now() before values are added into it, or at the end of scope
// unless disarm() says every pixel was written.
class OutputFill {
 public:
  explicit OutputFill(ImgHeadBlk *out) : out_(out && out->Data ? out : nullptr) {}
  ~OutputFill() { now(); }
  OutputFill(const OutputFill &) = delete;
  OutputFill &operator=(const OutputFill &) = delete;
  bool armed() const { return out_ != nullptr; }
  void disarm() { out_ = nullptr; }
  void now() {
    if (!out_) return;
    std::fill(out_->Data, out_->Data + out_->ImgByteLen / sizeof(float), out_->Dummy.V);
    out_ = nullptr;
  }

 private:
  ImgHeadBlk *out_;
};

}  // namespace

namespace {

// The reference geometry of the three blocks of one call: offset and pixel
// size of every block along each coordinate, indexed by block number.
struct Geometry {
  float Off_1[3], Off_2[3], Ps_1[3], Ps_2[3];
};

// What GetLinearRange finds along one coordinate (see there): per block the
// ends f1, f3 of the range as its pixel indices and the step Df per output
// pixel, and the output pixels Imin .. Imax.
struct LinearRange {
  float f1[3] = {}, f3[3] = {}, Df[3] = {};
  int Imin = 0, Imax = -1;
  float Wmin = 0, Wmax = 0, DW = 0;
};

// GetLinearRange in mode 1 (the small rectangle) along one coordinate of
// the output and the inputs, optionally narrowed to the world interval
// [w1, w3]: its long argument list, with the offsets and pixel sizes in
// the order it takes them, written here once.
LinearRange linear_range(CmdBlk *pcb, ImgHeadBlk ihb[], const Geometry &g, int coordinate,
                         int out_image, int min_image, int max_image, bool bounded = false,
                         float w1 = 0.0f, float w3 = 0.0f) {
  LinearRange r;
  const int given = bounded ? 1 : 0;
  GetLinearRange(pcb, ihb, coordinate, coordinate, out_image, min_image, max_image, given, w1,
                 given, w3, g.Off_1, g.Ps_1, g.Off_2, g.Ps_2, r.f1, r.f3, r.Df, &r.Imin, &r.Imax,
                 &r.Wmin, &r.Wmax, &r.DW, 1);
  return r;
}

// The output columns that lie in the output and both inputs, and where
// each input's columns fall on them.
LinearRange output_columns(CmdBlk *pcb, ImgHeadBlk ihb[], const Geometry &g) {
  return linear_range(pcb, ihb, g, 1, 0, 1, 2);
}

// The band: input 2's rows between the world coordinates row1 and row2
// (either order), as indices of input 2; no output is involved.
LinearRange band_rows(CmdBlk *pcb, ImgHeadBlk ihb[], const Geometry &g, float row1, float row2) {
  return linear_range(pcb, ihb, g, 2, -1, 2, 2, true, row1, row2);
}

// The output rows that lie in the output and input 1 (the band does not
// limit them), and where input 1's rows fall on them.
LinearRange output_rows(CmdBlk *pcb, ImgHeadBlk ihb[], const Geometry &g) {
  return linear_range(pcb, ihb, g, 2, 0, 1, 1);
}

// The opening lines of a call; false (status Failed) unless it has the two
// inputs and the output.
bool announce_call(const CmdBlk *pcb, const rlong num[], ImgHeadBlk ihb[], int *pstatus) {
  const int n = pcb->ImgBlkLen;
  std::printf("\n Calculating ihb[0,% ld] = Function(", static_cast<long>(num[0]));
  for (int b = 1; b < n; ++b) std::printf("ihb[% d,% ld] ", b, static_cast<long>(num[b]));
  std::printf(")\n\n");
  if (pcb->TestBit)
    for (int b = 1; b < n; ++b) PrintImageHeaderBlock(&ihb[b]);
  if (n != 3) {
    std::printf("%d images found, 2 input and 1 output image required\n", n);
    *pstatus = Failed;
    return false;
  }
  return true;
}

// The reference geometry of the blocks. The output's geometry follows
// input 1 once per output image: the cycles that add into it later find it
// adapted already, and adapting again would rescale its bin size and
// centre once per cycle. The geometry is then taken again, so that the
// pixels are computed where the written header says they are.
bool reference_geometry(CmdBlk *pcb, ImgHeadBlk ihb[], Geometry &g, int *pstatus) {
  GetReferenceParameters(pcb, ihb, 0, 2, g.Off_1, g.Off_2, g.Ps_1, g.Ps_2, pstatus);
  if (*pstatus) return false;
  if (ImageIsNew(0, ihb)) {
    UpdateImageParameters(pcb, ihb, 1, 2, g.Off_1, g.Off_2, g.Ps_1, g.Ps_2, pstatus);
    if (*pstatus) return false;
    GetReferenceParameters(pcb, ihb, 0, 2, g.Off_1, g.Off_2, g.Ps_1, g.Ps_2, pstatus);
    if (*pstatus) return false;
  }
  return true;
}

// The options row1 and row2 of this image; an option not given leaves its
// flag 0.
bool row_options(CmdBlk *pcb, rlong num[], IO_float &row1, IO_float &row2, int *pstatus) {
  row1 = option_float("row1", pcb, pcb->ib, num, 1, pstatus);
  if (*pstatus) return false;
  row2 = option_float("row2", pcb, pcb->ib, num, 1, pstatus);
  return *pstatus == Success;
}

// Input 2's band averaged into one line along the output's columns (and
// its variances when the output has them), in run. It is averaged again
// only when input 2's pixels or the band's geometry changed since the line
// was made: in a series input 2 is usually one image, kept in memory while
// its number stays.
bool averaged_band(const CmdBlk *pcb, BandRun &run, const ImgHeadBlk &o, const ImgHeadBlk &i2,
                   const LinearRange &cols, const LinearRange &band, int *pstatus) {
  const int I0Dim_1 = static_cast<int>(o.Dim[1]);
  const int I2Dim_1 = static_cast<int>(i2.Dim[1]), I2Dim_2 = static_cast<int>(i2.Dim[2]);
  const float I2Dummy = i2.Dummy.V, I2DDummy = i2.DDummy.V;
  const int I2Ave = static_cast<int>(pcb->ib[2].Ave.V);
  const bool variances = o.VarDat != nullptr;
  const BandRun::Geometry geometry = {
      bits(I0Dim_1),    bits(cols.Imin),         bits(cols.Imax),   bits(I2Dim_1),
      bits(I2Dim_2),    bits(cols.f1[2]),        bits(cols.f3[2]),  bits(cols.Df[2]),
      bits(band.f1[2]), bits(band.f3[2]),        bits(I2Dummy),     bits(I2DDummy),
      bits(I2Ave),      bits(variances ? 1 : 0), bits(Ipolmode(0)), bits(Ipolweight(0)),
      bits(Ipolmin(-1.0f))};
  if (i2.Generation != 0 && run.generation == i2.Generation && run.geometry == geometry)
    return true;
  run.generation = 0;
  try {
    run.line.resize(static_cast<std::size_t>(I0Dim_1));
    run.eline.resize(variances ? static_cast<std::size_t>(I0Dim_1) : 0);
  } catch (const std::bad_alloc &) {
    *pstatus = NotEnoughMemoryAvailable;
    return false;
  }
  Projection_1(run.line.data(), variances ? run.eline.data() : nullptr, I0Dim_1, cols.Imin,
               cols.Imax, I2Dummy, 1.0f, i2.Data, i2.VarDat, I2Dim_1, I2Dim_2, cols.f1[2],
               cols.f3[2], cols.Df[2], band.f1[2], band.f3[2], I2Dummy, I2DDummy, I2Ave,
               pcb->TestBit);
  run.generation = i2.Generation;
  run.geometry = geometry;
  return true;
}

// The output cells of one call: columns Imin_1 .. Imin_1 + columns - 1 of
// rows Imin_2 .. Imin_2 + rows - 1, and input 1's start and step per cell
// along each coordinate.
struct Cells {
  int Imin_1, Imax_1, Imin_2, Imax_2, columns, rows;
  float f1_1, Df_1, f1_2, Df_2;
};

// Per output column, once per image rather than once per pixel: the band's
// value with the program's sign (as double, and as float, which is exact:
// a float with a sign), and whether the band holds a value there (all
// ones) or its dummy (0).
struct BandColumns {
  std::vector<double> value;
  std::vector<float> valuef;
  std::vector<std::int32_t> ok;
};

bool band_columns(int sign, const std::vector<float> &line, const DummyTest &band_dummy,
                  const Cells &c, BandColumns &b, int *pstatus) {
  const std::size_t columns = static_cast<std::size_t>(c.columns);
  try {
    b.value.resize(columns);
    b.valuef.resize(columns);
    b.ok.resize(columns);
  } catch (const std::bad_alloc &) {
    *pstatus = NotEnoughMemoryAvailable;
    return false;
  }
  for (std::size_t k = 0; k < columns; ++k) {
    const float I2Value = line[static_cast<std::size_t>(c.Imin_1) + k];
    b.ok[k] = band_dummy(I2Value) ? 0 : -1;
    b.value[k] = sign * static_cast<double>(I2Value);
    b.valuef[k] = static_cast<float>(b.value[k]);
  }
  return true;
}

// The rows go in parts, two threads taking the next part not taken; every
// row is computed exactly as alone, so the parts change no bit.
int row_parts(const Cells &c) { return std::min(c.rows, 4 * parallel_threads()); }

// Calls row(i_2, part) for every output row Imin_2 .. Imax_2, the parts at
// once.
template <class Row>
void rows_in_parts(const Cells &c, int parts, const Row &row) {
  parallel_for(parts, [&](int part) {
    const int first = c.Imin_2 + static_cast<int>(static_cast<long long>(c.rows) * part / parts);
    const int end =
        c.Imin_2 + static_cast<int>(static_cast<long long>(c.rows) * (part + 1) / parts);
    for (int i_2 = first; i_2 < end; ++i_2) row(i_2, part);
  });
}

// Whether a new output can be written in one pass: its cells are input 1's
// pixels one to one (same pixel size, pixel edges on pixel edges, every
// cell inside input 1), it has no variances, and its dummy fill takes a
// value rather than adding to it.
bool one_to_one(bool fill_armed, const ImgHeadBlk &o, const ImgHeadBlk &i1, const Cells &c) {
  const float I0Dummy = o.Dummy.V;
  const DummyTest out_dummy(I0Dummy, o.DDummy.V);
  const int I1Dim_1 = static_cast<int>(i1.Dim[1]), I1Dim_2 = static_cast<int>(i1.Dim[2]);
  const float I1Row0 = c.f1_2 + 0.5f, I1Col0 = c.f1_1 + 0.5f;  // centres of the first cell
  const bool fill_takes_value = out_dummy.defined ? out_dummy.near(I0Dummy) : I0Dummy == 0.0f;
  return fill_armed && !o.VarDat && c.Df_1 == 1.0f && c.Df_2 == 1.0f && fill_takes_value &&
         I1Col0 == std::floor(I1Col0) && I1Row0 == std::floor(I1Row0) && I1Col0 >= 0.0f &&
         I1Row0 >= 0.0f && I1Col0 + static_cast<float>(c.columns) <= static_cast<float>(I1Dim_1) &&
         I1Row0 + static_cast<float>(c.rows) <= static_cast<float>(I1Dim_2) &&
         I1Dim_1 < (1 << 22) && I1Dim_2 < (1 << 22);
}

// The one pass of a one-to-one output: each pixel is input 1's plus the
// band, or the dummy; the rows and columns the cells leave are dummies.
void take_rows(ImgHeadBlk &o, const ImgHeadBlk &i1, const Cells &c, const BandColumns &b) {
  float *I0Data = o.Data;
  const float I0Dummy = o.Dummy.V;
  const int I1Dim_1 = static_cast<int>(i1.Dim[1]);
  const std::size_t stride = static_cast<std::size_t>(o.Dim[1]);
  const std::size_t I0Dim_2 = static_cast<std::size_t>(o.Dim[2]);
  const bool counts = !(1.0f < Ipolmin(-1.0f));
  const DummyTest in1_dummy(i1.Dummy.V, i1.DDummy.V);
  const int col0 = static_cast<int>(c.f1_1 + 0.5f), row0 = static_cast<int>(c.f1_2 + 0.5f);
  std::fill(I0Data, I0Data + static_cast<std::size_t>(c.Imin_2) * stride, I0Dummy);
  std::fill(I0Data + static_cast<std::size_t>(c.Imax_2 + 1) * stride, I0Data + I0Dim_2 * stride,
            I0Dummy);
  rows_in_parts(c, row_parts(c), [&](int i_2, int) {
    float *row = I0Data + static_cast<std::size_t>(i_2) * stride;
    const float *in = i1.Data + static_cast<std::size_t>(row0 + (i_2 - c.Imin_2)) * I1Dim_1 + col0;
    std::fill(row, row + c.Imin_1, I0Dummy);
    band_take_row(row + c.Imin_1, c.columns, in, b.valuef.data(), b.ok.data(), counts, in1_dummy,
                  I0Dummy);
    std::fill(row + c.Imax_1 + 1, row + stride, I0Dummy);
  });
}

// One output row with variances: input 1 integrated over each cell with
// its variances, combined with the band's value and variance.
void combine_row_with_variances(ImgHeadBlk &o, const ImgHeadBlk &i1,
                                const std::vector<float> &eline, const Cells &c,
                                const BandColumns &b, bool average, int i_2, float f2) {
  const int I0Dim_1 = static_cast<int>(o.Dim[1]);
  const int I1Dim_1 = static_cast<int>(i1.Dim[1]), I1Dim_2 = static_cast<int>(i1.Dim[2]);
  const DummyTest out_dummy(o.Dummy.V, o.DDummy.V);
  float *pI0 = o.Data + static_cast<std::size_t>(i_2) * I0Dim_1 + c.Imin_1;
  float *pE0 = o.VarDat + static_cast<std::size_t>(i_2) * I0Dim_1 + c.Imin_1;
  float f_1 = c.f1_1;
  for (int k = 0; k < c.columns; ++k, f_1 += c.Df_1) {
    const float E2Value = eline[static_cast<std::size_t>(c.Imin_1 + k)];
    if (!b.ok[k]) continue;
    float I1Sum = 0, I1Weight = 0, E1Sum = -1, E1Weight = 0;
    if (!Isum2ldwE(i1.Data, i1.VarDat, I1Dim_1, I1Dim_2, i1.Dummy.V, i1.DDummy.V, f_1, f2,
                   f_1 + c.Df_1, f2 + c.Df_2, &I1Sum, &I1Weight, &E1Sum, &E1Weight))
      continue;
    band_store(pI0[k], band_input1_value(I1Sum, I1Weight, average) + b.value[k], out_dummy);
    if (E1Sum >= 0 && E2Value >= 0) {
      const float E1Value = average ? E1Sum / (E1Weight * E1Weight) : E1Sum;
      UPDATE(pE0[k], E1Value + E2Value, VarDummy, kVarDDummy);
    }
  }
}

// Every other output, already filled: input 1 integrated over each output
// cell and combined with the band, row by row in parts.
bool combine_rows(ImgHeadBlk &o, const ImgHeadBlk &i1, const std::vector<float> &eline,
                  const Cells &c, const BandColumns &b, bool average, int *pstatus) {
  const int parts = row_parts(c);
  const bool variances = o.VarDat != nullptr;
  // The start of every output row's cells in input 1, as a caller stepping
  // from row to row computes it (float additions in order).
  std::vector<float> row_start;
  // Cell sums of one row, one set per part.
  std::vector<int> count;
  std::vector<float> sum, weight;
  const std::size_t scratch = variances ? 0 : static_cast<std::size_t>(c.columns);
  try {
    row_start.resize(static_cast<std::size_t>(c.rows));
    count.resize(scratch * static_cast<std::size_t>(parts));
    sum.resize(scratch * static_cast<std::size_t>(parts));
    weight.resize(scratch * static_cast<std::size_t>(parts));
  } catch (const std::bad_alloc &) {
    *pstatus = NotEnoughMemoryAvailable;
    return false;
  }
  float f_2 = c.f1_2;
  for (int r = 0; r < c.rows; ++r, f_2 += c.Df_2) row_start[static_cast<std::size_t>(r)] = f_2;

  const int I0Dim_1 = static_cast<int>(o.Dim[1]);
  const int I1Dim_1 = static_cast<int>(i1.Dim[1]), I1Dim_2 = static_cast<int>(i1.Dim[2]);
  const DummyTest out_dummy(o.Dummy.V, o.DDummy.V);
  rows_in_parts(c, parts, [&](int i_2, int part) {
    const float f2 = row_start[static_cast<std::size_t>(i_2 - c.Imin_2)];
    if (variances) {
      combine_row_with_variances(o, i1, eline, c, b, average, i_2, f2);
      return;
    }
    // A whole row of input-1 cells at once: the same sums, bit for bit, as
    // one integration per cell with the running start f_1 += Df_1.
    float *pI0 = o.Data + static_cast<std::size_t>(i_2) * I0Dim_1 + c.Imin_1;
    const std::size_t at = scratch * static_cast<std::size_t>(part);
    Isum2ldwRow(i1.Data, I1Dim_1, I1Dim_2, i1.Dummy.V, i1.DDummy.V, c.f1_1, c.Df_1, f2, f2 + c.Df_2,
                c.columns, count.data() + at, sum.data() + at, weight.data() + at);
    band_combine_row(pI0, c.columns, count.data() + at, sum.data() + at, weight.data() + at,
                     b.value.data(), b.valuef.data(), b.ok.data(), average, out_dummy);
  });
  return true;
}

}  // namespace

void band_image(int sign, CmdBlk *pcb, rlong num[], ImgHeadBlk ihb[], int *pstatus) {
  *pstatus = Success;
  // A new output the loop left unfilled (FunctionFillsOutput) is filled
  // with its dummy on every way out that does not write each pixel itself.
  OutputFill fill(pcb->FunctionFillsOutput && pcb->ImgBlkLen > 0 && ImageIsNew(0, ihb)
                      ? &ihb[0]
                      : nullptr);
  if (!announce_call(pcb, num, ihb, pstatus)) return;
  Geometry g;
  if (!reference_geometry(pcb, ihb, g, pstatus)) return;
  IO_float Row1, Row2;
  if (!row_options(pcb, num, Row1, Row2, pstatus)) return;

  ImgHeadBlk &o = ihb[0];
  const ImgHeadBlk &i1 = ihb[1];
  const ImgHeadBlk &i2 = ihb[2];
  if (!o.Data || !i1.Data || !i2.Data) return;  // no pixels to combine

  // The band of rows of input 2: the rows given, else all it has.
  float W1_2 = 0, W3_2 = 0;
  GetSmallRectangle(pcb, ihb, 2, 2, -1, 2, 2, g.Off_1, g.Ps_1, g.Off_2, g.Ps_2, &W1_2, &W3_2);
  const LinearRange cols = output_columns(pcb, ihb, g);
  const LinearRange band = band_rows(pcb, ihb, g, Row1.I ? Row1.V : W1_2, Row2.I ? Row2.V : W3_2);

  BandRun one_call;
  BandRun &run = pcb->MainData ? *static_cast<BandRun *>(pcb->MainData) : one_call;
  if (!averaged_band(pcb, run, o, i2, cols, band, pstatus)) return;

  const LinearRange rows = output_rows(pcb, ihb, g);
  if (cols.Imin > cols.Imax || rows.Imin > rows.Imax) return;
  const Cells c = {.Imin_1 = cols.Imin,
                   .Imax_1 = cols.Imax,
                   .Imin_2 = rows.Imin,
                   .Imax_2 = rows.Imax,
                   .columns = cols.Imax - cols.Imin + 1,
                   .rows = rows.Imax - rows.Imin + 1,
                   .f1_1 = cols.f1[1],
                   .Df_1 = cols.Df[1],
                   .f1_2 = rows.f1[1],
                   .Df_2 = rows.Df[1]};

  BandColumns b;
  if (!band_columns(sign, run.line, DummyTest(i2.Dummy.V, i2.DDummy.V), c, b, pstatus)) return;

  if (one_to_one(fill.armed(), o, i1, c)) {
    take_rows(o, i1, c, b);
    fill.disarm();
    return;
  }
  fill.now();
  combine_rows(o, i1, run.eline, c, b, pcb->ib[1].Ave.V != 0, pstatus);
}

void bandplus(CmdBlk *pcb, rlong num[], ImgHeadBlk ihb[], int *pstatus) {
  band_image(+1, pcb, num, ihb, pstatus);
}

void bandminus(CmdBlk *pcb, rlong num[], ImgHeadBlk ihb[], int *pstatus) {
  band_image(-1, pcb, num, ihb, pstatus);
}

namespace {

// The last line of every run, on standard output after the end-of-run
// report, in one fixed format for scripts to grep:
//   <program>: images written <n>, skipped as missing <n>, failed <n>, output <name>, <t> s
// The output is the file of the last image written, or the name given.
void closing_summary(const BandProgram &program, const ImgBlk &out,
                     std::chrono::steady_clock::time_point start) {
  const ImageLoopCount c = ImageLoopCounts();
  // The built-in default name is no output of this run: a run that failed
  // before the output was named (a wrong option) names none.
  const char *output = c.last_output && *c.last_output ? c.last_output
                       : out.Name.I                    ? out.Name.V
                                                       : "";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fflush(stderr);
  std::printf("%s: images written %ld, skipped as missing %ld, failed %ld, output %s, %.1f s\n",
              program.name, static_cast<long>(c.written), static_cast<long>(c.missing),
              static_cast<long>(c.failed), *output ? output : "-", seconds);
  std::fflush(stdout);
}

}  // namespace

int band_main(int argc, char *argv[], const BandProgram &program) {
  const auto start = std::chrono::steady_clock::now();
  // The blocks live for the whole run; the command block is large (several
  // kB of option texts), so it is kept off the stack.
  static CmdBlk cb;
  static ImgBlk ib[kBandBlocks];
  int status = Success;

  band_init(program, &cb, ib);
  // What the run keeps from one image to the next, handed to band_image.
  static BandRun run;
  cb.MainData = &run;
  // band_image writes every pixel of a new output (OutputFill).
  cb.FunctionFillsOutput = 1;
  cb.argc = argc;
  cb.argv = argv;

  band_declare_options(&cb);

  int arg_no = 0;
  ReadOptions(argv, &arg_no, &cb, ib, &status);
  // "--help" and "--version" were asked for and answered: no failure.
  if (ViloAnsweredRequest(&cb, status)) return Success;
  // An option value that is no number stops the run before the dialogue
  // asks anything (the image loop checks the answers again).
  if (status == Success) vilo_check_option_values(&cb, ib, &status);
  bool ended_in_dialogue = false;

  // A failed option parse skips the dialogue and the image loop.
  if (status == Success) {
    argv_start(&cb, 1);
    user_io(program, &cb, ib, &status);
    // A question left without an answer has no line end yet.
    ended_in_dialogue = status != Success;
    // Words after a failed question were never reached, not given in
    // excess: warning about them would bury the failure under a usage text.
    if (status == Success) argv_end(&cb);
    // Ctrl-C, SIGTERM and SIGHUP stop the image loop between images, so
    // that the output is closed with the images written (a compressed one
    // would otherwise lose them all). During the questions nothing is
    // written yet and a signal ends the program at once, as it should
    // interrupt a question that waits for an answer.
    if (status == Success && ViloCatchStopSignals() != 0)
      std::fprintf(stderr, "WARNING: %s: cannot catch SIGINT, SIGTERM and SIGHUP (%s): a run "
                   "stopped by one of them may lose its output\n",
                   program.name, std::strerror(errno));
    if (status == Success) ImageLoop(&cb, ib, program.function, nullptr, nullptr, 1, &status);
  }
  // The report, and after it a line saying what to do: the loop's counts
  // tell which image the run was at and where a stopped series goes on.
  const ImageLoopCount counts = ImageLoopCounts();
  const ViloHintContext hint = {program.name, ib[0].Name.V, static_cast<long>(counts.written),
                                static_cast<long>(counts.cycle_input),
                                static_cast<long>(counts.cycle_output)};
  const int reported = ReportViloStatusHint(status, 0, &hint);
  if (reported != StoppedAfterHelp) {
    if (ended_in_dialogue) std::printf("\n");
    closing_summary(program, ib[0], start);
  }
  if (ViloIsStopStatus(reported)) {
    // Everything is closed and said: the run now ends by the signal itself.
    // The shell shows 128 + its number all the same, and a script that runs
    // the program in a loop stops too; a shell goes on after a child that
    // merely exited with that number, as if the child had dealt with it.
    std::fflush(nullptr);
    const int sig = reported - 128;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return reported;
}
