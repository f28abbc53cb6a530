// Block access by (stream, number, chain): header values, arrays, block and
// chain numbers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rylpack/cmpr/cmpr.h"
#include "rylpack/numio/numio.h"
#include "rylpack/raster/raster.h"
#include "rylpack/rylio/rylio_binary.h"
#include "rylpack/rylio/rylio_internal.h"
#include "rylpack/strlib/strlib.h"

namespace rylio {

namespace {

std::string block_key(rlong num, rlong chain) {
  if (chain == 0) return GENERAL_BLOCK_KEY;
  return std::to_string(num);
}

// Makes block the file's active block, writing and releasing the one
// before. Returns an error value.
int activate(DFile *file, DBlock *block) {
  if (file->ActiveBlock == block) return RoutineSucceeded;
  int err = RoutineSucceeded;
  if (file->ActiveBlock) err = disk_write_block(file->ActiveBlock);
  file->ActiveBlock = block;
  return err;
}

}  // namespace

// Looks up an existing block and never creates one. An empty chain key is an error, so *pabsent
// stays false. A chain or block that is not there sets *pabsent true, which lets callers tell "not
// written" apart from a real failure.
DBlock *open_read_block(int stream, rlong num, rlong chain, bool *pabsent, int *perrval) {
  *pabsent = false;
  DFile *file = used_file(stream, perrval);
  if (!file) return nullptr;
  std::string ckey = find_chainkey(file, chain);
  if (ckey.empty()) {
    *perrval = MissingKeyDefinition;
    return nullptr;
  }
  // A missing chain is handled like a missing block: b stays null and the block counts as absent.
  DChain *c = find_chain(file, ckey, false);
  const std::string bkey = block_key(num, chain);
  DBlock *b = c ? find_block(c, bkey, false) : nullptr;
  if (!b) {
    *pabsent = true;
    *perrval = CouldNotFindHeader;
    // The error code becomes EndOfFileDetected, but *pabsent stays true, so callers that only look
    // at absence still treat the block as missing.
    if (is_cut_block(file, ckey, bkey)) {
      // The block a stopped writer left unfinished: not one of the file's
      // blocks, but asking for it must not look like asking for one that
      // was never written.
      char missing[64] = "";
      // The byte count is added to the message only when EndMissing is nonzero. Otherwise missing
      // stays the empty string and nothing follows the position.
      if (file->EndMissing)
        std::snprintf(missing, sizeof missing, "; %llu bytes of it are missing",
                      static_cast<unsigned long long>(file->EndMissing));
      std::fprintf(stderr,
                   "ERROR: %s: block %s.%s is cut off at the end of the file (byte %lld)%s\n",
                   file->Name.c_str(), bkey.c_str(), ckey.c_str(),
                   static_cast<long long>(file->EndPos), missing);
      *perrval = EndOfFileDetected;
    }
    return nullptr;
  }
  // On a temporary file, both flags are set before the header check below, so such a block never
  // has its header loaded from disk.
  if (file->Flags.TemporaryFile) {
    b->Flags.InternalHeader = 1;
    b->Flags.InternalData = 1;
  }
  // The general block is never made active. Opening any other block writes out the previously
  // active one through activate.
  if (b != file->ActiveBlock && b != file->GeneralBlock) {
    int err = activate(file, b);
    if (err != RoutineSucceeded) {
      *perrval = err;
      return nullptr;
    }
  }
  // The header is read from disk only when it lives there and has not yet been taken in. Any
  // nonzero result from get_data_header becomes ReadDataError.
  if (b->Flags.HeaderExternal && !b->Flags.InternalHeader && get_data_header(b) != 0) {
    *perrval = ReadDataError;
    return nullptr;
  }
  *perrval = RoutineSucceeded;
  return b;
}

// Unlike open_read_block, this creates the chain and the block when they are missing, because
// find_chain and find_block are called with true.
DBlock *open_write_block(int stream, rlong num, rlong chain, int *perrval) {
  DFile *file = used_file(stream, perrval);
  if (!file) return nullptr;
  // Chain 0 can only be written while the general block is still the active one. Once another
  // block has been activated, writing the general block fails with GeneralBlockNotFirst.
  if (chain == 0 && file->ActiveBlock != file->GeneralBlock) {
    *perrval = GeneralBlockNotFirst;
    return nullptr;
  }
  // This check comes after the general-block check, so a read-only file can still report
  // GeneralBlockNotFirst first.
  if (file->Flags.ReadOnlyFile) {
    *perrval = FileIsNotWritable;
    return nullptr;
  }
  // An empty chain key is not rejected here. It goes straight to find_chain, and only a null
  // result becomes CouldNotInsertChain.
  std::string ckey = find_chainkey(file, chain);
  DChain *c = find_chain(file, ckey, true);
  if (!c) {
    *perrval = CouldNotInsertChain;
    return nullptr;
  }
  DBlock *b = find_block(c, block_key(num, chain), true);
  if (!b) {
    *perrval = CouldNotInsertBlock;
    return nullptr;
  }
  if (file->Flags.TemporaryFile) {
    b->Flags.InternalHeader = 1;
    b->Flags.InternalData = 1;
  }
  // As with reads, the general block never becomes the active block, so writing to it does not
  // flush the block that is active.
  if (b != file->GeneralBlock) {
    int err = activate(file, b);
    if (err != RoutineSucceeded) {
      *perrval = err;
      return nullptr;
    }
  }
  // A block that is on disk gets its header loaded first, so that values
  // written now are added to what the file holds instead of replacing it.
  if (b->Flags.HeaderExternal && b->Flags.DiskBlockUsed && !b->Flags.InternalHeader &&
      get_data_header(b) != 0) {
    *perrval = ReadDataError;
    return nullptr;
  }
  *perrval = RoutineSucceeded;
  return b;
}

}  // namespace rylio

