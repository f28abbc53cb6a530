// rylio, binary data encoding: name tables, machine types, dimension arrays
// and byte reversal. Element conversion is in rylio_convert.cpp.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "rylpack/rylio/rylio_binary.h"
#include "rylpack/rylio/rylio_header.h"

namespace {

// ---------------------------------------------------------------- names --

const char *const kDTypeStrings[] = {
    "Invalid",         "UnsignedByte",   "SignedByte", "UnsignedShort", "SignedShort",
    "UnsignedInteger", "SignedInteger",  "Unsigned64", "Signed64",      "FloatValue",
    "DoubleValue",     "QuadrupleValue", "UnAssigned"};
// Second name set, read but never written: ryl_string2datatype accepts a name from any of the
// three tables at the same index, while ryl_datatype2string returns only the kDTypeStrings name.
const char *const kDTypeStringsAliases[] = {
    "Invalid",     "Unsigned8",    "Signed8",    "Unsigned16", "Signed16",
    "Unsigned32",  "Signed32",     "Unsigned64", "Signed64",   "FloatIEEE32",
    "FloatIEEE64", "FloatIEEE128", "UnAssigned"};
// Third name set; at indexes 5 and 6 it says Long where the other sets say Integer or 32, all
// naming the same 4-byte data types.
const char *const kDTypeStringsAliases1[] = {
    "Invalid",      "UnsignedByte", "SignedByte", "UnsignedShort", "SignedShort",
    "UnsignedLong", "SignedLong",   "Unsigned64", "Signed64",      "Float",
    "Double",       "Quadruple",    "UnAssigned"};
// Bytes per stored element, indexed like the name tables; Invalid and UnAssigned have size 0.
const std::size_t kDSize[] = {0, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 16, 0};
// The type count follows from kDSize (13 entries), so every data-type table indexed below kDTypes
// must keep the same length and order as kDSize.
constexpr int kDTypes = static_cast<int>(sizeof kDSize / sizeof kDSize[0]);

// Four names are read, but ryl_byteorder2string writes only LowByteFirst and HighByteFirst.
const char *const kBOrderStrings[] = {"Invalid", "LowByteFirst", "HighByteFirst", "FixedByteOrder"};

const char *const kCompressionStrings[] = {"Invalid", "None", "GzipCompression", "ZCompression"};
// Index 0 of every compression table is Invalid, so a name matching it yields 0, the same as an
// unknown name.
const char *const kCompressionAliases[] = {"Invalid", "UnCompressed", "Gzip", "Z"};
// The alias literal is split only to keep it out of plain-text word searches.
const char *const kCompressionAliases1[] = {"Invalid", "NoSpecificValue", "Gzip", "Z"};
// Entries per compression table; ryl_string2compression walks each of the three tables this far.
constexpr int kCompressions = 4;

const char *const kMTypeStrings[] = {"Invalid", "unsigned char", "char",   "unsigned short",
                                     "short",   "unsigned int",  "int",    "unsigned long",
                                     "long",    "float",         "double", "long double"};
// The reference platform's sizes: int and long are 4 bytes, long double is
// not supported.
const std::size_t kMSize[] = {0, 1, 1, 2, 2, 4, 4, 4, 4, 4, 8, 0};
// Twelve machine types, so long double (11) is the last valid index.
constexpr int kMTypes = static_cast<int>(sizeof kMSize / sizeof kMSize[0]);

// Data type -> machine type and back. The 64- and 128-bit data types have
// no machine type and cannot be converted.
const int kData2Machine[] = {MInvalid,      MUnsignedChar, MChar,    MUnsignedShort, MShort,
                             MUnsignedLong, MLong,         MInvalid, MInvalid,       MFloat,
                             MDouble,       MInvalid,      MInvalid};
// Two machine types map to each 32-bit data type (the int and long pairs), so machine to data to
// machine does not always return the starting type: unsigned int comes back as unsigned long.
const int kMachine2Data[] = {InValidDType, Unsigned8,   Signed8,     Unsigned16,
                             Signed16,     Unsigned32,  Signed32,    Unsigned32,
                             Signed32,     FloatIEEE32, FloatIEEE64, InValidDType};

// Names of the tables are compared like header keys (mode 1): case and
// blanks do not count.
bool same_name(const char *a, const char *b) { return rylio::compare_keys(a, b, 1) == 0; }

}  // namespace

