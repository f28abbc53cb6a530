// The two option tables: the command-line vocabulary of every program.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "rylpack/reference/reference.h"
#include "rylpack/strlib/strlib.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/option/vilo_option_attributes.h"

namespace {

struct Entry {
  int no;
  const char *code;
  int ptyp;
  int npar;
};

const Entry kCommandOptions[] = {
    {NTest, "test", IO_tpflag, 0},
    {NHelp, "h", IO_tpflag, 0},
    {NPrompt, "p", IO_tpflag, 0},
    {NShift, "shft", IO_tpflexp, 2},
    {NRSys, "rsys", IO_tprsys, 1},
    {NUSys, "usys", IO_tprsys, 1},
    {NGeneralBlock, "gblk", IO_tpflag, 0},
    {NPassHeader, "pass", IO_tpflag, 0},
    {NCreateVariance, "var", IO_tpflag, 0},
    {NAntiAliased, "aa", IO_tpflag, 0},
    {NVarianceWeight, "vw", IO_tpflag, 0},
    {NOutputDataType, "type", IO_tplong, 1},
    {NOutputDataValueOffset, "dvo", IO_tplong, 1},
    {NOutputCompression, "cmpr", IO_tplong, 1},
    {NBslInputByteOrder, "bibo", IO_tplong, 1},
    {NAdd, "add", IO_tplong, 1},
    {NIPMin, "pmin", IO_tpfloat, 1},
    {NMaxLineWidth, "mlw", IO_tplong, 1},
    {NMinHeaderSize, "mhs", IO_tplong, 1},
    {NCommonOrientation, "cori", IO_tpflag, 0},
    {NBeam, "beam", IO_tpflag, 0},
};

}  // namespace