using namespace rylio;

// ---- header values -----------------------------------------------------------

int ryl_read_header_string(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                           const char **String, int *pErrorValue, int *pstatus) {
  // Returns 1 when the value was found and also on hard errors. Returns 0 only when the block is
  // absent or the keyword is not among its values. The error value is what tells these cases
  // apart.
  int err = RoutineSucceeded;
  bool absent = false;
  DBlock *b = open_read_block(stream, DataNumber, DataChain, &absent, &err);
  if (!b) {
    set_result(pErrorValue, pstatus, err);
    // A block that was never written, or one that was cut off, gives 0. Any other failure to open
    // the block gives 1.
    return absent ? 0 : 1;
  }
  // The keyword is checked only after the block is opened, so a missing block is still reported as
  // absence even when keyword is null.
  if (!keyword) {
    set_result(pErrorValue, pstatus, NoKeyGiven);
    return 1;
  }
  // *String receives the pointer general_string returns. Nothing is copied in this function.
  const char *v = general_string(b, keyword);
  if (!v) {
    set_result(pErrorValue, pstatus, CouldNotFindSymbol);
    return 0;
  }
  // String may be null, which turns the call into a presence test.
  if (String) *String = v;
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  return 1;
}

// Value must have room for RylMaxLinLen + 1 bytes. It is written only when a string was found, so
// on any failure it keeps its old contents.
int ryl_read_header_line(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                         char *Value, int *pErrorValue, int *pstatus) {
  const char *s = nullptr;
  int found =
      ryl_read_header_string(stream, DataNumber, DataChain, keyword, &s, pErrorValue, pstatus);
  if (s && Value) strlib_copy(Value, RylMaxLinLen + 1, s);
  return found;
}

namespace {

// Whether only white space follows a number.
bool blank_tail(const char *tail) {
  // A null tail counts as blank. The *tail test comes before strchr because strchr would also
  // match the terminating nul.
  if (!tail) return true;
  while (*tail && std::strchr(white_spaces, *tail)) ++tail;
  return *tail == '\0';
}

}  // namespace

namespace {

// Reads a header value and evaluates it with one of the evaluators; a value
// that is not a valid expression gives NumberConversionFailed.
template <typename T, typename Eval>
int read_header_number(int stream, rlong DataNumber, rlong DataChain, const char *keyword, T *Value,
                       Eval eval, int *pErrorValue, int *pstatus) {
  // On any read failure, the result and error value from ryl_read_header_string are passed through
  // unchanged. Only a conversion failure overrides them.
  const char *s = nullptr;
  int found =
      ryl_read_header_string(stream, DataNumber, DataChain, keyword, &s, pErrorValue, pstatus);
  if (!s) return found;
  const char *tail = nullptr;
  int errval = 0;
  auto v = eval(s, &tail, &errval);
  // Trailing text the evaluator did not consume makes the value invalid. For example, if tail is
  // left pointing at "abc", NumberConversionFailed is reported with a return of 1, and *Value is
  // left untouched.
  if (errval || !blank_tail(tail)) {
    set_result(pErrorValue, pstatus, NumberConversionFailed);
    return 1;
  }
  // For ryl_read_header_float, the double from num_str2double is narrowed to float at this point.
  if (Value) *Value = static_cast<T>(v);
  return found;
}

}  // namespace

int ryl_read_header_float(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                          float *Value, int *pErrorValue, int *pstatus) {
  return read_header_number(stream, DataNumber, DataChain, keyword, Value, num_str2double,
                            pErrorValue, pstatus);
}

int ryl_read_header_long(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                         rlong *Value, int *pErrorValue, int *pstatus) {
  return read_header_number(stream, DataNumber, DataChain, keyword, Value, num_str2long,
                            pErrorValue, pstatus);
}

// Returns 1 on success and 0 on any failure, which is the reverse of the read convention for
// absence. Both arguments are checked before the block is opened, so bad arguments never create a
// block.
int ryl_write_header_string(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                            const char *Value, int *pErrorValue, int *pstatus) {
  if (!keyword) {
    set_result(pErrorValue, pstatus, NoKeyGiven);
    return 0;
  }
  if (!Value) {
    set_result(pErrorValue, pstatus, CouldNotInsertSymbol);
    return 0;
  }
  int err = RoutineSucceeded;
  DBlock *b = open_write_block(stream, DataNumber, DataChain, &err);
  if (!b) {
    set_result(pErrorValue, pstatus, err);
    return 0;
  }
  SElement *e = nullptr;
  if (insert_string(&b->Symbols, keyword, Value, settings().max_line_width, &e) != 0) {
    set_result(pErrorValue, pstatus, CouldNotInsertSymbol);
    return 0;
  }
  // Only the flag is set here. The block reaches disk when it is written, for example by activate
  // when another block becomes active.
  b->Flags.HeaderChanged = 1;
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  return 1;
}