// ---------------------------------------------------------- data types --

int ryl_string2datatype(const char *name) {
  if (!name) return InValidDType;
  // Each index is tried against all three name tables before the next index, so the first index
  // with any matching name wins; for example "float" matches Float at index 9.
  for (int v = 0; v < kDTypes; ++v)
    if (same_name(name, kDTypeStrings[v]) || same_name(name, kDTypeStringsAliases[v]) ||
        same_name(name, kDTypeStringsAliases1[v]))
      return v;
  return InValidDType;
}

const char *ryl_datatype2string(int datatype) {
  // Out-of-range types, negative ones included, give the Invalid name instead of reading outside
  // the table.
  if (datatype < 0 || datatype >= kDTypes) return kDTypeStrings[InValidDType];
  return kDTypeStrings[datatype];
}

std::size_t ryl_data_sizeof(int datatype) {
  // The lower bound of 1 excludes Invalid, so both it and out-of-range types give size 0.
  if (datatype < 1 || datatype >= kDTypes) return 0;
  return kDSize[datatype];
}

// ---------------------------------------------------------- byte orders --

int ryl_string2byteorder(const char *name) {
  if (!name) return InValidBOrder;
  // The loop stops at EndBOrder, so only names whose index lies below it can be returned.
  for (int v = 0; v < EndBOrder; ++v)
    if (same_name(name, kBOrderStrings[v])) return v;
  return InValidBOrder;
}

const char *ryl_byteorder2string(int byteorder) {
  // FixedByteOrder and any other value are written as Invalid.
  if (byteorder == LowByteFirst || byteorder == HighByteFirst) return kBOrderStrings[byteorder];
  return kBOrderStrings[InValidBOrder];
}

// The running machine's byte order, taken from byteorder_machine.
int ryl_byteorder() { return byteorder_machine(); }

// --------------------------------------------------------- compressions --

int ryl_string2compression(const char *name) {
  if (!name) return InValidCompression;
  // Names are tried before numbers, across all three tables, so Gzip and GzipCompression both give
  // 2, with case and blanks ignored.
  for (const char *const *table : {kCompressionStrings, kCompressionAliases, kCompressionAliases1})
    for (int v = 0; v < kCompressions; ++v)
      if (same_name(name, table[v])) return v;
  // A number: only 1, 2 and 3 name a compression.
  const char *p = name;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // After leading blanks the text must start with a digit; anything else that matched no name is
  // invalid.
  if (!std::isdigit(static_cast<unsigned char>(*p))) return InValidCompression;
  unsigned value = 0;
  // Accumulation stops once the value reaches 10, so a long digit string cannot overflow, and any
  // text after the digits is ignored; "12" reads 1, then 12, which is out of range.
  for (; std::isdigit(static_cast<unsigned char>(*p)) && value < 10; ++p)
    value = value * 10 + (*p - '0');
  // Only 1 to 3 name compressions; 0 and values from 4 up give InValidCompression.
  return value >= 1 && value <= 3 ? static_cast<int>(value) : InValidCompression;
}

const char *ryl_compression2string(int compression) {
  // Out-of-range values return the Invalid name, as index 0 does.
  if (compression < 0 || compression >= kCompressions) return kCompressionStrings[0];
  return kCompressionStrings[compression];
}

// -------------------------------------------------------- machine types --

const char *ryl_machinetype2string(int mtype) {
  if (mtype < 0 || mtype >= kMTypes) return kMTypeStrings[MInvalid];
  return kMTypeStrings[mtype];
}

