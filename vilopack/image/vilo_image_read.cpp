// Reading an input image: the values of its file header, then the user's
// options, then its data.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "rylpack/ipol/ipol.h"
#include "rylpack/raster/raster.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "rylpack/strlib/strlib.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_attributes.h"
#include "vilopack/image/vilo_image_detail.h"
#include "vilopack/replacekey/vilo_replacekey.h"

namespace {

// Pixel counts in 64 bits: stored sizes are untrusted and 32-bit products
// wrap.
std::int64_t pixels_of(const rlong *dim) {
  if (!dim || dim[0] < 1) return 0;
  std::int64_t n = 1;
  for (rlong k = 1; k <= dim[0]; ++k) {
    if (dim[k] < 0) return -1;
    n *= dim[k];
    if (n > (std::int64_t{1} << 40)) return -1;  // no detector image is this large
  }
  return n;
}

// The stored dimensions of an array block (the library's array, count at
// [0]), or null (status set).
const rlong *stored_dims(const ImgBlk &o, rlong num, rlong memory, int *pstatus) {
  rlong *dim = nullptr;
  int err = 0;
  ryl_read_data_dimension(o.Stream, num, memory, &dim, nullptr, &err, pstatus);
  SetViloErrorExternal(err, ReportViloImageError);
  return *pstatus ? nullptr : dim;
}

// Reads `memory` of the image straight into `array`, which holds the
// block's Dim[1] x Dim[2] floats. The stored array must have exactly that
// many: "dim" options may reshape an image but never make its array
// longer (an overrun) or shorter (pixels nobody read).
bool read_floats(const ImgBlk &o, ImgHeadBlk &b, rlong memory, float *array, int *pstatus) {
  const rlong *dim = stored_dims(o, b.ImNum, memory, pstatus);
  if (!dim) return false;
  const std::int64_t stored = pixels_of(dim);
  const std::int64_t wanted = static_cast<std::int64_t>(b.Dim[1]) * b.Dim[2];
  if (stored != wanted) {
    char message[160];
    std::snprintf(message, sizeof message, "%lld stored pixels for an image of %ld x %ld",
                  static_cast<long long>(stored), static_cast<long>(b.Dim[1]),
                  static_cast<long>(b.Dim[2]));
    SetViloErrorMessage(message);
    *pstatus = SizeMismatch;
    return false;
  }
  if (wanted == 0) return true;
  // The report of a failed read names the reading and the file, not the
  // allocation that registered itself last.
  SetViloError("ViloImage", "read_vilo_image", o.FileName);
  rlong *out_dim = nullptr;
  std::size_t size = b.ImgByteLen;
  void *data = array;
  int err = 0;
  ryl_read_data(o.Stream, b.ImNum, memory, &out_dim, &size, &data, MFloat, &err, pstatus);
  SetViloErrorExternal(err, ReportViloImageError);
  return !*pstatus;
}

// Allocates the block's arrays and reads the image and, when one is
// wanted and stored, its variances.
bool read_arrays(CmdBlk *pcb, const ImgBlk &o, ImgHeadBlk &b, int *pstatus) {
  const int blkno = b.blkno;
  bool variance_block = false;
  const rlong varmem = -o.Memory.V;
  if (pcb->CreateVariance.V && o.Memory.V > 0) {
    if (pcb->TestBit > 1)
      std::printf(" -- check for variance block (blkno=%d,img=%ld,mem=%d)\n", blkno,
                  static_cast<long>(b.ImNum), static_cast<int>(varmem));
    int err = 0;
    variance_block = ryl_test_header(o.Stream, b.ImNum, varmem, &err, pstatus) == 1;
    SetViloErrorExternal(err, ReportViloImageError);
    *pstatus = Success;
    if (variance_block) {
      const rlong *vd = stored_dims(o, b.ImNum, varmem, pstatus);
      if (!vd) return false;
      if (vd[0] != 2 || vd[1] != b.Dim[1] || vd[2] != b.Dim[2]) {
        std::fprintf(stderr, "ERROR: Dimensions of data array and variance array are different\n");
        std::fprintf(stderr, "           %ldd data array[ %ld, %ld]\n", static_cast<long>(b.Dim[0]),
                     static_cast<long>(b.Dim[1]), static_cast<long>(b.Dim[2]));
        std::fprintf(stderr, "       %ldd variance array[ %ld, %ld]\n", static_cast<long>(vd[0]),
                     static_cast<long>(vd[0] > 0 ? vd[1] : 0),
                     static_cast<long>(vd[0] > 1 ? vd[2] : 0));
        *pstatus = Failed;
        return false;
      }
    }
  }
  if (pcb->TestBit > 1) std::printf(" -- allocate image (blkno=%d)\n", blkno);
  // The pixels go into the array they were read ahead into, if they were.
  ImageArray ahead = vilo_image_detail::take_read_ahead(
      b, o.Stream, b.ImNum, o.Memory.V, vilo_image_detail::pixel_count(b.Dim[1], b.Dim[2]));
  vilo_image_detail::alloc_image_memory_into(pcb, b.Dim, &b, 0.0f, 0, pcb->CreateVariance.V, 0.0f,
                                             variance_block ? 0 : 1, std::move(ahead), pstatus);
  if (*pstatus) return false;
  if (pcb->TestBit > 1)
    std::printf(" -- ryl_read_data (blkno=%d): Dim_1=%ld, Dim_2=%ld\n", blkno,
                static_cast<long>(b.Dim[1]), static_cast<long>(b.Dim[2]));
  if (!read_floats(o, b, o.Memory.V, b.Data, pstatus)) return false;
  if (pcb->TestBit > 2)
    std::printf("    dimension of read array:  Dim_1=%ld, Dim_2=%ld\n", static_cast<long>(b.Dim[1]),
                static_cast<long>(b.Dim[2]));
  if (variance_block && b.VarDat) {
    if (pcb->TestBit > 1)
      std::printf(" -- ryl_read_data variance array (blkno=%d): Dim_1=%ld, Dim_2=%ld\n", blkno,
                  static_cast<long>(b.Dim[1]), static_cast<long>(b.Dim[2]));
    if (!read_floats(o, b, varmem, b.VarDat, pstatus)) return false;
  }
  return true;
}

}  // namespace