int ryl_write_header_line(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                          const char *Value, int *pErrorValue, int *pstatus) {
  return ryl_write_header_string(stream, DataNumber, DataChain, keyword, Value, pErrorValue,
                                 pstatus);
}

int ryl_write_header_unit(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                          float Value, const char *unit, int *pErrorValue, int *pstatus) {
  // A null unit is passed to num_double2str as an empty string. If the text does not fit in the 65
  // bytes, the conversion failure stops the write.
  char text[65];
  int errval = 0;
  if (!num_double2str(text, sizeof text, Value, unit ? unit : "", 7, &errval)) {
    set_result(pErrorValue, pstatus, NumberConversionFailed);
    return 0;
  }
  return ryl_write_header_string(stream, DataNumber, DataChain, keyword, text, pErrorValue,
                                 pstatus);
}

// A float is written exactly like a unit value with an empty unit.
int ryl_write_header_float(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                           float Value, int *pErrorValue, int *pstatus) {
  return ryl_write_header_unit(stream, DataNumber, DataChain, keyword, Value, "", pErrorValue,
                               pstatus);
}

int ryl_write_header_long(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                          rlong Value, int *pErrorValue, int *pstatus) {
  // snprintf truncates to the 32-byte buffer instead of overflowing it.
  char text[32];
  std::snprintf(text, sizeof text, RLONG_FMT, Value);
  return ryl_write_header_string(stream, DataNumber, DataChain, keyword, text, pErrorValue,
                                 pstatus);
}

int ryl_delete_key(int stream, rlong DataNumber, rlong DataChain, const char *keyword,
                   int *pErrorValue, int *pstatus) {
  if (!keyword) {
    set_result(pErrorValue, pstatus, NoKeyGiven);
    return 0;
  }
  // Keywords that start with DATA_FORMAT_PREFIX are refused, even if the block has no such value.
  if (std::strncmp(keyword, DATA_FORMAT_PREFIX, std::strlen(DATA_FORMAT_PREFIX)) == 0) {
    set_result(pErrorValue, pstatus, CouldNotDeleteString);
    return 0;
  }
  int err = RoutineSucceeded;
  bool absent = false;
  // The block is opened for reading first, so deleting from a block that does not exist succeeds
  // without open_write_block creating it.
  if (!open_read_block(stream, DataNumber, DataChain, &absent, &err)) {
    if (absent) {
      set_result(pErrorValue, pstatus, RoutineSucceeded);
      return 1;
    }
    set_result(pErrorValue, pstatus, err);
    return 0;
  }
  // The second open applies the write rules: the read-only check, the general-block order, and
  // loading an on-disk header before the value is removed.
  DBlock *b = open_write_block(stream, DataNumber, DataChain, &err);
  if (!b) {
    set_result(pErrorValue, pstatus, err);
    return 0;
  }
  if (remove_string(&b->Symbols, keyword) != 0) {
    set_result(pErrorValue, pstatus, CouldNotDeleteString);
    return 0;
  }
  b->Flags.HeaderChanged = 1;
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  return 1;
}

// Returns 1 when the block exists and 0 otherwise. The status is success in both cases. Nothing is
// activated or read from disk.
int ryl_test_header(int stream, rlong DataNumber, rlong DataChain, int *pErrorValue, int *pstatus) {
  int err = RoutineSucceeded;
  // Only the blocks the library knows are asked for, which an array being
  // written behind does not change: the image loop asks for the next output
  // image while the one before is written.
  DFile *file = known_file(stream, &err);
  if (!file) {
    set_result(pErrorValue, pstatus, err);
    return 0;
  }
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  DChain *c = find_chain(file, find_chainkey(file, DataChain), false);
  // The chain key is not checked for emptiness here. A failed lookup at either level simply yields
  // 0.
  return c && find_block(c, block_key(DataNumber, DataChain), false) ? 1 : 0;
}

// ---- arrays ----------------------------------------------------------------------

