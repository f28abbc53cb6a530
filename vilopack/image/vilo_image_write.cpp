// Writing an output image: its conditioning, the dummy mark, the header
// keys, the pixel array and the variance array beside it; and single keys
// written into the image of a header block.
//
// An image is on disk when WriteImage returns: the data-file library writes
// every array block, header included, at the moment its array is written
// and flushes the stream, so a run killed later leaves this image readable.
// Nothing here writes through a temporary name or keeps a second copy of an
// array.
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_attributes.h"
#include "vilopack/image/vilo_image_behind.h"
#include "vilopack/image/vilo_image_detail.h"
#include "vilopack/option/vilo_option.h"

using vilo_image_detail::announce;

namespace {

void print_step(const CmdBlk *pcb, const char *step, int blkno) {
  if (pcb->TestBit >= 2) std::printf(" --  %s (blkno=%d)\n", step, blkno);
}

// Blocks that stand for no file (IO_Dummy) or whose file is not to be
// touched (IO_DontReadWrite) are never written.
bool writes_nothing(rlong mode) { return (mode & (IO_DontReadWrite | IO_Dummy)) != 0; }

// The output compression for one array write, set back to none afterwards
// however the write ends: the setting is module-wide and would otherwise
// compress the next file's blocks too.
class CompressionFor {
 public:
  explicit CompressionFor(rlong compression) {
    ryl_set_datacompression(static_cast<int>(compression));
  }
  ~CompressionFor() { ryl_set_datacompression(UnCompressed); }
  CompressionFor(const CompressionFor &) = delete;
  CompressionFor &operator=(const CompressionFor &) = delete;
};

// Writes a float array of dimensions dim into block (num, chain). The
// array is handed over as it is: for float output the library writes it
// without a converted copy.
void write_array(int stream, rlong num, rlong chain, const rlong *dim, float *data,
                 rlong compression, bool behind, int *pstatus) {
  CompressionFor setting(compression);
  int err = 0;
  if (behind)
    ryl_write_data_behind(stream, num, chain, dim, data, MFloat, &err, pstatus);
  else
    ryl_write_data(stream, num, chain, dim, data, MFloat, &err, pstatus);
  SetViloErrorExternal(err, ReportViloImageError);
}

// Header keys of one image, each written or deleted through the data-file
// library. Every call answers whether to go on; the first failure keeps its
// status and error value and names its key in the report.
struct KeyWriter {
  int stream;
  rlong num, chain;
  int *pErrorValue;
  int *pstatus;

  bool done(int ok_result, const char *key) {
    SetViloErrorExternal(*pErrorValue, ReportViloImageError);
    if (ok_result && *pstatus == Success) return true;
    if (*pstatus == Success) *pstatus = Failed;  // refused without a status
    SetViloErrorMessage(key);
    return false;
  }
  bool line(const char *key, const char *value) {
    return done(ryl_write_header_line(stream, num, chain, key, value, pErrorValue, pstatus), key);
  }
  bool flt(const char *key, float value) {
    return done(ryl_write_header_float(stream, num, chain, key, value, pErrorValue, pstatus), key);
  }
  // An angle kept in radians, written in degrees.
  bool deg(const char *key, float value) {
    return done(ryl_write_header_unit(stream, num, chain, key, value, "deg", pErrorValue, pstatus),
                key);
  }
  bool lng(const char *key, rlong value) {
    return done(ryl_write_header_long(stream, num, chain, key, value, pErrorValue, pstatus), key);
  }
  bool del(const char *key) {
    return done(ryl_delete_key(stream, num, chain, key, pErrorValue, pstatus), key);
  }

  // One element under its key as its kind says.
  bool element(vilo_image_detail::HeadKeyKind kind, const char *key, const IO_float &e) {
    return kind == vilo_image_detail::kKeyDegrees ? deg(key, e.V) : flt(key, e.V);
  }
  bool element(vilo_image_detail::HeadKeyKind, const char *key, const IO_line &e) {
    return line(key, e.V);
  }
  bool element(vilo_image_detail::HeadKeyKind kind, const char *key, const IO_long &e) {
    if (kind == vilo_image_detail::kKeyProjection) return line(key, protostr(e.V));
    if (kind == vilo_image_detail::kKeyAxisType) return line(key, axistostr(e.V));
    return lng(key, e.V);
  }
  bool element(vilo_image_detail::HeadKeyKind, const char *, const IO_prog &) { return true; }