namespace vilo_image_detail {

void set_interpolation(const CmdBlk *pcb) {
  const int mode = pcb->AntiAliased.V ? IPOL_ANTIALIASED : IPOL_NORMAL;
  Ipolmode(mode);
  Ipolweight(pcb->VarianceWeight.V ? IPOL_WEIGHTED : IPOL_EQUAL);
  if (pcb->TestBit > 1) std::printf("Interpolation mode is set to %s.\n", Ipolmode2str(mode));
}

int read_vilo_image_data(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong *, ImgHeadBlk ihb[],
                         int DontRead, int *pstatus) {
  ImgHeadBlk &b = ihb[blkno];
  const ImgBlk &o = ib[blkno];
  const bool reads_data =
      !DontRead && !(o.StreamOpenMode & (IO_DontReadData | IO_DontReadWrite));
  if (reads_data) {
    if (pcb->TestBit > 1) std::printf(" --- read image data ... (blkno=%d)\n", blkno);
    if (o.StreamOpenMode & IO_Dummy) {
      if (pcb->TestBit > 1) std::printf(" -- allocate dummy image (blkno=%d)\n", blkno);
      alloc_image_memory(pcb, b.Dim, &b, b.Dummy.V, 1, pcb->CreateVariance.V, 0.0f, 1, pstatus);
      if (*pstatus) return 1;
    } else if (!read_arrays(pcb, o, b, pstatus)) {
      return 1;
    }
  }
  // Without data the conditioning only adapts the geometry of binning.
  if (pcb->TestBit > 1) std::printf(" --  read_vilo_image/condition_2d (blkno=%d)\n", blkno);
  condition_2d(&b, b.MinClip, b.MaxClip, b.Gnaw[1], b.Gnaw[2], b.Bin[1], b.Bin[2], b.Val,
               b.ErrVal, b.Factor, b.Const, o.Ave, reads_data ? 0 : 1, pcb->TestBit, pstatus);
  if (*pstatus) return 1;
  b.I = 1;
  return 1;
}

}  // namespace vilo_image_detail

namespace {

// Whole-word comparison without regard to case.
bool same_word(const char *a, const char *b) {
  return std::strlen(a) == std::strlen(b) && strlib_ncasecmp(a, b, std::strlen(b)) == 0;
}

rlong projection_of(const char *word) {
  if (same_word(word, "Vilo")) return IO_ProVilo;
  if (same_word(word, "Waxs")) return IO_ProWaxs;
  return IO_NoPro;
}

rlong axis_type_of(const char *word) {
  if (same_word(word, "Distance")) return IO_AxisTypeDistance;
  if (same_word(word, "Angle")) return IO_AxisTypeAngle;
  if (same_word(word, "Numerator")) return IO_AxisTypeNumerator;
  return IO_NoAxisType;
}

// The reading of one key: what a header holds under it, or nothing.
struct KeyReader {
  int stream;
  rlong num, chain;
  int *pstatus;