namespace {

// Dim[0] is the rank and Dim[1..Dim[0]] are the extents. A rank of 0 gives an empty array with
// count and L of 0. A negative rank is rejected before any block is opened or created.
int write_data_raw(int stream, rlong DataNumber, rlong DataChain, const rlong *Dim, void *pData,
                   int DataType, rlong DataValueOffset, int ByteOrder, rlong RasterConfiguration,
                   bool may_write_behind, int *pErrorValue, int *pstatus) {
  if (!Dim || Dim[0] < 0) {
    set_result(pErrorValue, pstatus, MissingArrayDimensions);
    return 0;
  }
  int err = RoutineSucceeded;
  DBlock *b = open_write_block(stream, DataNumber, DataChain, &err);
  if (!b) {
    set_result(pErrorValue, pstatus, err);
    return 0;
  }
  const std::size_t count = Dim[0] > 0 ? ryl_dim_product(Dim) : 0;
  const std::size_t L = count * ryl_data_sizeof(DataType);
  // pData may be null only when the array has no bytes.
  if (L && !pData) {
    set_result(pErrorValue, pstatus, CouldNotWriteBinary);
    return 0;
  }
  if (b->Flags.InternalData) {
    // A block of a temporary file keeps its array in memory for good: it
    // takes a copy, since the caller's array may be gone by the next read.
    if (!grow(&b->DataOwn, L, "ryl_write_data", b->Chain->File->Name)) {
      set_result(pErrorValue, pstatus, CouldNotMallocMemory);
      return 0;
    }
    // With L of 0 no copy is made, but Data still points at the (empty) owned buffer.
    if (L) std::memcpy(b->DataOwn.data(), pData, L);
    b->Data = b->DataOwn.data();
    b->Flags.ExternalDataAlloc = 0;
  } else {
    // b->Data aliases the caller's array and nothing is copied on this path. DataOwn is cleared
    // only if it was holding the block's data.
    if (!b->Flags.ExternalDataAlloc) b->DataOwn.clear();
    b->Data = static_cast<unsigned char *>(pData);
    b->Flags.ExternalDataAlloc = 1;
  }
  b->DataBufferLen = L;
  b->DataLen = L;
  b->DataType = DataType;
  b->DataValueOffset = DataValueOffset;
  b->DataByteOrder = ByteOrder;
  b->DataRasterConfiguration = RasterConfiguration;
  // A zero output_compression setting falls back to 1.
  b->DataCompression = settings().output_compression ? settings().output_compression : 1;
  // The dimensions are copied including the rank slot, so the caller's Dim need not outlive this
  // call.
  b->DimOwn.assign(Dim, Dim + Dim[0] + 1);
  b->DataDim = b->DimOwn.data();
  b->Flags.ExternalDimAlloc = 0;

  SElement *e = nullptr;
  SymbolList *list = &b->Symbols;
  // One value is written per axis. For Dim {2, 640, 480} the values are Dim_1=640 and Dim_2=480.
  for (rlong k = 1; k <= Dim[0]; ++k) {
    char key[32], value[32];
    std::snprintf(key, sizeof key, "Dim_%d", k);
    std::snprintf(value, sizeof value, RLONG_FMT, Dim[k]);
    if (insert_string(list, key, value, 0, &e) != 0) {
      set_result(pErrorValue, pstatus, CouldNotWriteDimension);
      return 0;
    }
  }
  // ok short-circuits, so after the first failed insert the later inserts are skipped. The
  // removals below still run.
  bool ok = insert_string(list, "DataType", ryl_datatype2string(DataType), 0, &e) == 0;
  // Default values are not stored: an offset of 0 or a raster configuration of 1 removes any value
  // an earlier write left in the header.
  if (DataValueOffset != 0) {
    ok = ok && insert_string(list, "DataValueOffset", std::to_string(DataValueOffset).c_str(), 0,
                             &e) == 0;
  } else {
    remove_string(list, "DataValueOffset");
  }
  ok = ok && insert_string(list, "ByteOrder", ryl_byteorder2string(ByteOrder), 0, &e) == 0;
  if (RasterConfiguration != 1) {
    ok = ok && insert_string(list, "DataRasterConfiguration",
                             std::to_string(RasterConfiguration).c_str(), 0, &e) == 0;
  } else {
    remove_string(list, "DataRasterConfiguration");
  }
  ok = ok &&
       insert_string(list, "Compression", ryl_compression2string(b->DataCompression), 0, &e) == 0;
  if (!ok) {
    set_result(pErrorValue, pstatus, CouldNotWriteBinary);
    return 0;
  }
  // DataExternal is cleared because the array now lives in memory, not on disk. The write itself
  // may be left in the background when may_write_behind is true.
  b->Flags.HeaderChanged = 1;
  b->Flags.DataChanged = 1;
  b->Flags.DataExternal = 0;
  err = disk_write_block(b, may_write_behind);
  set_result(pErrorValue, pstatus, err);
  return err == RoutineSucceeded ? 1 : 0;
}

// The stored type comes from settings().output_datatype when that is nonzero, otherwise from the
// caller's machine type. A conversion is needed when the output machine type differs or an offset
// is set.
int write_data(int stream, rlong DataNumber, rlong DataChain, const rlong *Dim, void *pData,
               int MachineType, bool may_write_behind, int *pErrorValue, int *pstatus) {
  int dtype = settings().output_datatype ? settings().output_datatype
                                         : ryl_machinetype2datatype(MachineType);
  int out_mtype = ryl_datatype2machinetype(dtype);
  rlong o = settings().output_value_offset;
  std::vector<unsigned char> converted;
  void *data = pData;
  if (out_mtype != MachineType || o != 0) {
    std::size_t count = Dim && Dim[0] > 0 ? ryl_dim_product(Dim) : 0;
    const DFile *file = file_entry(stream);
    if (!grow(&converted, count * ryl_machine_sizeof(out_mtype), "ryl_write_data",
              file ? file->Name : std::string())) {
      set_result(pErrorValue, pstatus, CouldNotMallocMemory);
      return 0;
    }
    // An output type with no machine type fails. With count 0 no conversion is attempted. The
    // offset is passed negated, computed in unsigned arithmetic so the negation cannot overflow.
    // For o = 100, the value -100 is passed, while 100 is what gets stored as DataValueOffset.
    if (!out_mtype || (count && ryl_machine2machine(converted.data(), out_mtype, pData,
                                                    static_cast<rlong>(0u - static_cast<rulong>(o)),
                                                    MachineType, count) != 0)) {
      set_result(pErrorValue, pstatus, DataConversionFailed);
      return 0;
    }
    data = converted.data();
  }
  // The array is written in the native byte order from ryl_byteorder() with raster configuration
  // 1, whatever the caller's layout.
  int r = write_data_raw(stream, DataNumber, DataChain, Dim, data, dtype, o, ryl_byteorder(), 1,
                         may_write_behind, pErrorValue, pstatus);
  // The converted copy is what is being written.
  if (writing_behind() && data == converted.data()) keep_behind(std::move(converted));
  return r;
}

}  // namespace

