// rylio internal: dimension arrays.
//
// The type tables, element conversion and byte reversal are public and
// declared in rylio.h; this header holds the dimension-array helpers that
// the pieces of the data-file library share.
#pragma once

#include <vector>

#include "rylpack/longint/longint.h"
#include "rylpack/rylio/rylio.h"

namespace rylio {

// A dimension array for n sizes: d[0] = n, d[1..n] = 0 and a final 0
// (n + 2 entries). An empty vector for n < 0.
std::vector<rlong> newdim(rlong n);
// Copies dim into buffer, which has room for n sizes (n + 1 entries):
// buffer[0] = n, the common sizes copied, further sizes 1. Sizes of dim
// beyond n must be 1. Returns buffer, or nullptr with *perrval = NotNdData
// (n < 0 or a dropped size other than 1) or MissingArrayDimensions (a null
// array); the buffer is untouched on failure.
rlong *copydim(rlong *buffer, rlong n, const rlong *dim, int *perrval);

}  // namespace rylio
