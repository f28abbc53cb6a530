// Reading an input image: the values of its file header, then the user's
// options, then its data.
#include <cstdio>
#include <cstring>

#include "rylpack/ipol/ipol.h"
#include "rylpack/raster/raster.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "rylpack/strlib/strlib.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"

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
  const bool no_data =
      DontRead || (ib[blkno].StreamOpenMode & (IO_DontReadData | IO_DontReadWrite));
  if (!no_data) {
    // Reading the pixels is not built yet: say so rather than hand on an
    // image without data.
    *pstatus = Failed;
    SetViloErrorMessage("reading image data is not available in this build");
    return 1;
  }
  // Without data the conditioning only adapts the geometry of binning.
  if (pcb->TestBit > 1) std::printf(" --  read_vilo_image/condition_2d (blkno=%d)\n", blkno);
  condition_2d(&b, b.MinClip, b.MaxClip, b.Gnaw[1], b.Gnaw[2], b.Bin[1], b.Bin[2], b.Val,
               b.ErrVal, b.Factor, b.Const, ib[blkno].Ave, 1, pcb->TestBit, pstatus);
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

// Steps of reading the header keys of image num of block blkno into b.
// False on a read error (status set).
bool read_header_keys(const ImgBlk &ib, ImgHeadBlk &b, int *pstatus) {
  KeyReader r{ib.Stream, b.ImNum, ib.Memory.V, pstatus};
  struct FloatKey {
    const char *key;
    IO_float *field;
  };
  const FloatKey floats[] = {
      {"Dummy", &b.Dummy},
      {"DDummy", &b.DDummy},
      {"Offset_1", &b.Offset[1]},
      {"Offset_2", &b.Offset[2]},
      {"Center_1", &b.Center[1]},
      {"Center_2", &b.Center[2]},
      {"BSize_1", &b.BinSiz[1]},
      {"BSize_2", &b.BinSiz[2]},
      {"PSize_1", &b.PixSiz[1]},
      {"PSize_2", &b.PixSiz[2]},
      {"SampleDistance", &b.SampleDistance},
      {"WaveLength", &b.WaveLength},
      {"DetectorRotation_1", &b.DetRot[1]},
      {"DetectorRotation_2", &b.DetRot[2]},
      {"DetectorRotation_3", &b.DetRot[3]},
      {"BeamDistance", &b.BeamDistance},
      {"BeamCenter_1", &b.BeamCenter[1]},
      {"BeamCenter_2", &b.BeamCenter[2]},
      {"DetectorTilt_1", &b.DetTilt[1]},
      {"DetectorTilt_2", &b.DetTilt[2]},
      {"DetectorTilt_3", &b.DetTilt[3]},
  };
  for (const FloatKey &k : floats)
    if (r.flt(k.key, k.field) < 0) return false;

  for (IO_line *l : {&b.Title, &b.Time}) {
    const int got = r.line(l == &b.Title ? "Title" : "Time", l->V);
    if (got < 0) return false;
    if (got > 0) l->I = 1;
  }

  char text[IO_len];
  int got = r.line("RasterOrientation", text);
  if (got < 0) return false;
  if (got > 0) {
    int err = 0;
    const rlong ori = raster_str2number(3, text, nullptr, &err);
    if (err) {
      *pstatus = vilo_image_detail::orientation_status(err);
      SetViloErrorMessage("RasterOrientation");
      return false;
    }
    b.Orientation = {ori, 1};
  }

  got = r.line("ProjectionType", text);
  if (got < 0) return false;
  if (got > 0) b.Projection = {projection_of(text), 1};
  for (int i = 1; i <= 2; ++i) {
    got = r.line(i == 1 ? "AxisType_1" : "AxisType_2", text);
    if (got < 0) return false;
    if (got > 0) b.AxisType[i] = {axis_type_of(text), 1};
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
      std::snprintf(b.Header.V, sizeof b.Header.V, "i%u", static_cast<unsigned>(blkno));
      ryl_new_header(b.Header.V);
      b.Header.I = 1;
      ryl_read_header(pib.Stream, b.ImNum, pib.Memory.V, b.Header.V, &err, pstatus);
      SetViloErrorExternal(err, ReportViloImageError);
      if (*pstatus) {
        SetViloErrorMessage(b.Header.V);
        return 0;
      }
    }
    b.Dim[0] = 2;
    rlong *dim = b.Dim;
    std::size_t size = 0;
    ryl_read_data_dimension(pib.Stream, b.ImNum, pib.Memory.V, &dim, &size, &err, pstatus);
    SetViloErrorExternal(err, ReportViloImageError);
    if (*pstatus) {
      b.Dim[0] = b.Dim[1] = b.Dim[2] = 0;
      return 0;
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
  return vilo_image_detail::read_vilo_image_data(pcb, ib, blkno, num, ihb, DontRead, pstatus);
}