// Writes the caller's bytes as they are, with the type, offset, order and raster it declares, and
// never in the background.
int ryl_write_data_raw(int stream, rlong DataNumber, rlong DataChain, const rlong *Dim, void *pData,
                       int DataType, rlong DataValueOffset, int ByteOrder,
                       rlong RasterConfiguration, int *pErrorValue, int *pstatus) {
  return write_data_raw(stream, DataNumber, DataChain, Dim, pData, DataType, DataValueOffset,
                        ByteOrder, RasterConfiguration, false, pErrorValue, pstatus);
}

int ryl_write_data(int stream, rlong DataNumber, rlong DataChain, const rlong *Dim, void *pData,
                   int MachineType, int *pErrorValue, int *pstatus) {
  return write_data(stream, DataNumber, DataChain, Dim, pData, MachineType, false, pErrorValue,
                    pstatus);
}

// Same as ryl_write_data except that the disk write may be left running. Its outcome is collected
// by ryl_write_behind_end.
int ryl_write_data_behind(int stream, rlong DataNumber, rlong DataChain, const rlong *Dim,
                          void *pData, int MachineType, int *pErrorValue, int *pstatus) {
  return write_data(stream, DataNumber, DataChain, Dim, pData, MachineType, true, pErrorValue,
                    pstatus);
}

int ryl_write_behind_pending() { return writing_behind() ? 1 : 0; }

// Waits for any background write to settle, then reports that write's result as this call's
// result.
int ryl_write_behind_end(int *pErrorValue, int *pstatus) {
  settle_write_behind(nullptr);
  const int err = take_behind_result();
  set_result(pErrorValue, pstatus, err);
  return err == RoutineSucceeded ? 1 : 0;
}

namespace {

// Hands the block's dimensions to the caller: into the caller's array when
// given, else the library's.
bool give_dims(DBlock *b, rlong **pDim, int *perr) {
  // A null pDim asks for nothing. If *pDim is set, the dimensions are copied into the caller's
  // array using its rank (*pDim)[0]. Otherwise *pDim receives the block's own pointer, not a copy.
  if (!pDim) return true;
  if (*pDim) {
    if (!copydim(*pDim, (*pDim)[0], b->DataDim, perr)) return false;
  } else {
    *pDim = b->DataDim;
  }
  return true;
}

DBlock *load_array(int stream, rlong num, rlong chain, void *buffer, std::size_t buflen,
                   int must_use, int *perr) {
  // A read ahead of the stream ends with this read: waited for before
  // anything reaches the caller's buffer, taken by get_binary_array when it
  // holds the very bytes to read, else forgotten.
  DFile *file = file_entry(stream);
  wait_read_ahead(file);
  // The destructor runs on every return path, including the errors, so a read ahead is never left
  // behind after this call.
  struct Forget {
    DFile *file;
    ~Forget() { forget_read_ahead(file); }
  } forget{file};
  bool absent = false;
  DBlock *b = open_read_block(stream, num, chain, &absent, perr);
  if (!b) return nullptr;
  if (b->Flags.DataExternal) {
    int e = 0;
    if (get_binary_array(b, buffer, buflen, must_use, &e) != 0) {
      *perr = e == DataBufferTooSmall || e == NotNdData ? e : CouldNotGetBinaryArray;
      return nullptr;
    }
  }
  return b;
}

}  // namespace

int ryl_read_data_raw(int stream, rlong DataNumber, rlong DataChain, rlong **pDim,
                      std::size_t *pDataArraySize, void **ppData, int *pDataType,
                      rlong *pDataValueOffset, int *pByteOrder, rlong *pRasterConfiguration,
                      int *pErrorValue, int *pstatus) {
  int err = RoutineSucceeded;
  // A caller array is used only when *ppData is non-null. Its size comes from *pDataArraySize, and
  // without pDataArraySize it counts as 0 bytes. must_use is 1 exactly when such an array is
  // given.
  void *buffer = ppData && *ppData ? *ppData : nullptr;
  std::size_t buflen = buffer && pDataArraySize ? *pDataArraySize : 0;
  DBlock *b = load_array(stream, DataNumber, DataChain, buffer, buflen, buffer ? 1 : 0, &err);
  if (!b || !give_dims(b, pDim, &err)) {
    set_result(pErrorValue, pstatus, err);
    return 0;
  }
  // The bytes are returned in the type, order and offset they are stored in. *ppData may point at
  // the caller's array or at the library's storage.
  if (ppData) *ppData = b->Data;
  if (pDataArraySize) *pDataArraySize = b->DataLen;
  if (pDataType) *pDataType = b->DataType;
  if (pDataValueOffset) *pDataValueOffset = b->DataValueOffset;
  if (pByteOrder) *pByteOrder = b->DataByteOrder;
  if (pRasterConfiguration) *pRasterConfiguration = b->DataRasterConfiguration;
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  return 1;
}