  // The keys of the attributes of `rows` (image options), in that order,
  // of the elements `given` chooses. A rule for one element type (a long)
  // leaves the others to their flags, which only a set element has.
  template <std::size_t N, typename Given>
  bool write(const ImgHeadBlk &b, const int (&rows)[N], Given &&given) {
    for (int opt_no : rows) {
      const vilo_image_detail::HeadAttr &a = vilo_image_detail::head_row(opt_no);
      const bool written = vilo_image_detail::for_each_head_key(
          b, a, [&](const char *key, const auto &e) {
            bool chosen = false;
            if constexpr (std::is_invocable_r_v<bool, Given &, decltype(e)>)
              chosen = given(e);
            else
              chosen = e.I != 0;
            return !chosen || element(a.keys.kind, key, e);
          });
      if (!written) return false;
    }
    return true;
  }
  // The keys of the attributes of `rows` deleted, in that order.
  template <std::size_t N>
  bool remove(const ImgHeadBlk &b, const int (&rows)[N]) {
    for (int opt_no : rows)
      if (!vilo_image_detail::for_each_head_key(
              b, vilo_image_detail::head_row(opt_no),
              [&](const char *key, const auto &) { return del(key); }))
        return false;
    return true;
  }
};

// The order in which write_image_header writes the keys, in groups that
// its rules choose from.
constexpr int kLeadingKeys[] = {NDummy, NDDummy, NOffset};
constexpr int kBinSizeKeys[] = {NBinSiz};
constexpr int kPixelKeys[] = {NPixSiz, NWaveLength};
constexpr int kCentreKeys[] = {NCenter, NSampleDistance, NDetRot};
constexpr int kBeamKeys[] = {NBeamCenter, NBeamDistance, NDetTilt};
constexpr int kTextKeys[] = {NTitle, NTime};
constexpr int kDefaultOneKeys[] = {NOrientation, NProjection, NAxisType};
static_assert(vilo_image_detail::head_keys_each_once(kLeadingKeys, kBinSizeKeys, kPixelKeys,
                                                     kCentreKeys, kBeamKeys, kTextKeys,
                                                     kDefaultOneKeys),
              "every header key is written once");

// An output type without fractions rounds every value to a whole number.
// A dummy pixel that lies within the tolerance but half a unit or more away
// from the dummy (possible from a tolerance of 0.5 on: dummies from 50000
// up, or a given DDummy) would be rounded onto a valid neighbour; such
// pixels are set to the dummy itself, which the type stores. Float outputs
// keep their values as computed.
void settle_dummies(const CmdBlk *pcb, float *data, rlong d_1, rlong d_2, float dummy,
                    float ddummy) {
  const DummyTest is_dummy(dummy, ddummy);
  if (!data || !is_dummy.defined || !(ddummy >= 0.5f)) return;
  if (OutputTypeKeepsValue(pcb->OutputDataType.V, 0, 0.5f)) return;
  const std::size_t n = vilo_image_detail::pixel_count(d_1, d_2);
  for (std::size_t i = 0; i < n; ++i)
    if (is_dummy.near(data[i])) data[i] = dummy;
}

// An output type without fractions rounds half up and clips to its range
// (shifted by the value offset). One warning line per image says how many
// values were clipped, how many were not numbers (stored as 0) and how many
// real values landed on the dummy and read back as no-data; nothing when
// none did.
void report_conversion(const CmdBlk *pcb, const char *fname, const ImgHeadBlk &b) {
  const int type = pcb->OutputDataType.V;
  double lo = 0, hi = 0;
  if (OutputTypeKeepsValue(type, 0, 0.5f) ||
      ryl_machine_limits(ryl_datatype2machinetype(type), &lo, &hi) != 0)
    return;
  const double offset = static_cast<double>(pcb->OutputDataValueOffset.V);
  const DummyTest is_dummy(b.Dummy.V, b.DDummy.V);
  const std::size_t n = vilo_image_detail::pixel_count(b.Dim[1], b.Dim[2]);
  const float *data = b.Data;
  std::size_t clipped = 0, nan = 0, landed = 0;
  // The stored dummy; no stored value equals it when there is none.
  const double dummy = is_dummy.defined ? static_cast<double>(b.Dummy.V) - offset : hi + 1;
  for (std::size_t i = 0; data && i < n; ++i) {
    const float v = data[i];
    if (is_dummy(v)) continue;
    double stored = std::floor(static_cast<double>(v) + 0.5 - offset);
    if (stored < lo) {
      stored = lo;
      ++clipped;
    } else if (stored > hi) {
      stored = hi;
      ++clipped;
    } else if (std::isnan(stored)) {
      ++nan;
      continue;
    }
    if (stored == dummy) ++landed;
  }
  if (!clipped && !nan && !landed) return;
  std::fprintf(stderr, "WARNING: %s, image %ld, -type %s:", fname, static_cast<long>(b.ImNum),
               ryl_datatype2string(type));
  if (clipped)
    std::fprintf(stderr, " %zu values outside %.0f to %.0f stored as the nearest end;", clipped,
                 lo + offset, hi + offset);
  if (nan) std::fprintf(stderr, " %zu values not a number stored as %.0f;", nan, offset);
  if (landed)
    std::fprintf(stderr, " %zu values stored as the dummy %g now read as no-data;", landed,
                 static_cast<double>(b.Dummy.V));
  std::fprintf(stderr, " -type FloatValue would keep them\n");
}

}  // namespace

