// The integer widths of this system.
//
// The image format, the expression language and the command framework were
// laid out for a platform whose `long` is 32 bits wide: integer expressions
// wrap around and range-check at 32 bits, and block numbers, dimensions and
// option values are 32-bit quantities. On x86-64 Linux `long` is 64 bits, so
// the code never uses `long` for these values; it uses `rlong` instead.
//
// Process-wide state: none (a type and its formats).
#pragma once

#include <cstdint>

// A 32-bit `long`: the width at which integer expressions wrap around and
// block numbers, dimensions and option values are range-checked, whatever
// width the compiler gives `long`.
using rlong = std::int32_t;
using rulong = std::uint32_t;  // its unsigned counterpart, for bit patterns and hex output

// printf conversions for rlong; they are plain `int` on every target we build.
#define RLONG_FMT "%d"