int ryl_read_data(int stream, rlong DataNumber, rlong DataChain, rlong **pDim,
                  std::size_t *pDataArraySize, void **ppData, int MachineType, int *pErrorValue,
                  int *pstatus) {
  int err = RoutineSucceeded;
  void *buffer = ppData && *ppData ? *ppData : nullptr;
  std::size_t buflen = buffer && pDataArraySize ? *pDataArraySize : 0;
  // Unlike the raw read, must_use is 0 here, because the conversion below still gets the caller's
  // buffer.
  DBlock *b = load_array(stream, DataNumber, DataChain, buffer, buflen, 0, &err);
  if (!b || !give_dims(b, pDim, &err)) {
    set_result(pErrorValue, pstatus, err);
    return 0;
  }
  if (b->Flags.InternalData) {
    // The array of a temporary block exists nowhere else: it is converted
    // from a copy, and the result is kept beside it until the block goes.
    DBlock view;
    view.Chain = b->Chain;
    view.DimOwn.assign(b->DataDim, b->DataDim + b->DataDim[0] + 1);
    view.DataDim = view.DimOwn.data();
    view.DataOwn.assign(b->Data, b->Data + b->DataLen);
    view.Data = view.DataOwn.data();
    view.DataBufferLen = view.DataLen = b->DataLen;
    view.DataType = b->DataType;
    view.DataByteOrder = b->DataByteOrder;
    view.DataRasterConfiguration = b->DataRasterConfiguration;
    view.DataValueOffset = b->DataValueOffset;
    view.Flags.DataExternal = 0;
    if (renorm_data_array(&view, buffer, buflen, MachineType, &err) != 0) {
      set_result(pErrorValue, pstatus, err);
      return 0;
    }
    std::size_t len = view.DataLen;
    // Without a caller buffer, the converted array moves into b->Converted. Each such read
    // replaces the previous one.
    if (!buffer) {
      b->Converted.swap(view.DataOwn);
      buffer = b->Converted.data();
    }
    if (ppData) *ppData = buffer;
    // With a caller buffer, the size reported is the buffer's size, not the converted length.
    if (pDataArraySize) *pDataArraySize = buflen ? buflen : len;
    set_result(pErrorValue, pstatus, RoutineSucceeded);
    return 1;
  }
  if (renorm_data_array(b, buffer, buflen, MachineType, &err) != 0) {
    set_result(pErrorValue, pstatus, err);
    return 0;
  }
  if (ppData) *ppData = b->Data;
  if (pDataArraySize) *pDataArraySize = buffer ? buflen : b->DataLen;
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  return 1;
}

// Reports dimensions and byte size from the header without loading the array. It returns 0 only
// when the block is absent, like the header reads.
int ryl_read_data_dimension(int stream, rlong DataNumber, rlong DataChain, rlong **pDim,
                            std::size_t *pDataArraySize, int *pErrorValue, int *pstatus) {
  int err = RoutineSucceeded;
  bool absent = false;
  DBlock *b = open_read_block(stream, DataNumber, DataChain, &absent, &err);
  if (!b) {
    set_result(pErrorValue, pstatus, err);
    return absent ? 0 : 1;
  }
  bool failed = false;
  std::vector<rlong> dim = header_dims(b, &failed);
  if (failed) {
    set_result(pErrorValue, pstatus, CouldNotReadDimension);
    return 1;
  }
  // Dimensions read from the header replace DataDim only when there are none or the array is still
  // on disk. An array held in memory keeps its own dimensions.
  if (!b->DataDim || b->Flags.DataExternal) {
    b->DimOwn = std::move(dim);
    b->DataDim = b->DimOwn.data();
    b->Flags.ExternalDimAlloc = 0;
  }
  const char *t = general_string(b, "DataType");
  std::size_t count = b->DataDim[0] > 0 ? ryl_dim_product(b->DataDim) : 0;
  if (!give_dims(b, pDim, &err)) {
    set_result(pErrorValue, pstatus, err);
    return 1;
  }
  // A block without DataType is sized as FloatValue. The size is the element count times that
  // type's size.
  if (pDataArraySize)
    *pDataArraySize = count * ryl_data_sizeof(ryl_string2datatype(t ? t : "FloatValue"));
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  return 1;
}

// ---- numbers ---------------------------------------------------------------------