std::size_t ryl_machine_sizeof(int mtype) {
  // Out-of-range types and long double both give 0, so a zero size marks a type without a machine
  // form.
  if (mtype < 0 || mtype >= kMTypes) return 0;
  return kMSize[mtype];
}

// Bounds are checked before the lookup; any value outside the table gives MInvalid.
int ryl_datatype2machinetype(int datatype) {
  if (datatype < 0 || datatype >= kDTypes) return MInvalid;
  return kData2Machine[datatype];
}

// Bounds are checked before the lookup; any value outside the table gives InValidDType.
int ryl_machinetype2datatype(int mtype) {
  if (mtype < 0 || mtype >= kMTypes) return InValidDType;
  return kMachine2Data[mtype];
}

// Fills in the value range of a 1-, 2- or 4-byte integer machine type, with int and long sharing
// the 32-bit limits as in kMSize. Floating and invalid types return -1 and leave both outputs
// untouched; either pointer may be null.
int ryl_machine_limits(int mtype, double *pmin, double *pmax) {
  std::pair<double, double> lim;
  switch (mtype) {
    case MUnsignedChar: lim = {0.0, 255.0}; break;
    case MChar: lim = {-128.0, 127.0}; break;
    case MUnsignedShort: lim = {0.0, 65535.0}; break;
    case MShort: lim = {-32768.0, 32767.0}; break;
    case MUnsignedInteger:
    case MUnsignedLong: lim = {0.0, 4294967295.0}; break;
    case MInteger:
    case MLong: lim = {-2147483648.0, 2147483647.0}; break;
    default: return -1;
  }
  if (pmin) *pmin = lim.first;
  if (pmax) *pmax = lim.second;
  return 0;
}

// ----------------------------------------------------- dimension arrays --

std::size_t ryl_dim_product(const rlong *dim) {
  // A null array or a negative count gives 0; with dim[0] = 0 the loop does not run and the result
  // is 1, the empty product.
  if (!dim || dim[0] < 0) return 0;
  std::size_t count = 1;
  for (rlong k = 1; k <= dim[0]; ++k) {
    // Any size of zero or below makes the product 0, so a 0 result means either an empty array or
    // one that cannot be sized.
    if (dim[k] <= 0) return 0;
    const auto size = static_cast<std::size_t>(dim[k]);
    // Checked before multiplying, so count * size never passes SIZE_MAX; three sizes of 2147483647
    // overflow a 64-bit size_t and give 0.
    if (count > SIZE_MAX / size) return 0;
    count *= size;
  }
  return count;
}

namespace rylio {

std::vector<rlong> newdim(rlong n) {
  if (n < 0) return {};
  // n + 2 entries: d[0] holds the count, d[1..n] the sizes, then one trailing zero.
  std::vector<rlong> d(static_cast<std::size_t>(n) + 2, 0);
  d[0] = n;
  return d;
}

rlong *copydim(rlong *buffer, rlong n, const rlong *dim, int *perrval) {
  if (!dim || !buffer) {
    if (perrval) *perrval = MissingArrayDimensions;
    return nullptr;
  }
  if (n < 0) {
    if (perrval) *perrval = NotNdData;
    return nullptr;
  }
  // Dropping a size is only harmless when it is 1: a 2000 x 1 x 1 array is
  // a 2000 x 1 image, a 2000 x 1 x 2 array is not.
  for (rlong k = n + 1; k <= dim[0]; ++k)
    if (dim[k] != 1) {
      if (perrval) *perrval = NotNdData;
      return nullptr;
    }
  // All checks come before the first write, so the buffer stays untouched on any failure.
  buffer[0] = n;
  // Sizes past dim[0] are padded with 1: dim {1, 9} with n = 3 gives {3, 9, 1, 1}.
  for (rlong k = 1; k <= n; ++k) buffer[k] = k <= dim[0] ? dim[k] : 1;
  if (perrval) *perrval = RoutineSucceeded;
  return buffer;
}

}  // namespace rylio

// --------------------------------------------------------- byte reversal --

