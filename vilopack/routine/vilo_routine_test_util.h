// The fixture of the reference-geometry tests: a command block, three
// header blocks as init_header_block leaves them (block 0 the output) and
// the arrays of offsets and pixel sizes. Header only, for *_test.cpp files.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "rylpack/reference/reference.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/routine/vilo_routine.h"

namespace vilo_routine_test {

class Geometry : public ::testing::Test {
 protected:
  std::unique_ptr<CmdBlk> cb = std::make_unique<CmdBlk>();
  ImgHeadBlkArray ihb = vilo_new_all_images(3);
  float Off_1[3] = {-7, -7, -7}, Off_2[3] = {-7, -7, -7};
  float Ps_1[3] = {-7, -7, -7}, Ps_2[3] = {-7, -7, -7};
  int status = -99;

  // Block blk as an image of d1 x d2 pixels.
  void image(int blk, int d1, int d2) {
    ihb[blk].Dim[0] = 2;
    ihb[blk].Dim[1] = d1;
    ihb[blk].Dim[2] = d2;
  }
  // Off and Ps of every block in the array system, without a header value.
  void array_system() {
    cb->RSys.V = IO_Array;
    for (int i = 0; i < 3; ++i) {
      ARRAYREF(Off_1[i], Ps_1[i]);
      ARRAYREF(Off_2[i], Ps_2[i]);
    }
  }
};

}  // namespace vilo_routine_test
