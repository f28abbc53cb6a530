// tilt3d: detector orientation as a tilt about an axis in the detector plane
// followed by a rotation in that plane.
//
// An orientation is a 3x3 rotation matrix R, indexed R[row][column], or the
// angles (tilt1, tilt2, tilt3) in radians: tilt1 is the direction of the
// tilt axis, tilt2 the tilt about it, tilt3 the rotation in the plane. With
// a = tilt1 + pi/2, b = a + tilt3, ca, sa, cb, sb their cosines and sines,
// c2 = cos(tilt2), s2 = sin(tilt2):
//
//   R = | ca*cb + sa*c2*sb  ca*sb - sa*c2*cb  -sa*s2 |
//       | sa*cb - ca*c2*sb  sa*sb + ca*c2*cb   ca*s2 |
//       | s2*sb             -s2*cb             c2    |
//
// Zero angles give the identity. Angles recovered from a matrix follow fixed
// conventions, so that one matrix always gives the same three numbers:
// tilt1 and tilt3 lie in (-pi, pi] (an angle within tilt3d_eps of -pi is
// reported as pi) and tilt2 in [0, pi]: a negative tilt comes back as the
// positive tilt about the opposite axis direction (tilt1 - pi). An untilted
// matrix gives tilt1 = -pi/2, tilt2 = 0 and the whole in-plane rotation in
// tilt3; a half-turn tilt gives tilt2 = pi, tilt3 = 0 and the in-plane
// rotation in tilt1.
//
// Routines returning int report 0 on success and -1 for a null pointer,
// with "ERROR: <routine>: NULL pointer" on stderr.
//
// Process-wide state: none. Every routine may be called from several
// threads at once.
#pragma once

// Tolerance of the tilt routines (determinant, row norms, untilted and
// half-turn matrices, closeness to -pi).
constexpr double tilt3d_eps = 1e-8;
constexpr double tilt3d_pi = 3.141592653589793;

// "tilt3d : Tessmor V1.12 2015-12-08".
const char *tilt3d_version();

// R from the angles tilt[0..2] (radians). Returns 0, or -1 for a null pointer.
int tilt3d_matrix(const double tilt[3], double R[3][3]);

// The inverse (the transpose) of the matrix of tilt3d_matrix. Returns 0, or
// -1 for a null pointer.
int tilt3d_inverse_matrix(const double tilt[3], double R[3][3]);

// The angles of R into tilt[0..2] with the conventions above. R is first
// divided in place by the cube root of its determinant, so that a uniformly
// scaled rotation is accepted. Returns 0 on success; -1 for a null pointer;
// -1 with "ERROR: tilt3d_angles: Det(R) = %lg is not positive" when det R is
// below tilt3d_eps or not a number (tilt and R untouched); -1 with
// "ERROR: tilt3d_angles: R is not a rotation matrix" when the scaled R fails
// tilt3d_isnottilt (tilt is then (-pi/2, 0, 0), R stays scaled).
int tilt3d_angles(double tilt[3], double R[3][3]);

// det A; 0 for a null pointer.
double tilt3d_determinante(const double A[3][3]);

// Multiplies every element of A by scale; A is left alone when scale is
// exactly 1. Returns 0, or -1 for a null pointer.
int tilt3d_mat_scale(double A[3][3], double scale);

// Transposes A in place. Returns 0, or -1 for a null pointer.
int tilt3d_mat_transpose(double A[3][3]);

// 0 when R is a rotation: |det R - 1| <= tilt3d_eps and every row has
// |sum of squares - 1| <= tilt3d_eps. 1 otherwise, also when an element is
// not a number. -1 (with "ERROR:  tilt3d_isnottilt: NULL pointer") for a
// null pointer, so that a caller asking "is it not a rotation?" hears yes.
int tilt3d_isnottilt(const double R[3][3]);