namespace vilo_option_detail {
namespace {

// One row per attribute of an image block, in the order of the block
// listing. FFirst, FLast and FInc are set through "nam" (the numbers after
// the file name), not by an option of their own.
constexpr rlong kDistance = IO_AxisTypeDistance;
// clang-format off
constexpr ImgAttr kImageAttributes[] = {
    // option         name    values      n  member             field                    default
    {NName,           "nam",  IO_tpline,  1, "Name",           &ImgBlk::Name,           texts("datafile.ryl")},
    {0,               "",     IO_tplong,  1, "FFirst",         &ImgBlk::FFirst,         numbers(1)},
    {0,               "",     IO_tplong,  1, "FLast",          &ImgBlk::FLast,          numbers(1)},
    {0,               "",     IO_tplong,  1, "FInc",           &ImgBlk::FInc,           numbers(1)},
    {NOpenMode,       "mod",  IO_tpmode,  1, "OpenMode",       &ImgBlk::OpenMode,       numbers(IO_ImageProtect)},
    {NMemory,         "mem",  IO_tplong,  1, "Memory",         &ImgBlk::Memory,         numbers(1)},
    {NFirst,          "fst",  IO_tplong,  1, "First",          &ImgBlk::First,          numbers(1)},
    {NLast,           "lst",  IO_tplong,  1, "Last",           &ImgBlk::Last,           numbers(1)},
    {NInc,            "inc",  IO_tplong,  1, "Inc",            &ImgBlk::Inc,            numbers(1)},
    {NMinClip,        "min",  IO_tpflexp, 1, "MinClip",        &ImgBlk::MinClip,        texts("-inf")},
    {NMaxClip,        "max",  IO_tpflexp, 1, "MaxClip",        &ImgBlk::MaxClip,        texts("inf")},
    {NConst,          "con",  IO_tpflexp, 1, "Const",          &ImgBlk::Const,          texts("0.0")},
    {NFactor,         "fac",  IO_tpflexp, 1, "Factor",         &ImgBlk::Factor,         texts("1.0")},
    {NVal,            "val",  IO_tpflexp, 1, "Val",            &ImgBlk::Val,            texts("1.0")},
    {NErrVal,         "err",  IO_tpflexp, 1, "ErrVal",         &ImgBlk::ErrVal,         texts("0.0")},
    {NBin,            "bin",  IO_tplvexp, 2, "Bin",            &ImgBlk::Bin,            texts("2", "1", "1")},
    {NAve,            "ave",  IO_tpflag,  0, "Ave",            &ImgBlk::Ave,            numbers(1)},
    {NGnaw,           "gna",  IO_tplvexp, 2, "Gnaw",           &ImgBlk::Gnaw,           texts("2", "0", "0")},
    {NTitle,          "tit",  IO_tpline,  1, "Title",          &ImgBlk::Title,          texts("")},
    {NTime,           "time", IO_tpline,  1, "Time",           &ImgBlk::Time,           texts("")},
    {NDim,            "dim",  IO_tplvexp, 2, "Dim",            &ImgBlk::Dim,            texts("2", "1", "1")},
    {NDummy,          "dum",  IO_tpflexp, 1, "Dummy",          &ImgBlk::Dummy,          texts("0.0")},
    {NDDummy,         "ddum", IO_tpflexp, 1, "DDummy",         &ImgBlk::DDummy,         texts("0.5")},
    {NOffset,         "off",  IO_tpflexp, 2, "Offset",         &ImgBlk::Offset,         texts("2", "0", "0")},
    {NCenter,         "cen",  IO_tpflexp, 2, "Center",         &ImgBlk::Center,         texts("2", "0", "0")},
    {NBinSiz,         "bis",  IO_tpflexp, 2, "BinSiz",         &ImgBlk::BinSiz,         texts("2", "1", "1")},
    {NPixSiz,         "pix",  IO_tpflexp, 2, "PixSiz",         &ImgBlk::PixSiz,         texts("2", "1", "1")},
    {NSampleDistance, "dis",  IO_tpflexp, 1, "SampleDistance", &ImgBlk::SampleDistance, texts("1")},
    {NWaveLength,     "wvl",  IO_tpflexp, 1, "WaveLength",     &ImgBlk::WaveLength,     texts("1e-10")},
    {NDetRot,         "rot",  IO_tpflexp, 3, "DetRot",         &ImgBlk::DetRot,         texts("3", "0", "0", "0")},
    {NOrientation,    "ori",  IO_tplvexp, 1, "Orientation",    &ImgBlk::Orientation,    texts("1")},
    {NIndexOrder,     "kori", IO_tplvexp, 1, "IndexOrder",     &ImgBlk::IndexOrder,     texts("")},
    {NProjection,     "pro",  IO_tppro,   1, "Projection",     &ImgBlk::Projection,     numbers(IO_ProVilo)},
    {NAxisType,       "axis", IO_tpaxis,  2, "AxisType",       &ImgBlk::AxisType,       numbers(0, kDistance, kDistance)},
    {NBeamCenter,     "bcen", IO_tpflexp, 2, "BeamCenter",     &ImgBlk::BeamCenter,     texts()},
    {NBeamDistance,   "bdis", IO_tpflexp, 1, "BeamDistance",   &ImgBlk::BeamDistance,   texts("")},
    {NDetTilt,        "tilt", IO_tpflexp, 3, "DetTilt",        &ImgBlk::DetTilt,        texts()},
};
// clang-format on

// The option type a field of element type T can hold.
template <typename T>
constexpr bool type_fits(int ptyp) {
  if constexpr (std::is_same_v<T, IO_long>)
    return ptyp == IO_tplong || ptyp == IO_tpflag || ptyp == IO_tpmode || ptyp == IO_tppro ||
           ptyp == IO_tpaxis;
  else if constexpr (std::is_same_v<T, IO_line>)
    return ptyp == IO_tpline;
  else if constexpr (std::is_same_v<T, IO_flexp>)
    return ptyp == IO_tpflexp;
  else
    return ptyp == IO_tplvexp;
}

// Checked while compiling: every image option has exactly one row, its type
// fits the field, its values fit the array, and a per-axis array has all
// its elements listed.
consteval bool rows_consistent() {
  for (int no = 1; no < NImgLast; ++no) {
    int rows = 0;
    for (const ImgAttr &a : kImageAttributes) rows += a.opt_no == no;
    if (rows != 1) return false;
  }
  for (const ImgAttr &a : kImageAttributes) {
    if (a.opt_no < 0 || a.opt_no >= NImgLast || (a.opt_no == 0) != (a.code[0] == '\0'))
      return false;
    const bool fits = std::visit(
        [&](auto member) {
          using Field = std::remove_reference_t<decltype(std::declval<ImgBlk &>().*member)>;
          if constexpr (std::is_array_v<Field>) {
            return type_fits<std::remove_extent_t<Field>>(a.ptyp) && a.npar >= 1 &&
                   a.npar == static_cast<int>(std::extent_v<Field>) - 1;
          } else {
            return type_fits<Field>(a.ptyp) && a.npar <= 1;
          }
        },
        a.field);
    if (!fits) return false;
  }
  return true;
}
static_assert(rows_consistent(), "the image attribute table disagrees with ImgBlk or ImageOption");
// The image option table holds a header entry, the options and an end mark.
static_assert(IO_ImgOptLen == NImgLast + 1, "IO_ImgOptLen must follow ImageOption");

}  // namespace

std::span<const ImgAttr> image_attributes() { return kImageAttributes; }

const ImgAttr *image_attribute(int opt_no) {
  if (opt_no <= 0) return nullptr;
  for (const ImgAttr &a : kImageAttributes)
    if (a.opt_no == opt_no) return &a;
  return nullptr;
}

}  // namespace vilo_option_detail

