// The data-file reader: the input is a data file, opened read-only from
// memory (a whole compressed file when it starts like a gzip stream, else
// a plain one, or a BSL header when it does not start like a data file).
// Every chain and block is walked, every key of every header read as a
// string, a float and an integer, the history lines read, and every array
// read and converted to float.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "rylpack/rylio/rylio.h"

namespace {

const char *const kHeader = "fuzz-header";
const char *const kHistory = "fuzz-history";

void walk_block(int s, rlong chain, rlong number) {
  int err = 0, status = 0;
  ryl_new_header(kHeader);
  if (ryl_read_header(s, number, chain, kHeader, &err, &status) == 1 && !status) {
    const char *key = nullptr, *value = nullptr;
    ryl_first_header_element(kHeader, &key, &value, &err, &status);
    while (!status && key) {
      const std::string k = key;  // the element may go with the reads below
      const char *text = nullptr;
      float f = 0;
      rlong l = 0;
      int st = 0;
      ryl_read_header_string(s, number, chain, k.c_str(), &text, &err, &st);
      ryl_read_header_float(s, number, chain, k.c_str(), &f, &err, &st);
      ryl_read_header_long(s, number, chain, k.c_str(), &l, &err, &st);
      ryl_next_header_element(kHeader, &key, &value, &err, &status);
    }
  }
  ryl_free_header(kHeader);

  ryl_history_new(kHistory);
  ryl_read_header_history(s, number, chain, kHistory, &err, &status);
  ryl_history_free(kHistory);

  rlong *dim = nullptr;
  std::size_t size = 0;
  void *data = nullptr;
  ryl_read_data(s, number, chain, &dim, &size, &data, MFloat, &err, &status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzzsupport::MemoryFiles::install();
  const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const char *name = gzip ? "input.gz" : "input.ryl";
  fuzzsupport::MemoryFiles::serve(name, data, size);

  int err = 0, status = 0;
  const int s = ryl_open_data_file(name, "read", &err, &status);
  if (s >= 0) {
    ryl_file_complete(s, &err, &status);
    fuzzsupport::for_each_block(s, [&](rlong c, const std::vector<rlong> &ns) {
      for (rlong n : ns) walk_block(s, c, n);
    });
    ryl_close_data_file(s, &err, &status);
  }
  ryl_free_all();
  return 0;
}