int ryl_search_minmax_number(int stream, rlong DataChain, rlong *pMinNumber, rlong *pMaxNumber,
                             int *pErrorValue, int *pstatus) {
  // The minimum is taken from the first entry of c->Blocks and the maximum from the last, in the
  // order the chain holds them. A key that does not convert fails the whole call.
  int err = RoutineSucceeded;
  DFile *file = used_file(stream, &err);
  if (!file) {
    set_result(pErrorValue, pstatus, err);
    return 0;
  }
  DChain *c = find_chain(file, find_chainkey(file, DataChain), false);
  if (!c) {
    set_result(pErrorValue, pstatus, CouldNotFindHeader);
    return 0;
  }
  if (c->Blocks.empty()) {
    set_result(pErrorValue, pstatus, NoDataBlocksFound);
    return 0;
  }
  int e1 = 0, e2 = 0;
  rlong lo = num_str2long(c->Blocks.front()->BlockKey.c_str(), nullptr, &e1);
  rlong hi = num_str2long(c->Blocks.back()->BlockKey.c_str(), nullptr, &e2);
  if (e1 || e2) {
    set_result(pErrorValue, pstatus, NumberConversionFailed);
    return 0;
  }
  if (pMinNumber) *pMinNumber = lo;
  if (pMaxNumber) *pMaxNumber = hi;
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  return 1;
}

namespace {

// Stores numbers in ascending order behind their count and returns them.
const rlong *counted_sorted(std::vector<rlong> *target, std::vector<rlong> nums) {
  std::sort(nums.begin(), nums.end());
  target->assign(1, static_cast<rlong>(nums.size()));
  target->insert(target->end(), nums.begin(), nums.end());
  return target->data();
}

}  // namespace

// A single chain key that does not convert to a number fails the whole call, and no list is
// returned.
const rlong *ryl_chain_numbers(int stream, int *pErrorValue, int *pstatus) {
  int err = RoutineSucceeded;
  DFile *file = used_file(stream, &err);
  if (!file) {
    set_result(pErrorValue, pstatus, err);
    return nullptr;
  }
  std::vector<rlong> nums;
  for (auto &c : file->Chains) {
    rlong n = 0;
    if (chainkey2num(c->ChainKey.c_str(), &n) != 0) {
      set_result(pErrorValue, pstatus, CouldNotUpdateFileInfo);
      return nullptr;
    }
    nums.push_back(n);
  }
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  return counted_sorted(&file->ChainNumbers, std::move(nums));
}

// Returns -1 for an unusable stream, 1 when the file's end is RylFileWhole, and 0 for any other
// end.
int ryl_file_complete(int stream, int *pErrorValue, int *pstatus) {
  int err = RoutineSucceeded;
  DFile *file = used_file(stream, &err);
  set_result(pErrorValue, pstatus, err);
  if (!file) return -1;
  return file->EndKind == RylFileWhole ? 1 : 0;
}

// The general block is listed as 0. Any other key must be a number with nothing after it, or the
// whole call fails with CouldNotUpdateChainInfo.
const rlong *ryl_block_numbers(int stream, rlong DataChain, int *pErrorValue, int *pstatus) {
  int err = RoutineSucceeded;
  DFile *file = used_file(stream, &err);
  if (!file) {
    set_result(pErrorValue, pstatus, err);
    return nullptr;
  }
  DChain *c = find_chain(file, find_chainkey(file, DataChain), false);
  if (!c) {
    set_result(pErrorValue, pstatus, CouldNotUpdateChainInfo);
    return nullptr;
  }
  std::vector<rlong> nums;
  for (auto &b : c->Blocks) {
    if (b->BlockKey == GENERAL_BLOCK_KEY) {
      nums.push_back(0);
      continue;
    }
    const char *tail = nullptr;
    int e = 0;
    rlong n = num_str2long(b->BlockKey.c_str(), &tail, &e);
    if (e || (tail && *tail)) {
      set_result(pErrorValue, pstatus, CouldNotUpdateChainInfo);
      return nullptr;
    }
    nums.push_back(n);
  }
  set_result(pErrorValue, pstatus, RoutineSucceeded);
  return counted_sorted(&c->BlockNumbers, std::move(nums));
}

int ryl_raster_normalization(void *dest, const void *src, const rlong *data_dim,
                             rlong raster_number, std::size_t item, int *perrval) {
  return raster_normalization(dest, src, data_dim, raster_number, item, perrval);
}

rlong ryl_raster_multiplication(rlong a, rlong x) { return raster_multiplication(a, x); }

rlong ryl_raster_inversion(rlong x) { return raster_inversion(x); }

rlong ryl_raster_order2number(const rlong *order) { return raster_order2number(order); }

// ---- diagnostics -------------------------------------------------------------------

void rylio_debug(int debug) {
  // The debug level is set here and passed on to the compression, histogram and number-conversion
  // code.
  settings().debug = debug;
  cmpr_debug(debug);
  hist_debug(debug);
  numio_debug(debug);
}

// level is not used. Only stream entries marked Used are printed, and verbose adds every header
// value of each block.
void ryl_print_filetable(FILE *out, int level, int verbose) {
  (void)level;
  if (!out) out = stdout;
  for (int i = 0; i < MaxFiles; ++i) {
    DFile *f = file_entry(i);
    if (!f->Used) continue;
    std::fprintf(
        out, "stream %d: %s (version %u.%02u, boundary %llu)%s%s%s%s\n", i, f->Name.c_str(),
        f->Version.Major, f->Version.Minor, static_cast<unsigned long long>(f->BlockBoundary),
        f->Flags.ExistingFile ? " existing" : "", f->Flags.ReadOnlyFile ? " read-only" : "",
        f->Flags.AppendOnlyFile ? " append" : "", f->Flags.TemporaryFile ? " temp" : "");
    for (auto &c : f->Chains) {
      std::fprintf(out, "  chain %s: %zu blocks\n", c->ChainKey.c_str(), c->Blocks.size());
      for (auto &b : c->Blocks) {
        std::fprintf(out, "    block %s at %lld (text %llu, binary %llu)\n", b->BlockKey.c_str(),
                     static_cast<long long>(b->TextPos),
                     static_cast<unsigned long long>(b->TextLen),
                     static_cast<unsigned long long>(b->BinaryLen));
        if (verbose)
          for (SElement *e = b->Symbols.head(); e; e = e->Next)
            std::fprintf(out, "      %s = %s\n", e->Key.c_str(), e->Value.c_str());
      }
    }
  }
}

