// Reorientation of one image: its pixels and the geometry of its header
// block, for programs that turn a single image themselves (the image loop
// turns all images of a cycle together through the geometry module).
#include <utility>

#include "rylpack/raster/raster.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"

using vilo_image_detail::kModule;

void orientation_float_2d(float *dataIn, float *dataOut, rlong dim_1, rlong dim_2,
                          rlong relative_orientation, int *pstatus) {
  *pstatus = Success;
  SetViloError(kModule, "orientation_float_2d", nullptr);
  rlong r = raster_resolved(relative_orientation);
  // Orientations 9 to 16 differ from 1 to 8 only in reversing the third
  // axis, which an image has not: they move the pixels the same way.
  if (r > 8 && r <= 16) r -= 8;
  rlong dims[3] = {2, dim_1, dim_2};
  if (r > 4) std::swap(dims[1], dims[2]);  // the orientation exchanges the axes
  const bool empty = dim_1 <= 0 || dim_2 <= 0;
  if (!empty && (!dataIn || !dataOut)) {
    *pstatus = Failed;
    return;
  }
  int errval = 0;
  if (raster_normalization(dataOut, dataIn, dims, r, sizeof(float), &errval) != 0)
    *pstatus = Failed;
}

rlong orientation_header_2d(ImgHeadBlk *pihb, rlong relative_orientation) {
  if (!pihb) return 0;
  ImgHeadBlk &b = *pihb;
  // An image has the orientations 1 to 16 (those that keep a third axis in
  // its place); any other, relative or the block's own, changes nothing.
  const rlong r = raster_resolved(relative_orientation);
  if (r < 1 || r > 16 || b.Orientation.V < 1 || b.Orientation.V > 16) return 0;
  const rlong q = raster_inversion(r);
  const rlong orientation = raster_multiplication(q, b.Orientation.V);
  if (q <= 0 || orientation <= 0) return 0;

  const rlong steps = q - 1;  // bit 0: axis 1 reversed, bit 1: axis 2, bit 2: exchanged
  if (steps % 2 == 1)
    b.Center[1].V = 2.0f * b.Offset[1].V + static_cast<float>(b.Dim[1]) - b.Center[1].V;
  if (steps % 4 > 1)
    b.Center[2].V = 2.0f * b.Offset[2].V + static_cast<float>(b.Dim[2]) - b.Center[2].V;
  if (steps % 8 > 3) {
    std::swap(b.Dim[1], b.Dim[2]);
    std::swap(b.Offset[1], b.Offset[2]);
    std::swap(b.Center[1], b.Center[2]);
    std::swap(b.BinSiz[1], b.BinSiz[2]);
    std::swap(b.PixSiz[1], b.PixSiz[2]);
  }
  b.Orientation.V = orientation;
  b.Orientation.I = 1;
  return orientation;
}