  // 1 when found, 0 when absent (status reset), -1 on a read error (the
  // key becomes the message, the status stays).
  template <typename Read>
  int read(const char *key, Read &&reader) {
    int err = 0;
    const int found = reader(stream, num, chain, key, &err, pstatus);
    SetViloErrorExternal(err, ReportViloImageError);
    if (!found) {
      *pstatus = Success;
      return 0;
    }
    if (*pstatus) {
      SetViloErrorMessage(key);
      return -1;
    }
    return 1;
  }
  int flt(const char *key, IO_float *f) {
    const int r = read(key, [&](int s, rlong n, rlong c, const char *k, int *e, int *st) {
      return ryl_read_header_float(s, n, c, k, &f->V, e, st);
    });
    if (r > 0) f->I = 1;
    return r;
  }
  int line(const char *key, char *buffer) {
    return read(key, [&](int s, rlong n, rlong c, const char *k, int *e, int *st) {
      return ryl_read_header_line(s, n, c, k, buffer, e, st);
    });
  }
};

// The header keys are read in this order, each attribute's elements in
// turn: of several bad values the first one read is the one reported.
constexpr int kHeaderReadOrder[] = {
    NDummy,          NDDummy,     NOffset,      NCenter,       NBinSiz,     NPixSiz,
    NSampleDistance, NWaveLength, NDetRot,      NBeamDistance, NBeamCenter, NDetTilt,
    NTitle,          NTime,       NOrientation, NProjection,   NAxisType};
static_assert(vilo_image_detail::head_keys_each_once(kHeaderReadOrder),
              "every header key is read once");

// Reads one key of kind `kind` into element e: 1 found, 0 absent, -1 on a
// failure (status set, the key named in the report). A number or an angle
// alike: the reading converts a unit given with the value ("5_deg" is read
// in radians).
int read_key(KeyReader &r, vilo_image_detail::HeadKeyKind, const char *key, IO_float &e) {
  return r.flt(key, &e);
}
int read_key(KeyReader &r, vilo_image_detail::HeadKeyKind, const char *key, IO_line &e) {
  const int got = r.line(key, e.V);
  if (got > 0) e.I = 1;
  return got;
}
int read_key(KeyReader &r, vilo_image_detail::HeadKeyKind kind, const char *key, IO_long &e) {
  char text[IO_len];
  const int got = r.line(key, text);
  if (got <= 0) return got;
  if (kind == vilo_image_detail::kKeyProjection) {
    e = {projection_of(text), 1};
  } else if (kind == vilo_image_detail::kKeyAxisType) {
    e = {axis_type_of(text), 1};
  } else {
    int err = 0;
    const rlong ori = raster_str2number(3, text, nullptr, &err);
    if (err) {
      *r.pstatus = vilo_image_detail::orientation_status(err);
      SetViloErrorMessage(key);
      return -1;
    }
    e = {ori, 1};
  }
  return 1;
}
// Programs have no header key.
int read_key(KeyReader &, vilo_image_detail::HeadKeyKind, const char *, IO_prog &) { return 0; }

// Reads the header keys of image num of block blkno into b. False on a
// read error (status set).
bool read_header_keys(const ImgBlk &ib, ImgHeadBlk &b, int *pstatus) {
  KeyReader r{ib.Stream, b.ImNum, ib.Memory.V, pstatus};
  for (int opt_no : kHeaderReadOrder) {
    const vilo_image_detail::HeadAttr &a = vilo_image_detail::head_row(opt_no);
    const bool read = vilo_image_detail::for_each_head_key(
        b, a, [&](const char *key, auto &e) { return read_key(r, a.keys.kind, key, e) >= 0; });
    if (!read) return false;
  }
  return true;
}

}  // namespace

