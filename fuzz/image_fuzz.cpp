// The image header block of an input image: the values of its file header,
// then the user's options over them (balance_header_block), then the
// conditioning of its pixels (clip, gnaw, bin, value and variance
// expressions, factor and constant) and a change of orientation.
//
// Input: the first line holds the option words (for instance
// "-i1dum 3 -i1gnaw 2 1 -i1val _x*2"); the bytes after it give, in order,
// a mask of the header keys present, the header values as raw 32-bit
// floats and integers, the image size (at most 24 x 24 pixels, the file's
// size being the program's business, not the header block's) and the pixel
// values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_blocks.h"
#include "fuzz/fuzz_support.h"
#include "rylpack/numio/numio.h"
#include "rylpack/rylio/rylio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/help/vilo_help.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/option/vilo_option.h"

namespace {

constexpr rlong kMaxSide = 24;

// Reads fixed-size values from the input, zeros once it has ended.
struct Bytes {
  const std::uint8_t *p;
  std::size_t n;
  template <typename T>
  T take() {
    T v{};
    const std::size_t k = std::min(n, sizeof v);
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
};

// A header value present in the file: value and flag 1.
template <typename IO, typename T>
void header_value(IO &field, std::uint32_t mask, int bit, T value) {
  if (mask & (1u << bit)) {
    field.V = value;
    field.I = 1;
  }
}

// The file-header layer of block b, as read_vilo_image leaves it.
void fill_header(ImgHeadBlk &b, Bytes &in) {
  const auto mask = in.take<std::uint32_t>();
  int bit = 0;
  header_value(b.Dummy, mask, bit++, in.take<float>());
  header_value(b.DDummy, mask, bit++, in.take<float>());
  for (int i = 1; i <= 2; ++i) {
    header_value(b.Offset[i], mask, bit++, in.take<float>());
    header_value(b.Center[i], mask, bit++, in.take<float>());
    header_value(b.BinSiz[i], mask, bit++, in.take<float>());
    header_value(b.PixSiz[i], mask, bit++, in.take<float>());
    header_value(b.BeamCenter[i], mask, bit++, in.take<float>());
    header_value(b.AxisType[i], mask, bit++, static_cast<rlong>(in.take<std::int32_t>()));
  }
  header_value(b.SampleDistance, mask, bit++, in.take<float>());
  header_value(b.WaveLength, mask, bit++, in.take<float>());
  header_value(b.BeamDistance, mask, bit++, in.take<float>());
  for (int i = 1; i <= 3; ++i) {
    header_value(b.DetRot[i], mask, bit++, in.take<float>());
    header_value(b.DetTilt[i], mask, bit++, in.take<float>());
  }
  header_value(b.Orientation, mask, bit++, static_cast<rlong>(in.take<std::int32_t>()));
  header_value(b.Projection, mask, bit++, static_cast<rlong>(in.take<std::int32_t>()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quiet_stdout();
  fuzzsupport::enter_scratch_dir("image-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const auto *eol = static_cast<const std::uint8_t *>(std::memchr(data, '\n', size));
  const std::size_t head = eol ? static_cast<std::size_t>(eol - data) : size;
  fuzzsupport::Words line("prog", fuzzsupport::text(data, head));
  Bytes in{data + head, size - head};
  if (eol) in.take<char>();

  fuzzsupport::Blocks<3> blocks;
  CmdBlk *const cb = blocks.cb;
  ImgBlk *const ib = blocks.ib;
  InitOptions("<in> <out>", "prog V1.0", nullptr, 1, cb, ib, 3);
  cb->HelpPrinter = ShowHelp;  // "-h" gives the long help, as in a program
  cb->argc = line.argc();
  cb->argv = line.argv.data();
  int arg_no = 0;
  int status = -1;
  ReadOptions(line.argv.data(), &arg_no, cb, ib, &status);
  ryl_history_free(ViloHistoryKey);
  if (status != Success) return 0;

  ImgHeadBlkArray ihb = vilo_new_all_images(3);
  if (!ihb) std::abort();
  ImgHeadBlk &b = ihb[1];
  fill_header(b, in);
  const rlong side_1 = in.take<std::uint8_t>() % (kMaxSide + 1);
  const rlong side_2 = in.take<std::uint8_t>() % (kMaxSide + 1);
  b.Dim[0] = 2;
  b.Dim[1] = side_1;
  b.Dim[2] = side_2;

  rlong num[3] = {1, 1, 1};
  balance_header_block(cb, 1, num, ib, ihb.get(), &status);
  if (status == Success) {
    // The user's dimensions are for outputs; an input keeps its file's.
    const rlong dim[] = {2, side_1, side_2};
    alloc_image_memory(cb, dim, &b, b.Dummy.V, 1, cb->CreateVariance.V, 0.0f, 1, &status);
    if (status != Success) std::abort();  // a few hundred pixels always fit
    const std::size_t pixels = static_cast<std::size_t>(side_1 * side_2);
    for (std::size_t i = 0; i < pixels; ++i) {
      b.Data[i] = in.take<float>();
      if (b.VarDat) b.VarDat[i] = static_cast<float>(in.take<std::int8_t>());
    }
    condition_2d(&b, b.MinClip, b.MaxClip, b.Gnaw[1], b.Gnaw[2], b.Bin[1], b.Bin[2], b.Val,
                 b.ErrVal, b.Factor, b.Const, ib[1].Ave, 0, 0, &status);
    if (b.Dim[1] > side_1 || b.Dim[2] > side_2 || b.Dim[1] < 0 || b.Dim[2] < 0) std::abort();
    if (status == Success) {
      const rlong r = in.take<std::int8_t>();
      orientation_float_2d(b.Data, b.Data, b.Dim[1], b.Dim[2], r, &status);
      if (status == Success) (void)orientation_header_2d(&b, r);
    }
  }
  vilo_free_all_images(cb, ihb.get());
  if (numprog_registry_size() != 0) std::abort();
  return 0;
}