namespace {

// Whether name is one of the comma-separated names of list (null: all).
bool selected(const char *list, const std::string &name) {
  // A null list selects everything. Items are the text between commas, compared with compare_keys.
  // Because the loop runs while start <= size, a trailing comma adds an empty item. For example,
  // "a,b" checks "a" and then "b".
  if (!list) return true;
  std::string items = list;
  std::size_t start = 0;
  while (start <= items.size()) {
    std::size_t end = items.find(',', start);
    if (end == std::string::npos) end = items.size();
    if (compare_keys(items.substr(start, end - start).c_str(), name.c_str(), 1) == 0) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

void ryl_dump(FILE *out, int stream, int format, const char *chainkeys, const char *blockkeys,
              const char *keywords) {
  if (!out) out = stdout;
  int err = RoutineSucceeded;
  DFile *file = used_file(stream, &err);
  if (!file) return;
  // Collect the blocks first: reading a header changes the active block.
  std::vector<std::pair<rlong, rlong>> blocks;  // (chain, number)
  // Chains whose keys do not convert to a number are skipped. Block keys are turned into numbers
  // with atoi, and the general block becomes number 0.
  for (auto &c : file->Chains) {
    rlong chain = 0;
    if (!selected(chainkeys, c->ChainKey) || chainkey2num(c->ChainKey.c_str(), &chain) != 0)
      continue;
    for (auto &b : c->Blocks) {
      if (!selected(blockkeys, b->BlockKey)) continue;
      rlong num = b->BlockKey == GENERAL_BLOCK_KEY ? 0 : std::atoi(b->BlockKey.c_str());
      blocks.emplace_back(chain, num);
    }
  }
  // Blocks that fail to open are skipped without a message, and err is simply overwritten by the
  // next one.
  for (auto [chain, num] : blocks) {
    bool absent = false;
    DBlock *b = open_read_block(stream, num, chain, &absent, &err);
    if (!b) continue;
    // Format 1 prints one tab-separated line per block. Any other value prints a block heading
    // with one line per value. From 10000 up, each value line also shows its key and value
    // positions.
    if (format == 1) {
      std::fprintf(out, "%s", block_id(b).c_str());
      for (SElement *e = b->Symbols.head(); e; e = e->Next)
        if (selected(keywords, e->Key))
          std::fprintf(out, "\t%s=%s", e->Key.c_str(), e->Value.c_str());
      std::fprintf(out, "\n");
    } else {
      std::fprintf(out, "Block %s (text at %lld, %llu bytes; binary at %lld, %llu bytes)\n",
                   block_id(b).c_str(), static_cast<long long>(b->TextPos),
                   static_cast<unsigned long long>(b->TextLen),
                   static_cast<long long>(b->BinaryPos),
                   static_cast<unsigned long long>(b->BinaryLen));
      for (SElement *e = b->Symbols.head(); e; e = e->Next) {
        if (!selected(keywords, e->Key)) continue;
        if (format >= 10000)
          std::fprintf(out, "  [%lld,%lld] %s = %s\n", static_cast<long long>(e->KeyPos),
                       static_cast<long long>(e->ValPos), e->Key.c_str(), e->Value.c_str());
        else std::fprintf(out, "  %s = %s\n", e->Key.c_str(), e->Value.c_str());
      }
    }
  }
}

// Returns the block's text position without activating it or loading anything. A cut-off block
// gives the file's EndPos with EndOfFileDetected, and any other missing block gives -1.
long long ryl_block_position(int stream, rlong DataNumber, rlong DataChain, int *pErrorValue,
                             int *pstatus) {
  int err = RoutineSucceeded;
  DFile *file = used_file(stream, &err);
  if (!file) {
    set_result(pErrorValue, pstatus, err);
    return -1;
  }
  const std::string ckey = find_chainkey(file, DataChain);
  // An empty chain key counts as a missing chain here, whereas open_read_block treats it as an
  // error.
  DChain *c = ckey.empty() ? nullptr : find_chain(file, ckey, false);
  const std::string bkey = block_key(DataNumber, DataChain);
  DBlock *b = c ? find_block(c, bkey, false) : nullptr;
  if (b) {
    set_result(pErrorValue, pstatus, RoutineSucceeded);
    return b->TextPos;
  }
  if (is_cut_block(file, ckey, bkey)) {
    set_result(pErrorValue, pstatus, EndOfFileDetected);
    return file->EndPos;
  }
  set_result(pErrorValue, pstatus, CouldNotFindHeader);
  return -1;
}