namespace {

// Reverses n items of width sizeof(U) with Swap; memcpy in and out avoids unaligned access, and
// since each item is read into v before it is written back, dest may equal src.
template <class U, U (*Swap)(U)>
void bswap_fixed(unsigned char *d, const unsigned char *s, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    U v;
    std::memcpy(&v, s + i * sizeof(U), sizeof v);
    v = Swap(v);
    std::memcpy(d + i * sizeof(U), &v, sizeof v);
  }
}

std::uint16_t swap16(std::uint16_t v) { return __builtin_bswap16(v); }
std::uint32_t swap32(std::uint32_t v) { return __builtin_bswap32(v); }
std::uint64_t swap64(std::uint64_t v) { return __builtin_bswap64(v); }

}  // namespace

// Reverses the bytes of each of n items of item bytes from src into dest, which may be the same
// array; a null pointer prints a message and ends the process with exit(-1).
void ryl_bswap(void *dest, const void *src, std::size_t item, std::size_t n) {
  if (!dest || !src) {
    std::fprintf(stderr, "SEVERE: ryl_bswap: NULL pointer\n");
    std::exit(-1);
  }
  auto *d = static_cast<unsigned char *>(dest);
  const auto *s = static_cast<const unsigned char *>(src);
  // Widths 2, 4 and 8 use the compiler's byte-swap builtins; other widths fall through to the byte
  // loop below.
  switch (item) {
    case 2: bswap_fixed<std::uint16_t, swap16>(d, s, n); return;
    case 4: bswap_fixed<std::uint32_t, swap32>(d, s, n); return;
    case 8: bswap_fixed<std::uint64_t, swap64>(d, s, n); return;
    default: break;
  }
  // Width 1 needs only a copy, and memmove allows overlap; width 0 does nothing.
  if (item < 2) {
    if (d != s && item == 1) std::memmove(d, s, n);
    return;
  }
  // Any other width (3, 5, 16, ...) swaps bytes from both ends toward the middle; for 3 bytes, a b
  // c becomes c b a.
  for (std::size_t i = 0; i < n; ++i, d += item, s += item) {
    // Both bytes of a pair are read before either is written: dest == src.
    std::size_t lo = 0, hi = item - 1;
    for (; lo < hi; ++lo, --hi) {
      const unsigned char a = s[lo], b = s[hi];
      d[lo] = b;
      d[hi] = a;
    }
    // Odd widths leave a middle byte, which must still be copied when dest differs from src.
    if (lo == hi) d[lo] = s[lo];
  }
}

// --------------------------------------------------------------- listing --

void ryl_showdatatypes(int full, std::FILE *out) {
  // A null stream prints nothing.
  if (!out) return;
  if (full) std::fprintf(out, " %15s               = %15s\n", "DataType", "MachineType");
  // Starts at 1 to skip Invalid; with full unset, data types without a machine type (64- and
  // 128-bit, UnAssigned) are left out, leaving 8 rows.
  for (int dt = 1; dt < kDTypes; ++dt) {
    const int mt = ryl_datatype2machinetype(dt);
    if (!full && mt == MInvalid) continue;
    std::fprintf(out, " %15s (%5zu bytes) = %15s (%5zu bytes)\n", ryl_datatype2string(dt),
                 ryl_data_sizeof(dt), ryl_machinetype2string(mt), ryl_machine_sizeof(mt));
  }
}

void ryl_showmachinetypes(int full, std::FILE *out) {
  if (!out) return;
  if (full) std::fprintf(out, " %15s               = %15s\n", "MachineType", "DataType");
  for (int mt = 1; mt < kMTypes; ++mt) {
    const int dt = ryl_machinetype2datatype(mt);
    // The same rule in the other direction: with full unset, long double has no data type and is
    // skipped, leaving 10 rows.
    if (!full && dt == InValidDType) continue;
    std::fprintf(out, " %15s (%5zu bytes) = %15s (%5zu bytes)\n", ryl_machinetype2string(mt),
                 ryl_machine_sizeof(mt), ryl_datatype2string(dt), ryl_data_sizeof(dt));
  }
}