const char *ImageOptionMember(int opt_no) {
  const vilo_option_detail::ImgAttr *a = vilo_option_detail::image_attribute(opt_no);
  return a ? a->name : nullptr;
}

namespace {

void set_entry(OptDsc &e, const char *code, int ptyp, int npar) {
  strlib_copy(e.code, IO_CodeLen, code);
  e.ptyp = ptyp;
  e.npar = npar;
}

// Writes header, the fixed entries and empty entries up to the end mark.
void fill_table(OptDsc t[], int len, std::span<const Entry> entries) {
  set_entry(t[0], "Cmd", IO_tpflag, len - 1);
  for (int i = 1; i < len; ++i) set_entry(t[i], "", 0, 0);
  for (const Entry &e : entries) set_entry(t[e.no], e.code, e.ptyp, e.npar);
}

// A table too short for its entries is a programming error of the caller.
// It ends the process with exit code -1 like every other programming error,
// so that a broken program never reports success.
void too_short(const char *what) {
  std::printf("ERROR: %s option array too short\n", what);
  std::fflush(stdout);
  std::exit(-1);
}

}  // namespace

void InitCommandOptions(OptDsc co[], int len) {
  if (len < IO_CmdOptLen) too_short("Command");
  fill_table(co, IO_CmdOptLen, kCommandOptions);
  // The program-defined slots are typed but unnamed until a program declares
  // them; one parameter word each, none for flags.
  for (int i = NArgFst; i < NFlexpFst; ++i) set_entry(co[i], "", IO_tpfloat, 1);
  for (int i = NFlexpFst; i < NNumFst; ++i) set_entry(co[i], "", IO_tpflexp, 1);
  for (int i = NNumFst; i < NLvexpFst; ++i) set_entry(co[i], "", IO_tplong, 1);
  for (int i = NLvexpFst; i < NLinFst; ++i) set_entry(co[i], "", IO_tplvexp, 1);
  for (int i = NLinFst; i < NFlgFst; ++i) set_entry(co[i], "", IO_tpline, 1);
  for (int i = NFlgFst; i < NCmdLast; ++i) set_entry(co[i], "", IO_tpflag, 0);
}

void InitImageOptions(OptDsc io[], int len) {
  if (len < IO_ImgOptLen) too_short("Image");
  fill_table(io, IO_ImgOptLen, std::span<const Entry>());
  for (const auto &a : vilo_option_detail::image_attributes())
    if (a.opt_no) set_entry(io[a.opt_no], a.code, a.ptyp, a.npar);
}
