// BSL header files opened as read-only data files: every frame a block
// whose header lives in memory and whose data are read from the frame file
// when asked for.
#include <cstdio>
#include <string>

#include "rylpack/bslio/bslio.h"
#include "rylpack/rylio/rylio_internal.h"

namespace rylio {

namespace {

// Closes the BSL stream however the mapping ends.
struct BslStream {
  // A negative value means open_bsl_file failed, and the destructor then closes nothing.
  int stream;
  ~BslStream() {
    if (stream >= 0) close_bsl_file(stream);
  }
};

// Stores the value as a string symbol of the block and is true only when insert_string returns 0;
// the element it makes is not used.
bool put(DBlock *b, const char *key, const std::string &value) {
  SElement *e = nullptr;
  return insert_string(&b->Symbols, key, value.c_str(), 0, &e) == 0;
}

}  // namespace

// Only the modes "old" and "read" are accepted, and a null mode counts as empty and is refused. On
// success the stream number is returned with RoutineSucceeded; every failure returns -1 with
// *perrval set.
int open_as_bsl_file(const char *fname, const char *mode, int *perrval) {
  const std::string m = mode ? mode : "";
  if (m != "old" && m != "read") {
    *perrval = CannotOpenAsBslFile;
    return -1;
  }
  const int stream = lowest_free_entry();
  if (stream < 0) {
    *perrval = NoMoreStreamsAvailable;
    return -1;
  }
  DFile *file = file_entry(stream);
  free_entry(file);
  file->Used = 1;
  file->Name = fname;
  file->Flags.NoGeneralHeader = 1;
  // Every failure after the entry is taken goes through fail, which calls free_entry on the entry
  // again before reporting err.
  auto fail = [&](int err) {
    free_entry(file);
    *perrval = err;
    return -1;
  };
  DBlock *g = new_general_block(file);
  if (!g) return fail(ErrorCreatingGeneralBlock);
  g->Flags.InternalHeader = 1;
  file->ActiveBlock = g;

  // Wrapping the stream means each return below closes it, on success as well as on failure.
  BslStream bsl{open_bsl_file(fname, "read")};
  if (bsl.stream < 0) return fail(CannotOpenAsBslFile);
  const char *first = nullptr, *second = nullptr;
  read_bsl_file_headers(bsl.stream, &first, &second);
  if (!put(g, "Title", first) || !put(g, "SubTitle", second)) return fail(CannotOpenAsBslFile);

  // A nonzero setting overrides the byte order of every frame; zero keeps each frame's own.
  const int order = settings().bsl_input_byteorder;
  rlong minmem = 0, maxmem = -1;
  if (bsl_memory_range(bsl.stream, &minmem, &maxmem) == 0) {
    for (rlong mem = minmem; mem <= maxmem; ++mem) {
      rlong minfra = 0, maxfra = -1;
      // A memory whose frame range cannot be read is skipped rather than failing the open.
      if (bsl_frame_range(bsl.stream, mem, &minfra, &maxfra) != 0) continue;
      // Memory numbers map to chain keys through default_chainkey, e.g. memory 3 becomes
      // IMAGE_CHAIN_KEY followed by ".3".
      DChain *chain = find_chain(file, default_chainkey(mem), true);
      for (rlong f = minfra; f <= maxfra; ++f) {
        const BslDataSpec *d = read_bsl_data_spec(bsl.stream, mem, f);
        if (!d) return fail(CannotOpenAsBslFile);
        // The block key is the frame number as decimal text, e.g. frame 12 gives "12".
        DBlock *b = find_block(chain, std::to_string(f), true);
        b->Flags.InternalHeader = 1;
        // Only the header is built here; the name, position and length below say where the data
        // are read later.
        b->Flags.DataExternal = 1;
        b->BinaryFileName = d->BinaryFileName;
        b->BinaryFilePos = static_cast<std::int64_t>(d->BinaryFilePos);
        b->BinaryFileLen = d->BinaryFileLen;
        bool ok = true;
        // Dim[0] holds the number of dimensions and Dim[1..] their sizes, giving keys "Dim_1",
        // "Dim_2" and so on.
        for (rlong k = 1; k <= d->Dim[0]; ++k) {
          char key[32];
          std::snprintf(key, sizeof key, "%s%1u", "Dim_", static_cast<unsigned>(k));
          ok = ok && put(b, key, std::to_string(d->Dim[k]));
        }
        ok = ok && put(b, "DataType", ryl_datatype2string(d->DataType));
        ok = ok && put(b, "ByteOrder", ryl_byteorder2string(order ? order : d->ByteOrder));
        // A raster configuration of 1 is left out of the header.
        if (d->RasterConfiguration != 1)
          ok = ok && put(b, "DataRasterConfiguration", std::to_string(d->RasterConfiguration));
        ok = ok && put(b, "Compression", ryl_compression2string(d->Compression));
        if (!ok) return fail(CannotOpenAsBslFile);
      }
    }
  }

  // The channel is opened on the BSL header file itself, for binary reading.
  file->Channel = fileops().open(fname, "rb");
  if (!file->Channel) return fail(CannotOpenAsBslFile);
  file->Flags.ExistingFile = 1;
  file->Flags.ReadOnlyFile = 1;
  *perrval = RoutineSucceeded;
  return stream;
}

}  // namespace rylio
