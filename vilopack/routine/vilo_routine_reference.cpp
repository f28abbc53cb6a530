// Offsets and pixel sizes of the images in a reference system, and the
// output's geometry after a change of pixel size.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "rylpack/reference/reference.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/routine/vilo_routine.h"
#include "vilopack/routine/vilo_routine_internal.h"

using namespace vilo_routine_detail;

namespace vilo_routine_detail {

// Accepts only coordinates 1 and 2. Any other value prints, for example, "Undefined input
// coordinate 3 in GetReferenceC" and ends the process with exit(-1), so callers may index
// per-coordinate arrays with it afterwards.
void check_coordinate(int coordinate, const char *which, const char *routine) {
  if (coordinate == 1 || coordinate == 2) return;
  std::fprintf(stderr, "ERROR: Undefined %s coordinate %d in %s\n", which, coordinate, routine);
  std::exit(-1);
}

// Checks the coordinate first, then points Off and Ps at the pair of arrays for that coordinate: 1
// selects Off_1 and Ps_1, 2 selects Off_2 and Ps_2.
void coordinate_arrays(int coordinate, const char *which, const char *routine,
                       const float *Off_1, const float *Ps_1, const float *Off_2,
                       const float *Ps_2, const float *&Off, const float *&Ps) {
  check_coordinate(coordinate, which, routine);
  Off = coordinate == 1 ? Off_1 : Off_2;
  Ps = coordinate == 1 ? Ps_1 : Ps_2;
}

}  // namespace vilo_routine_detail

namespace {

// A pixel size or bin factor this small leaves nothing to divide by.
constexpr double kTiny = 1e-30;

// A header value counts as given whenever its flag is nonzero, so flags of 1 and -1 both pass.
bool set(const IO_float &v) { return v.I != 0; }

}  // namespace

// Reads one coordinate of block blockno and converts it to an offset and pixel size with the macro
// of system RSys. *Off and *Ps are written only on success. An unknown system or a missing flagged
// value prints to stderr, sets Failed and leaves both outputs as they were.
void GetReferenceC(rlong RSys, ImgHeadBlk ihb[], int coordinate, int blockno, float *Off,
                   float *Ps, int *pstatus) {
  constexpr const char *kRoutine = "GetReferenceC";
  *pstatus = Success;
  SetViloError(kModule, kRoutine, nullptr);
  check_coordinate(coordinate, "input", kRoutine);
  const ImgHeadBlk &b = ihb[blockno];
  const IO_float &offset = b.Offset[coordinate], &center = b.Center[coordinate];
  const IO_float &binsiz = b.BinSiz[coordinate], &pixsiz = b.PixSiz[coordinate];
  float off = 0.0f, ps = 0.0f;
  bool complete = true;
  switch (RSys) {
    // The array system needs no header value at all.
    case IO_Array: ARRAYREF(off, ps); break;
    case IO_Image:
      complete = set(offset);
      IMAGEREF(off, ps, offset.V);
      break;
    case IO_Center:
      complete = set(offset) && set(center);
      CENTERREF(off, ps, offset.V, center.V);
      break;
    // The region system computes with the bin size but checks only the offset's flag, so an
    // unflagged bin size still succeeds.
    case IO_Region:
      complete = set(offset);
      REALREF(off, ps, offset.V, binsiz.V);
      break;
    case IO_Real:
      complete = set(offset) && set(pixsiz);
      REALREF(off, ps, offset.V, pixsiz.V);
      break;
    case IO_Normal:
      complete = set(offset) && set(pixsiz) && set(center);
      NORMALREF(off, ps, offset.V, pixsiz.V, center.V);
      break;
    case IO_Tangens:
      complete = set(offset) && set(pixsiz) && set(center) && set(b.SampleDistance);
      TANGENSREF(off, ps, offset.V, pixsiz.V, center.V, b.SampleDistance.V);
      break;
    case IO_Vilo:
      complete = set(offset) && set(pixsiz) && set(center) && set(b.SampleDistance) &&
                 set(b.WaveLength);
      VILOREF(off, ps, offset.V, pixsiz.V, center.V, b.SampleDistance.V, b.WaveLength.V);
      break;
    default:
      std::fprintf(stderr, "%s : Unknown reference system " RLONG_FMT "\n", kRoutine, RSys);
      *pstatus = Failed;
      return;
  }
  // The macros have already run on values that may be unset. Only this check decides whether their
  // results reach the caller.
  if (!complete) {
    std::fprintf(stderr, "%s : Missing parameters for the chosen reference system (%s)\n",
                 kRoutine, reftostr(RSys));
    *pstatus = Failed;
    return;
  }
  *Off = off;
  *Ps = ps;
}

// Coordinate 2 is tried only when coordinate 1 succeeds, so a failure leaves Off_2 and Ps_2
// untouched.
void GetReference(rlong RSys, int blockno, ImgHeadBlk ihb[], float *Off_1, float *Off_2,
                  float *Ps_1, float *Ps_2, int *pstatus) {
  GetReferenceC(RSys, ihb, 1, blockno, Off_1, Ps_1, pstatus);
  if (*pstatus) return;
  GetReferenceC(RSys, ihb, 2, blockno, Off_2, Ps_2, pstatus);
}

