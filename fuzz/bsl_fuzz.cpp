// BSL input: the input holds a BSL header file and its frame file. The
// first two bytes give the header's length (at most the rest of the input);
// the header follows, the frame file is what is left. The header is opened
// as a data file from memory, and the first and last frames of every memory
// are read and converted to float. Not all of them: a header of a few
// dozen bytes may name 100000 frames of one pixel, which the library opens
// as 100000 blocks; reading every one takes seconds under the sanitizers
// (natively about 20 us a frame) and the frames in between are alike.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rylpack/rylio/rylio.h"

namespace {
constexpr std::size_t kEnds = 32;  // frames read at each end of a memory
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzzsupport::MemoryFiles::install();
  if (size < 2) return 0;
  std::size_t header = data[0] | std::size_t{data[1]} << 8;
  if (header > size - 2) header = size - 2;
  const char *name = "input.000";
  fuzzsupport::MemoryFiles::serve(name, data + 2, header, data + 2 + header, size - 2 - header);

  int err = 0, status = 0;
  const int s = ryl_open_data_file(name, "read", &err, &status);
  if (s >= 0) {
    fuzzsupport::for_each_block(s, [&](rlong c, const std::vector<rlong> &all) {
      for (std::size_t k = 0; k < all.size(); ++k) {
        if (k >= kEnds && k + kEnds < all.size()) continue;
        const char *text = nullptr;
        ryl_read_header_string(s, all[k], c, "Dim_1", &text, &err, &status);
        rlong *dim = nullptr;
        std::size_t bytes = 0;
        void *pixels = nullptr;
        ryl_read_data(s, all[k], c, &dim, &bytes, &pixels, MFloat, &err, &status);
      }
    });
    ryl_close_data_file(s, &err, &status);
  }
  ryl_free_all();
  return 0;
}
