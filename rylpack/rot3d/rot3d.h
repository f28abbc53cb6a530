// rot3d: detector orientation as three successive rotations.
//
// An orientation is a 3x3 rotation matrix R, indexed R[row][column], or the
// angles (rot1, rot2, rot3) in radians of the rotations about axes 1, 2 and
// 3 that build it:
//
//   R = | c2*c3             c2*s3             -s2   |
//       | s1*s2*c3 - c1*s3  c1*c3 + s1*s2*s3  s1*c2 |
//       | c1*s2*c3 + s1*s3  c1*s2*s3 - s1*c3  c1*c2 |
//
// with ck = cos(rotk), sk = sin(rotk). Angles recovered from a matrix follow
// fixed conventions, so that one matrix always gives the same three numbers:
// rot1 and rot3 lie in (-pi, pi] (an angle within rot3d_eps of -pi is
// reported as pi), rot2 in [-pi/2, pi/2]. When rot2 is a quarter turn
// (gimbal lock) only rot1 -/+ rot3 is defined; it is put into rot1 and rot3
// is 0.
//
// Routines returning int report 0 on success and -1 for a null pointer,
// with "ERROR: <routine>: NULL pointer" on stderr.
//
// Process-wide state: none. Every routine may be called from several
// threads at once.
#pragma once

// Tolerance of the rotation routines (determinant, row norms, gimbal lock,
// closeness to -pi).
constexpr double rot3d_eps = 1e-10;
constexpr double rot3d_pi = 3.141592653589793;

// "rot3d : V1.02 Tessmor 2012-06-04".
const char *rot3d_version();

// R from the angles rot[0..2] (radians). Returns 0, or -1 for a null pointer.
int rot3d_matrix(const double rot[3], double R[3][3]);

// The inverse (the transpose) of the matrix of rot3d_matrix. Returns 0, or -1
// for a null pointer.
int rot3d_inverse_matrix(const double rot[3], double R[3][3]);

// The angles of R into rot[0..2] with the conventions above. R is first
// divided in place by the cube root of its determinant, so that a uniformly
// scaled rotation is accepted. Returns 0 on success; -1 for a null pointer;
// -1 with "ERROR: rot3d_angles: Det(R) = %lg is not positive" when det R is
// below rot3d_eps or not a number (rot and R untouched); -1 with
// "ERROR: rot3d_angles: R is not a rotation matrix" when the scaled R fails
// rot3d_isnotrot (rot is then (0, 0, 0), R stays scaled).
int rot3d_angles(double rot[3], double R[3][3]);

// det A; 0 for a null pointer.
double rot3d_determinante(const double A[3][3]);

// Multiplies every element of A by scale; A is left alone when scale is
// exactly 1. Returns 0, or -1 for a null pointer.
int rot3d_mat_scale(double A[3][3], double scale);

// Transposes A in place. Returns 0, or -1 for a null pointer.
int rot3d_mat_transpose(double A[3][3]);

// 0 when R is a rotation: |det R - 1| <= rot3d_eps and every row has
// |sum of squares - 1| <= rot3d_eps. 1 otherwise, also when an element is
// not a number. -1 (with "ERROR:  rot3d_isnotrot: NULL pointer") for a null
// pointer, so that a caller asking "is it not a rotation?" hears yes.
int rot3d_isnotrot(const double R[3][3]);
