// What the reference and range sources of ViloRoutine share: the module's
// name for the error record and the choice of a coordinate's arrays, where
// an undefined coordinate is a programming error.
#pragma once

namespace vilo_routine_detail {

inline constexpr const char *kModule = "ViloRoutine";

// Off and Ps of coordinate 1 or 2. Any other coordinate prints "ERROR:
// Undefined <which> coordinate <n> in <routine>" on standard error and ends
// the process with exit code -1.
void coordinate_arrays(int coordinate, const char *which, const char *routine,
                       const float *Off_1, const float *Ps_1, const float *Off_2,
                       const float *Ps_2, const float *&Off, const float *&Ps);

// Ends the process, as for an undefined coordinate, unless coordinate is 1
// or 2.
void check_coordinate(int coordinate, const char *which, const char *routine);

}  // namespace vilo_routine_detail