// Fills Off[i] and Ps[i] for blocks max(MinImage,0) through MaxImage, so both arrays are indexed
// by block number and need MaxImage+1 entries. The first failing block stops the loop and leaves
// later entries unwritten. The output shift applies only when MinImage is exactly 0. For example,
// image offset 0 gives 0.5, and a flagged shift of 2 turns that into -1.5.
void GetReferenceParametersC(rlong RSys, CmdBlk *pcb, ImgHeadBlk ihb[], int coordinate,
                             int MinImage, int MaxImage, float Off[], float Ps[], int *pstatus) {
  constexpr const char *kRoutine = "GetReferenceParametersC";
  *pstatus = Success;
  if (pcb->TestBit) std::printf("%s : %s\n", kRoutine, reftostr(RSys));
  SetViloError(kModule, kRoutine, nullptr);
  const int first = MinImage > 0 ? MinImage : 0;
  for (int i = first; i <= MaxImage; ++i) {
    GetReferenceC(RSys, ihb, coordinate, i, &Off[i], &Ps[i], pstatus);
    if (*pstatus) return;
  }
  // The output is displaced by its shift, counted in output pixels.
  if (MinImage == 0 && MaxImage >= 0 && ihb[0].Shift[coordinate].I)
    Off[0] -= ihb[0].Shift[coordinate].V;
  if (pcb->TestBit) {
    const unsigned c = static_cast<unsigned>(coordinate);
    for (int i = first; i <= MaxImage; ++i)
      std::printf("Off_%u[%d] = % g, Ps_%u[%d] = % g\n", c, i, Off[i], c, i, Ps[i]);
  }
}

// Uses the command block's reference system for coordinate 1, then coordinate 2, stopping after a
// failure.
void GetReferenceParameters(CmdBlk *pcb, ImgHeadBlk ihb[], int MinImage, int MaxImage,
                            float Off_1[], float Off_2[], float Ps_1[], float Ps_2[],
                            int *pstatus) {
  GetReferenceParametersC(pcb->RSys.V, pcb, ihb, 1, MinImage, MaxImage, Off_1, Ps_1, pstatus);
  if (*pstatus) return;
  GetReferenceParametersC(pcb->RSys.V, pcb, ihb, 2, MinImage, MaxImage, Off_2, Ps_2, pstatus);
}

// Rescales output block OutImage by bin = ps[OutImage] / ps[MinImage], read from the InCoordinate
// arrays and applied to the OutCoordinate header fields. With Ps 2e-4 over 1e-4, bin is 2. Each
// call scales again, so two calls with bin 3 turn centre 12 into 12/3/3.
void UpdateImageParametersC(rlong RSys, CmdBlk *pcb, ImgHeadBlk ihb[], int OutCoordinate,
                            int InCoordinate, int OutImage, int MinImage, int MaxImage,
                            float Off_1[], float Off_2[], float Ps_1[], float Ps_2[],
                            int *pstatus) {
  constexpr const char *kRoutine = "UpdateImageParametersC";
  *pstatus = Failed;
  SetViloError(kModule, kRoutine, nullptr);
  if (pcb->TestBit)
    std::printf("%s : (OutCoordinate %d, InCoordinate %d)\n", kRoutine, OutCoordinate,
                InCoordinate);
  // Nothing to rescale counts as Success. These early returns come before either coordinate is
  // checked.
  if (OutImage < 0 || MinImage < 0 || MaxImage < MinImage || OutImage == MinImage) {
    *pstatus = Success;
    return;
  }
  const float *off, *ps;
  coordinate_arrays(InCoordinate, "input", kRoutine, Off_1, Ps_1, Off_2, Ps_2, off, ps);
  check_coordinate(OutCoordinate, "output", kRoutine);
  // A reference pixel size below 1e-30 in magnitude gives DivByZero and leaves the block
  // unchanged.
  if (std::fabs(ps[MinImage]) < kTiny) {
    *pstatus = DivByZero;
    return;
  }
  // How many pixels of the input reference one output pixel spans.
  const float bin = ps[OutImage] / ps[MinImage];
  ImgHeadBlk &out = ihb[OutImage];
  // Region and real systems count the centre in output pixels, so it is divided by bin: centre 12
  // becomes 6 with bin 2, or 4 with bin 3. Other systems keep the centre.
  const bool pixel_centre = RSys == IO_Region || RSys == IO_Real;
  // Checked before anything changes, so that a failure leaves the block as
  // it was.
  if (pixel_centre && out.Center[OutCoordinate].I != -1 && std::fabs(bin) < kTiny) {
    *pstatus = DivByZero;
    return;
  }
  // The size the system measures in is the output's already; the other one
  // follows: in region coordinates (bin sizes) the pixel size in metres,
  // elsewhere the bin size.
  IO_float &size = RSys == IO_Region ? out.PixSiz[OutCoordinate] : out.BinSiz[OutCoordinate];
  // A flag of -1 keeps the value; any other flag, including 0, is scaled. For example, bin size 1
  // becomes 2 in the real system, and pixel size 1e-4 becomes 2e-4 in the region system.
  if (size.I != -1) size.V *= bin;
  if (pixel_centre && out.Center[OutCoordinate].I != -1) out.Center[OutCoordinate].V /= bin;
  *pstatus = Success;
}

// Treats block 0 as the output and maps each coordinate onto itself. The second call derives its
// own bin from the coordinate-2 arrays and is skipped if the first call fails.
void UpdateImageParameters(CmdBlk *pcb, ImgHeadBlk ihb[], int MinImage, int MaxImage,
                           float Off_1[], float Off_2[], float Ps_1[], float Ps_2[],
                           int *pstatus) {
  UpdateImageParametersC(pcb->RSys.V, pcb, ihb, 1, 1, 0, MinImage, MaxImage, Off_1, Off_2, Ps_1,
                         Ps_2, pstatus);
  if (*pstatus) return;
  UpdateImageParametersC(pcb->RSys.V, pcb, ihb, 2, 2, 0, MinImage, MaxImage, Off_1, Off_2, Ps_1,
                         Ps_2, pstatus);
}