void write_image_header(int stream, rlong ImageChain, CmdBlk *pcb, ImgHeadBlk *pihb,
                        int *pErrorValue, int *pstatus) {
  *pstatus = Success;
  *pErrorValue = RoutineSucceeded;
  ImgHeadBlk &b = *pihb;
  announce(pcb, "write_image_header", b.blkno);

  set_output_header_defaults(pihb);
  update_beam_params(pcb, pihb, pstatus);
  if (*pstatus) return;
  SetViloError("ViloImage", "write_image_header", nullptr);

  KeyWriter w{stream, b.ImNum, ImageChain, pErrorValue, pstatus};
  if (!w.line("ViloDataVersion", vilo_image_detail::kDataVersion)) return;
  // An element is written when it is set (by a header, an option or the
  // geometry), except where a rule below says otherwise.
  const auto set = [](const auto &e) { return e.I != 0; };
  if (!w.write(b, kLeadingKeys, set)) return;
  // Both bin sizes as soon as one of them is not 1: a reader missing one
  // would take 1 for it, which is right only when both are 1.
  const bool binned = b.BinSiz[1].V != 1.0f || b.BinSiz[2].V != 1.0f;
  if (!w.write(b, kBinSizeKeys, [&](const auto &e) { return e.I || binned; })) return;
  if (!w.write(b, kPixelKeys, set)) return;

  // The sign of the Beam flag chooses the geometry groups: 0 the centre
  // group, positive both, negative the beam group only. A group not chosen
  // is deleted, so that keys inherited from a passed header cannot
  // contradict the ones written.
  const int beam = pcb->Beam.I;
  if (!(beam < 0 ? w.remove(b, kCentreKeys) : w.write(b, kCentreKeys, set))) return;
  if (!(beam != 0 ? w.write(b, kBeamKeys, set) : w.remove(b, kBeamKeys))) return;

  if (!w.write(b, kTextKeys, set)) return;
  // Default values (1) are left out, unless a passed header might hold
  // other values that they must override.
  const auto wanted = [&](const IO_long &l) { return l.I && (l.V != 1 || b.Header.I); };
  if (!w.write(b, kDefaultOneKeys, wanted)) return;

  // The history is a courtesy to the reader: an image is not lost for it.
  int err = 0;
  int hstatus = Success;
  ryl_write_header_history(stream, b.ImNum, ImageChain, ViloHistoryKey, &err, &hstatus);
  *pErrorValue = RoutineSucceeded;
  *pstatus = Success;
}

void WriteImage(CmdBlk *pcb, ImgBlk ib[], int blkno, ImgHeadBlk ihb[], int *pstatus) {
  vilo_image_detail::write_image(pcb, ib, blkno, ihb, false, pstatus);
}

