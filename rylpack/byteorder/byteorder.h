// byteorder: the byte orders an array in a file is stored in, and the one of
// this machine.
//
// Both the data-file library (rylio) and the BSL reader (bslio), which rylio
// reads BSL files through, label arrays with the machine's byte order; it
// lives below both so that neither needs the other for it. rylio's door
// includes this header: its users keep RylByteOrder and ryl_byteorder.
//
// No state: safe to call from any thread.
#pragma once

#include <bit>

// Byte orders of an array in a file ("ByteOrder").
enum RylByteOrder : int {
  InValidBOrder = 0,
  LowByteFirst = 1,
  HighByteFirst = 2,
  FixedByteOrder = 3,
  EndBOrder = 4
};

// The byte order of this machine: LowByteFirst on little-endian processors,
// HighByteFirst otherwise.
constexpr int byteorder_machine() {
  return std::endian::native == std::endian::little ? LowByteFirst : HighByteFirst;
}