int read_vilo_image(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
                    int DontRead, int *pstatus) {
  *pstatus = Success;
  SetViloError("ViloImage", "read_vilo_image", nullptr);
  ImgHeadBlk &b = ihb[blkno];
  const ImgBlk &pib = ib[blkno];

  // A read ahead of the block not taken by this read is dropped, and one
  // taken but not reached (the read failed before its pixels) is waited
  // for: the array may then serve another image.
  struct EndReadAhead {
    ImgHeadBlk &b;
    int stream;
    ~EndReadAhead() {
      b.ahead.reset();
      if (b.data_store) ryl_read_ahead_drop(stream, b.data_store.get());
    }
  } end_read_ahead{b, pib.Stream};
  init_header_block(ihb, blkno);
  b.ImNum = num[blkno];
  b.ImgByteLen = 0;
  b.Data = nullptr;
  if (pcb->TestBit > 1) {
    std::printf(" -- init_header_block (blkno=%d)\n", blkno);
    PrintImageHeaderBlock(&b);
  }
  vilo_image_detail::set_interpolation(pcb);

  if (!(pib.StreamOpenMode & (IO_DontReadWrite | IO_Dummy))) {
    if (pib.Stream < 0) {
      *pstatus = FileMustBeOpen;
      return 0;
    }
    int err = 0;
    if (pcb->PassHeader.V) {
      std::snprintf(b.Header.V, sizeof b.Header.V, "%s",
                    vilo_image_detail::header_copy_key(blkno).c_str());
      ryl_new_header(b.Header.V);
      b.Header.I = 1;
      ryl_read_header(pib.Stream, b.ImNum, pib.Memory.V, b.Header.V, &err, pstatus);
      SetViloErrorExternal(err, ReportViloImageError);
      if (*pstatus) {
        SetViloErrorMessage(b.Header.V);
        return err == CouldNotFindHeader ? 0 : 1;  // absent, or there but unreadable
      }
    }
    b.Dim[0] = 2;
    rlong *dim = b.Dim;
    std::size_t size = 0;
    ryl_read_data_dimension(pib.Stream, b.ImNum, pib.Memory.V, &dim, &size, &err, pstatus);
    SetViloErrorExternal(err, ReportViloImageError);
    if (*pstatus) {
      b.Dim[0] = b.Dim[1] = b.Dim[2] = 0;
      // Only an image that is not in the file is missing; one that is there
      // but cannot be read (a header that does not parse, a block cut off at
      // the end of the file) is damage, which must not pass for a gap.
      if (err != CouldNotFindHeader) SetViloErrorMessage(pib.FileName);
      return err == CouldNotFindHeader ? 0 : 1;
    }
    if (!read_header_keys(pib, b, pstatus)) return 1;
    if (blkno == 1) {
      ryl_read_header_history(pib.Stream, b.ImNum, pib.Memory.V, "i0", &err, pstatus);
      SetViloErrorExternal(err, ReportViloImageError);
      *pstatus = Success;
    }
  }
  if (pcb->TestBit > 1) {
    std::printf(" -- ryl_read_header_... (blkno=%d)\n", blkno);
    PrintImageHeaderBlock(&b);
  }

  balance_header_block(pcb, blkno, num, ib, ihb, pstatus);
  if (*pstatus) return 1;
  if (b.Orientation.V < 1 || b.Orientation.V > 16) {
    *pstatus = InvalidOrientation;
    return 1;
  }
  const int found = vilo_image_detail::read_vilo_image_data(pcb, ib, blkno, num, ihb, DontRead,
                                                          pstatus);
  if (found && !*pstatus) b.Generation = vilo_image_detail::next_generation();
  return found;
}


namespace {

bool reads_no_file(const ImgBlk &o) { return o.StreamOpenMode & (IO_DontReadWrite | IO_Dummy); }

}  // namespace

int ReadImage(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[], int *pstatus) {
  vilo_image_detail::announce(pcb, "ReadImage", blkno);
  return read_vilo_image(pcb, ib, blkno, num, ihb, 0, pstatus);
}

int ReadImageHeader(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong num[], ImgHeadBlk ihb[],
                    int *pstatus) {
  vilo_image_detail::announce(pcb, "ReadImageHeader", blkno);
  return read_vilo_image(pcb, ib, blkno, num, ihb, 1, pstatus);
}

int SearchMinMaxImage(CmdBlk *pcb, ImgBlk ib[], int blkno, rlong *pMinImage, rlong *pMaxImage,
                      int *pstatus) {
  *pstatus = Success;
  vilo_image_detail::announce(pcb, "SearchMinMaxImage", blkno, ib[blkno].FileName);
  if (reads_no_file(ib[blkno])) {
    *pMinImage = 1;
    *pMaxImage = 0;
    return 1;
  }
  int err = 0;
  const int r = ryl_search_minmax_number(ib[blkno].Stream, ib[blkno].Memory.V, pMinImage,
                                         pMaxImage, &err, pstatus);
  SetViloErrorExternal(err, ReportViloImageError);
  return r;
}