void vilo_image_detail::write_image(CmdBlk *pcb, ImgBlk ib[], int blkno, ImgHeadBlk ihb[],
                                    bool behind, int *pstatus) {
  *pstatus = Success;
  const ImgBlk &pib = ib[blkno];
  announce(pcb, "WriteImage", blkno, pib.FileName);
  ImgHeadBlk &b = ihb[blkno];
  if (!b.I) {
    *pstatus = HeaderNotInitialized;
    return;
  }
  if (writes_nothing(b.StreamOpenMode)) return;
  if (b.StreamOpenMode & IO_FileProtect) {
    *pstatus = FileProtected;
    return;
  }

  print_step(pcb, "WriteImage/condition_2d", blkno);
  condition_2d(&b, b.MinClip, b.MaxClip, b.Gnaw[1], b.Gnaw[2], b.Bin[1], b.Bin[2], b.Val, b.ErrVal,
               b.Factor, b.Const, pib.Ave, 0, pcb->TestBit, pstatus);
  if (*pstatus) return;

  settle_dummies(pcb, b.Data, b.Dim[1], b.Dim[2], b.Dummy.V, b.DDummy.V);
  // Marks only where a dummy is defined: an image without one has no pixel
  // to mark. Variances always have theirs.
  mark_float_2d(b.Data, b.Dim[1], b.Dim[2], b.Dummy.V, b.DDummy.V);
  if (b.VarDat) mark_float_2d(b.VarDat, b.Dim[1], b.Dim[2], VarDummy, 0.1f);
  report_conversion(pcb, pib.FileName, b);

  const rlong memory = pib.Memory.V;
  int err = 0;
  print_step(pcb, "write_image_header", blkno);
  write_image_header(b.Stream, memory, pcb, &b, &err, pstatus);
  if (*pstatus) return;  // the key's failure stays in the report
  // Failures from here on are the writing of the arrays: the report names
  // this routine, the file and the library's error value.
  announce(nullptr, "WriteImage", blkno, pib.FileName);
  SetViloErrorExternal(err, ReportViloImageError);

  // Only the last array written may be written behind: the next use of
  // the file would wait for it anyway.
  const bool variances = b.VarDat && memory > 0;
  print_step(pcb, "ryl_write_data", blkno);
  write_array(b.Stream, b.ImNum, memory, b.Dim, b.Data, pcb->OutputCompression.V,
              behind && !variances, pstatus);
  if (*pstatus) return;

  if (variances) {
    print_step(pcb, "ryl_write_data variance array", blkno);
    // Variances of "no variance" are -1: a reader must take them as dummies.
    ryl_write_header_float(b.Stream, b.ImNum, -memory, "Dummy", VarDummy, &err, pstatus);
    SetViloErrorExternal(err, ReportViloImageError);
    if (*pstatus) return;
    write_array(b.Stream, b.ImNum, -memory, b.Dim, b.VarDat, pcb->OutputCompression.V, behind,
                pstatus);
    if (*pstatus) return;
  }
  // An image written behind is noted once its write has ended well.
  if (!ryl_write_behind_pending()) vilo_image_detail::note_image_written(b.Stream);
}

// ------------------------------------------------------------- single keys

namespace {

// The common checks of the single-key writers. Returns the memory of the
// block's image, or false when nothing is to be written (status set where
// that is an error).
bool key_target(CmdBlk *pcb, int blkno, const ImgHeadBlk ihb[], const char *routine, rlong *pmemory,
                int *pstatus) {
  *pstatus = Success;
  announce(pcb, routine, blkno);
  const ImgHeadBlk &b = ihb[blkno];
  if (!b.I) {
    *pstatus = HeaderNotInitialized;
    return false;
  }
  if (writes_nothing(b.StreamOpenMode)) return false;
  if (b.StreamOpenMode & IO_FileProtect) {
    *pstatus = FileProtected;
    return false;
  }
  *pmemory = pcb->ib ? pcb->ib[blkno].Memory.V : 1;
  return true;
}

template <typename Write>
void write_key(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *routine, const char *key,
               Write &&write, int *pstatus) {
  rlong memory = 1;
  if (!key_target(pcb, blkno, ihb, routine, &memory, pstatus)) return;
  int err = 0;
  const ImgHeadBlk &b = ihb[blkno];
  write(b.Stream, b.ImNum, memory, &err);
  SetViloErrorExternal(err, ReportViloImageError);
  if (*pstatus && key) SetViloErrorMessage(key);
}

}  // namespace

void WriteHeader(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *header_key, int *pstatus) {
  write_key(
      pcb, blkno, ihb, "WriteHeader", header_key,
      [&](int s, rlong n, rlong m, int *e) { ryl_write_header(s, n, m, header_key, e, pstatus); },
      pstatus);
}

void WriteHeaderLine(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword,
                     const char *Value, int *pstatus) {
  write_key(
      pcb, blkno, ihb, "WriteHeaderLine", keyword,
      [&](int s, rlong n, rlong m, int *e) {
        ryl_write_header_line(s, n, m, keyword, Value, e, pstatus);
      },
      pstatus);
}

void WriteHeaderFloat(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, float Value,
                      int *pstatus) {
  write_key(
      pcb, blkno, ihb, "WriteHeaderFloat", keyword,
      [&](int s, rlong n, rlong m, int *e) {
        ryl_write_header_float(s, n, m, keyword, Value, e, pstatus);
      },
      pstatus);
}

void WriteHeaderLong(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, rlong Value,
                     int *pstatus) {
  write_key(
      pcb, blkno, ihb, "WriteHeaderLong", keyword,
      [&](int s, rlong n, rlong m, int *e) {
        ryl_write_header_long(s, n, m, keyword, Value, e, pstatus);
      },
      pstatus);
}

void WriteHeaderUnit(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, float Value,
                     const char *unit, int *pstatus) {
  write_key(
      pcb, blkno, ihb, "WriteHeaderUnit", keyword,
      [&](int s, rlong n, rlong m, int *e) {
        ryl_write_header_unit(s, n, m, keyword, Value, unit, e, pstatus);
      },
      pstatus);
}
