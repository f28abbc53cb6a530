// Binary data of a block: loading the stored array, bringing it into the
// machine's form, and compressing it for writing.
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rylpack/cmpr/cmpr.h"
#include "rylpack/numio/numio.h"
#include "rylpack/raster/raster.h"
#include "rylpack/rylio/rylio_binary.h"
#include "rylpack/rylio/rylio_internal.h"

namespace rylio {

namespace {

const char *const kGet = "ERROR: get_binary_array:";
const char *const kRenorm = "ERROR: renorm_data_array:";

// zlib cannot expand data by more than about 1032:1; a stored array that
// claims more than that from the bytes available is damaged, and is refused
// before anything is allocated for it.
constexpr std::uint64_t kMaxInflateRatio = 1032;

// An integer header value with the warning and default of the array keys.
rlong array_key(DBlock *block, const char *key, rlong dflt) {
  const char *v = general_string(block, key);
  if (!v) return dflt;
  const char *tail = nullptr;
  int errval = 0;
  rlong n = num_str2long(v, &tail, &errval);
  if (errval || (tail && *tail)) {
    std::fprintf(stderr, "WARNING: Failed to convert header value %s = %s\n", key, v);
    std::fprintf(stderr, "         Using %s = %d\n", key, dflt);
    return dflt;
  }
  return n;
}

// The size of the stream's file. A stream without a file of its own (one
// in memory) is measured by seeking to its end: the bound on what an array
// may claim holds there too.
std::int64_t file_size(FILE *f) {
  struct stat st;
  const int fd = fileno(f);
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    return static_cast<std::int64_t>(st.st_size);
  const off_t here = ftello(f);
  if (here < 0 || fileops().seek(f, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(f);
  if (fileops().seek(f, here, SEEK_SET) != 0) return -1;
  return static_cast<std::int64_t>(end);
}

}  // namespace

std::vector<rlong> header_dims(DBlock *block, bool *pfailed) {
  std::vector<rlong> sizes;
  if (pfailed) *pfailed = false;
  for (int k = 1;; ++k) {
    char key[32];
    std::snprintf(key, sizeof key, "Dim_%d", k);
    const char *v = general_string(block, key);
    if (!v) break;
    const char *tail = nullptr;
    int errval = 0;
    rlong n = num_str2long(v, &tail, &errval);
    if (errval || (tail && *tail)) {
      std::fprintf(stderr, "ERROR: Failed to read header value %s\n", key);
      sizes.clear();
      if (pfailed) *pfailed = true;
      break;
    }
    sizes.push_back(n);
  }
  std::vector<rlong> dim = newdim(static_cast<rlong>(sizes.size()));
  for (std::size_t i = 0; i < sizes.size(); ++i) dim[i + 1] = sizes[i];
  return dim;
}

namespace {

// The description of a stored array, from the block's header (and its
// general block), with the size of the array in bytes.
struct StoredArray {
  std::vector<rlong> dim;
  int dtype = InValidDType;
  int border = InValidBOrder;
  int compression = InValidCompression;
  rlong offset = 0;
  rlong raster = 1;
  std::size_t bytes = 0;  // element count x element size
};

bool is_compressed(int compression) {
  return compression == GzipCompression || compression == ZCompression;
}

// Reads the description of the block's array. False when its size does not
// fit in memory (the sizes come from the file and may be anything).
bool describe_stored_array(DBlock *block, StoredArray *a) {
  a->dim = header_dims(block);
  const char *t = general_string(block, "DataType");
  a->dtype = ryl_string2datatype(t ? t : "FloatValue");
  const char *o = general_string(block, "ByteOrder");
  a->border = ryl_string2byteorder(o ? o : "HighByteFirst");
  const char *c = general_string(block, "Compression");
  a->compression = ryl_string2compression(c ? c : "None");
  a->offset = array_key(block, "DataValueOffset", 0);
  a->raster = array_key(block, "DataRasterConfiguration", 1);

  const std::vector<rlong> &dim = a->dim;
  std::size_t count = dim[0] > 0 ? ryl_dim_product(dim.data()) : 0;
  std::size_t size = ryl_data_sizeof(a->dtype);
  if (dim[0] > 0 && count == 0) {
    // ryl_dim_product gives 0 for an empty array and for one too large.
    bool zero_size = false;
    for (rlong k = 1; k <= dim[0]; ++k) zero_size |= dim[k] <= 0;
    if (!zero_size) {
      std::fprintf(stderr, "%s array size overflows\n", kGet);
      return false;
    }
  }
  if (size && count > SIZE_MAX / size) {
    std::fprintf(stderr, "%s array size overflows\n", kGet);
    return false;
  }
  a->bytes = count * size;
  return true;
}

// Where the bytes of an array are: the data file, or a binary file of its
// own that `own` keeps open.
struct ByteSource {
  FILE *stream = nullptr;
  FilePtr own;
  const char *name = "";  // of the file stream reads
  std::int64_t pos = 0;
  std::uint64_t to_read = 0;  // bytes to read (or to inflate) at pos
};

// Finds the bytes of the block's array and checks that they can hold it,
// before anything is allocated for it.
bool find_stored_bytes(DBlock *block, const StoredArray &a, ByteSource *src) {
  const std::size_t L = a.bytes;
  src->stream = block->Chain->File->Channel;
  src->name = block->Chain->File->Name.c_str();
  src->pos = block->BinaryPos;
  std::uint64_t limit = block->BinaryLen;
  if (!block->BinaryFileName.empty()) {
    src->own.reset(fileops().open(block->BinaryFileName.c_str(), "rb"));
    if (!src->own && block->BinaryFileName.find('.') == std::string::npos)
      src->own.reset(fileops().open((block->BinaryFileName + ".").c_str(), "rb"));
    if (!src->own) {
      std::fprintf(stderr, "%s cannot open %s\n", kGet, block->BinaryFileName.c_str());
      return false;
    }
    src->stream = src->own.get();
    src->name = block->BinaryFileName.c_str();
    src->pos = block->BinaryFilePos;
    limit = block->BinaryFileLen ? block->BinaryFileLen : L;
  }
  if (!src->stream) return false;
  src->to_read = limit < L ? limit : L;
  std::int64_t fsize = file_size(src->stream);
  if (fsize >= 0) {
    std::uint64_t avail = fsize > src->pos ? static_cast<std::uint64_t>(fsize - src->pos) : 0;
    if (src->to_read > avail) src->to_read = avail;
    const bool compressed = is_compressed(a.compression);
    std::uint64_t reachable = compressed ? src->to_read * kMaxInflateRatio + 1024 : src->to_read;
    if (L > reachable) {
      std::fprintf(stderr, "%s read bytes %" PRIu64 " less than array size %zu\n", kGet, reachable,
                   L);
      return false;
    }
  }
  return true;
}

// Gives the block the dimensions: into its array when that has room, else
// a new one. An array without sizes replaces whatever dimensions the block
// had.
bool set_block_dims(DBlock *block, const std::vector<rlong> &dim, int *perrval) {
  if (block->DataDim && block->DataDim[0] >= dim[0] && dim[0] > 0) {
    int e = 0;
    if (!copydim(block->DataDim, block->DataDim[0], dim.data(), &e)) {
      *perrval = e;
      return false;
    }
  } else {
    block->DimOwn = dim;
    block->DataDim = block->DimOwn.data();
    block->Flags.ExternalDimAlloc = 0;
  }
  return true;
}

// Points the block's data at the buffer that receives L bytes: the caller's
// when it is given and large enough (or must be used), else the block's own.
unsigned char *data_buffer(DBlock *block, void *buffer, std::size_t buflen, int must_use_buffer,
                           std::size_t L, int *perrval) {
  bool supplied = buffer && (must_use_buffer || buffer != block->Data);
  if (supplied && (buflen >= L || must_use_buffer)) {
    if (buflen < L) {
      std::fprintf(stderr, "%s supplied buffer < %zu bytes\n", kGet, L);
      *perrval = DataBufferTooSmall;
      return nullptr;
    }
    if (!block->Flags.ExternalDataAlloc) {
      block->DataOwn.clear();
      block->DataOwn.shrink_to_fit();
    }
    block->Data = static_cast<unsigned char *>(buffer);
    block->DataBufferLen = buflen;
    block->Flags.ExternalDataAlloc = 1;
    return block->Data;
  }
  if (!block->own_buffer(L ? L : 1)) {
    *perrval = CouldNotMallocMemory;
    return nullptr;
  }
  return block->Data;
}

// Reads (or inflates) exactly L bytes of the array into dest.
bool read_stored_bytes(ByteSource *src, int compression, unsigned char *dest, std::size_t L) {
  // An empty array has nothing to read. A compressed block of an empty
  // array has an empty section (nothing was compressed), which inflating
  // would take for a stream that never ended.
  if (L == 0) return true;
  // What failed is said in the file's own terms, naming it and where the
  // array starts, after the line of the step that failed.
  auto failed = [&] {
    const int why = errno;
    std::fprintf(stderr, "ERROR: The array at byte %" PRId64 " of %s cannot be read%s%s\n",
                 src->pos, src->name, why ? ": " : "", why ? std::strerror(why) : "");
    return false;
  };
  errno = 0;
  if (fileops().seek(src->stream, src->pos, SEEK_SET) != 0) {
    std::fprintf(stderr, "%s fseek\n", kGet);
    return failed();
  }
  std::size_t got = 0;
  if (is_compressed(compression)) {
    std::size_t converted = 0;
    int e = 0;
    if (cmpr_frinflate(dest, L, src->stream, static_cast<std::size_t>(src->to_read), compression,
                       &converted, &e) != 0) {
      std::fprintf(stderr, "%s cmpr_frinflate errval=%d\n", kGet, e);
      return failed();
    }
    got = converted;
  } else {
    const std::int64_t n =
        fileops().read(dest, static_cast<std::size_t>(src->to_read), src->stream);
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (got < src->to_read) {
      std::fprintf(stderr, "%s fread: bytes_read=%zu < bytes_to_read=%" PRIu64 ")\n", kGet, got,
                   src->to_read);
      return failed();
    }
  }
  if (got != L) {
    std::fprintf(stderr, "%s read bytes %zu less than array size %zu\n", kGet, got, L);
    return false;
  }
  return true;
}

}  // namespace

int get_binary_array(DBlock *block, void *buffer, std::size_t buflen, int must_use_buffer,
                     int *perrval) {
  *perrval = CouldNotGetBinaryArray;
  StoredArray a;
  if (!describe_stored_array(block, &a)) return -1;
  ByteSource src;
  if (!find_stored_bytes(block, a, &src)) return -1;
  const bool own_file = src.own != nullptr;
  if (!set_block_dims(block, a.dim, perrval)) return -1;
  unsigned char *dest = data_buffer(block, buffer, buflen, must_use_buffer, a.bytes, perrval);
  if (!dest) return -1;
  // Bytes read ahead (rylio_ahead.cpp) are these only for a plain array of
  // this file, read whole from the same place into the same buffer; the
  // stream is then left where reading them would have left it.
  DFile *file = block->Chain->File;
  const bool plain_here = !own_file && !is_compressed(a.compression);
  if (plain_here && a.bytes > 0 && src.to_read == a.bytes &&
      take_read_ahead(file, src.pos, src.to_read, dest)) {
    fileops().seek(src.stream, src.pos + static_cast<std::int64_t>(a.bytes), SEEK_SET);
  } else if (!read_stored_bytes(&src, a.compression, dest, a.bytes)) {
    return -1;
  }
  if (plain_here) file->LastArrayBytes = a.bytes;

  block->DataLen = a.bytes;
  block->DataType = a.dtype;
  block->DataByteOrder = a.border;
  block->DataRasterConfiguration = a.raster;
  block->DataValueOffset = a.offset;
  block->DataCompression = UnCompressed;  // the array in memory is never compressed
  block->Flags.DataExternal = 0;
  *perrval = RoutineSucceeded;
  return 0;
}

namespace {

// The sizes of one conversion of a loaded array.
struct Renorm {
  std::size_t count = 0;  // elements
  std::size_t dsize = 0;  // bytes per element as stored (0 for types without a fixed size)
  int src_mtype = 0;      // the machine type the stored type reads as
  std::size_t out = 0;    // bytes of the converted array
};

// Checks that the block's loaded array can be converted to mtype, into
// buffer when one is given (null: the block's own storage). Sets *perrval
// and returns false when it cannot.
bool plan_renorm(const DBlock *block, const void *buffer, std::size_t buflen, int mtype,
                 Renorm *r, int *perrval) {
  if (block->Flags.DataExternal || !block->Data) {
    *perrval = ExternalData;
    return false;
  }
  if (!block->DataDim) {
    *perrval = MissingArrayDimensions;
    return false;
  }
  r->count = ryl_dim_product(block->DataDim);
  const std::size_t msize = ryl_machine_sizeof(mtype);
  r->dsize = ryl_data_sizeof(block->DataType);
  r->src_mtype = ryl_datatype2machinetype(block->DataType);
  if (!msize || !r->src_mtype) {
    *perrval = DataConversionFailed;
    return false;
  }
  // The dimensions must describe the bytes that were loaded; a header that
  // changed its sizes (or a damaged one) must not make the conversion read
  // past the array.
  if (r->dsize && r->count > block->DataLen / r->dsize) {
    *perrval = DataConversionFailed;
    return false;
  }
  r->out = r->count * msize;
  if ((buffer && buflen < r->out) ||
      (!buffer && block->Flags.ExternalDataAlloc && block->DataBufferLen < r->out)) {
    std::fprintf(stderr, "%s allocated buffer < %zu bytes\n", kRenorm, r->out);
    *perrval = DataBufferTooSmall;
    return false;
  }
  return true;
}

// Brings the loaded array to this machine's byte order (in place) and to
// raster configuration 1 (into *normal when it is not so already). Returns
// where the array now is, or null with *perrval set.
unsigned char *normalize_loaded(DBlock *block, const Renorm &r, std::vector<unsigned char> *normal,
                                int *perrval) {
  unsigned char *src = block->Data;
  if (block->DataByteOrder != ryl_byteorder() && r.dsize > 1)
    ryl_bswap(src, src, r.dsize, r.count);
  block->DataByteOrder = ryl_byteorder();

  // An empty array is in every orientation at once: there is nothing to
  // reorder, and the reordering must not be handed an empty buffer.
  if (r.count == 0) block->DataRasterConfiguration = 1;
  if (block->DataRasterConfiguration == 1) return src;
  if (!grow(normal, r.count * r.dsize, "renorm_data_array", block->Chain->File->Name)) {
    *perrval = CouldNotMallocMemory;
    return nullptr;
  }
  int e = 0;
  if (raster_normalization(normal->data(), src, block->DataDim, block->DataRasterConfiguration,
                           r.dsize, &e) != 0) {
    *perrval = DataConversionFailed;
    return nullptr;
  }
  block->DataRasterConfiguration = 1;
  return normal->data();
}

// Where the converted array goes: the caller's buffer, the block's own
// storage when it is large enough, or else *fresh. Null with *perrval set
// when no memory is left.
unsigned char *renorm_destination(DBlock *block, void *buffer, std::size_t out,
                                  std::vector<unsigned char> *fresh, int *perrval) {
  if (buffer) return static_cast<unsigned char *>(buffer);
  if (block->DataBufferLen >= out) return block->Data;
  if (!grow(fresh, out, "renorm_data_array", block->Chain->File->Name)) {
    *perrval = CouldNotMallocMemory;
    return nullptr;
  }
  return fresh->data();
}

// Makes the block describe the converted array of `out` bytes at dest,
// taking over *fresh when the array is there.
void adopt_converted(DBlock *block, void *buffer, std::size_t buflen, unsigned char *dest,
                     std::vector<unsigned char> *fresh, std::size_t out) {
  if (buffer) {
    if (!block->Flags.ExternalDataAlloc) {
      block->DataOwn.clear();
      block->DataOwn.shrink_to_fit();
    }
    block->Data = dest;
    block->DataBufferLen = buflen;
    block->Flags.ExternalDataAlloc = 1;
  } else if (!fresh->empty()) {
    block->DataOwn.swap(*fresh);
    block->Data = block->DataOwn.data();
    block->DataBufferLen = block->DataOwn.size();
    block->Flags.ExternalDataAlloc = 0;
  }
  block->DataLen = out;
  block->DataValueOffset = 0;
  block->DataType = 0;
  // The array no longer matches the disk: the next read loads it again.
  block->Flags.DataExternal = 1;
}

}  // namespace

int renorm_data_array(DBlock *block, void *buffer, std::size_t buflen, int mtype, int *perrval) {
  if (buffer == block->Data) buffer = nullptr;
  Renorm r;
  if (!plan_renorm(block, buffer, buflen, mtype, &r, perrval)) return -1;
  std::vector<unsigned char> normal;
  const unsigned char *src = normalize_loaded(block, r, &normal, perrval);
  if (!src) return -1;
  std::vector<unsigned char> fresh;
  unsigned char *dest = renorm_destination(block, buffer, r.out, &fresh, perrval);
  if (!dest) return -1;
  if (ryl_machine2machine(dest, mtype, src, block->DataValueOffset, r.src_mtype, r.count) != 0) {
    *perrval = DataConversionFailed;
    return -1;
  }
  adopt_converted(block, buffer, buflen, dest, &fresh, r.out);
  *perrval = RoutineSucceeded;
  return 0;
}

int put_compressed_block(DBlock *block, int *perrval) {
  *perrval = RoutineSucceeded;
  if (!block->Flags.DataChanged || block->Flags.InternalData) return 0;
  if (!is_compressed(static_cast<int>(block->DataCompression))) return 0;
  if (!block->Data || block->DataLen == 0) return 0;
  // The compressed form is kept only when it is shorter than the array: a
  // reader takes at most the array's length of bytes from the section. An
  // array that does not shrink (noise, a few pixels) is stored as it is,
  // with "Compression" None, rather than refused: a series asked to be
  // compressed must not stop at its first noisy image. The file's buffer
  // has the room deflating may need, so that it never fails for lack of it.
  DFile *file = block->Chain->File;
  const std::size_t room = cmpr_deflate_bound(block->DataLen);
  if (file->PackedLen < room) {
    file->Packed.reset();
    file->PackedLen = 0;
    const char *where = "put_compressed_block";
    if (!allocation_allowed(room, where, file->Name)) {
      *perrval = CouldNotMallocMemory;
      return -1;
    }
    try {
      file->Packed = std::make_unique_for_overwrite<unsigned char[]>(room);
    } catch (const std::bad_alloc &) {
      report_allocation(room, where, file->Name);
      *perrval = CouldNotMallocMemory;
      return -1;
    }
    file->PackedLen = room;
  }
  std::size_t converted = 0;
  int e = 0;
  if (cmpr_deflate(file->Packed.get(), room, block->Data, block->DataLen,
                   block->DataCompression, &converted, &e) != 0) {
    std::fprintf(stderr, "%s cmpr_deflate (errval=%d)\n", "ERROR: put_compressed_block", e);
    block->Raw = nullptr;
    block->RawLen = 0;
    *perrval = e ? e : RoutineFailed;
    return -1;
  }
  if (converted >= block->DataLen) {
    SElement *element = nullptr;
    if (insert_string(&block->Symbols, "Compression", ryl_compression2string(UnCompressed), 0,
                      &element) != 0) {
      *perrval = CouldNotWriteBinary;
      return -1;
    }
    block->DataCompression = UnCompressed;
    block->Raw = nullptr;
    block->RawLen = 0;
    return 0;
  }
  block->Raw = file->Packed.get();
  block->RawLen = converted;
  return 0;
}

}  // namespace rylio