int ReadImageDimension(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], rlong *pDim_1, rlong *pDim_2,
                       int *pstatus) {
  *pstatus = Success;
  vilo_image_detail::announce(pcb, "ReadImageDimension", blkno);
  ImgBlk *ib = pcb->ib;
  const ImgBlk &o = ib[blkno];
  std::vector<rlong> num;
  try {
    num.resize(static_cast<std::size_t>(pcb->ImgBlkLen));
  } catch (const std::bad_alloc &) {
    char message[80];
    std::snprintf(message, sizeof message, "ERROR: Failed to allocate %lu bytes\n",
                  static_cast<unsigned long>(sizeof(rlong) * static_cast<std::size_t>(pcb->ImgBlkLen)));
    SetViloErrorMessage(message);
    *pstatus = NotEnoughMemoryAvailable;
    return 0;
  }
  for (int k = 0; k < pcb->ImgBlkLen; ++k) num[k] = ihb[k].ImNum;

  int result = 0;
  if (o.Dim[1].I && o.Dim[2].I) {
    result = 1;
  } else if (reads_no_file(o)) {
    *pDim_1 = *pDim_2 = -1;
  } else {
    rlong dim[3] = {2, 0, 0};
    rlong *pd = dim;
    int err = 0;
    result = ryl_read_data_dimension(o.Stream, ihb[blkno].ImNum, o.Memory.V, &pd, nullptr, &err,
                                     pstatus);
    SetViloErrorExternal(err, ReportViloImageError);
    if (*pstatus) return result;
    *pDim_1 = dim[1];
    *pDim_2 = dim[2];
  }
  for (int i = 1; i <= 2; ++i) {
    if (!o.Dim[i].I) continue;
    const rlong v = longkeyvalue(o.Dim[i].V, pcb, ib, num.data(), blkno, pstatus);
    if (*pstatus) return result;
    *(i == 1 ? pDim_1 : pDim_2) = v;
  }
  return result;
}

namespace {

// One further key of the image held by header block blkno: 1 found, 0
// absent (no error) or a block that reads no file.
template <typename Read>
int read_header_key(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *routine,
                    const char *keyword, int *pstatus, Read &&read) {
  *pstatus = Success;
  SetViloError("ViloImage", routine, keyword);
  if (pcb->TestBit) std::printf(" %s (blkno = %d, keyword = %s)\n", routine, blkno, keyword);
  const ImgBlk &o = pcb->ib[blkno];
  if (reads_no_file(o)) return 0;
  int err = 0;
  const int found = read(o.Stream, ihb[blkno].ImNum, o.Memory.V, &err);
  SetViloErrorExternal(err, ReportViloImageError);
  if (!found) {
    *pstatus = Success;
    return 0;
  }
  return *pstatus ? 0 : 1;
}

}  // namespace

int ReadHeaderLine(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, char *Value,
                   int *pstatus) {
  const int r = read_header_key(pcb, blkno, ihb, "ReadHeaderLine", keyword, pstatus,
                                [&](int s, rlong n, rlong m, int *e) {
                                  return ryl_read_header_line(s, n, m, keyword, Value, e, pstatus);
                                });
  if (r && pcb->TestBit) std::printf(" %s = %s\n", keyword, Value);
  return r;
}

int ReadHeaderFloat(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, float *Value,
                    int *pstatus) {
  const int r = read_header_key(pcb, blkno, ihb, "ReadHeaderFloat", keyword, pstatus,
                                [&](int s, rlong n, rlong m, int *e) {
                                  return ryl_read_header_float(s, n, m, keyword, Value, e, pstatus);
                                });
  if (r && pcb->TestBit) std::printf(" %s = %g\n", keyword, *Value);
  return r;
}

int ReadHeaderLong(CmdBlk *pcb, int blkno, ImgHeadBlk ihb[], const char *keyword, rlong *Value,
                   int *pstatus) {
  const int r = read_header_key(pcb, blkno, ihb, "ReadHeaderLong", keyword, pstatus,
                                [&](int s, rlong n, rlong m, int *e) {
                                  return ryl_read_header_long(s, n, m, keyword, Value, e, pstatus);
                                });
  if (r && pcb->TestBit) std::printf(" %s = %ld\n", keyword, static_cast<long>(*Value));
  return r;
}
