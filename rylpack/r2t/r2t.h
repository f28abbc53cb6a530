// r2t: a detector position given by the point of normal incidence or by the
// direct beam, and the change between the two.
//
// A detector plane at perpendicular distance `dis` from the sample meets the
// perpendicular at the point of normal incidence (cen1, cen2) and the direct
// beam at (bcen1, bcen2), after the beam has travelled the beam distance
// `bdis`. Positions are in pixels, distances and pixel sizes (pix1, pix2) in
// one length unit. R is the detector orientation (a rotation matrix of the
// rot3d or tilt3d modules, indexed R[row][column]); the identity means normal
// incidence, where both descriptions coincide.
//
// Every conversion writes its result through the first pointer and returns
// 0; 1 when a divisor (a pixel size, or a sub-determinant of R that vanishes
// when the beam runs parallel to the detector) is below r2t_eps in magnitude
// or not a number, the result then untouched; -1 with
// "ERROR: <routine>: NULL pointer" on stderr when the result or R is null.
//
// Process-wide state: none. Every routine may be called from several
// threads at once.
#pragma once

// Smallest magnitude of a divisor.
constexpr double r2t_eps = 1e-12;

// "r2t : V1.02 Tessmor 2014-07-06".
const char *r2t_version();

// Beam centre along axis 1 (pixels) from the normal-incidence centre cen1
// and the distance dis.
int r2t_bcen1(double *bcen1, double pix1, double cen1, double dis, const double R[3][3]);
// Beam centre along axis 2 (pixels) from cen2 and dis.
int r2t_bcen2(double *bcen2, double pix2, double cen2, double dis, const double R[3][3]);
// Beam distance from the distance dis.
int r2t_bdis(double *bdis, double dis, const double R[3][3]);

// Normal-incidence centre along axis 1 (pixels) from the beam centre bcen1
// and the beam distance bdis.
int r2t_cen1(double *cen1, double pix1, double bcen1, double bdis, const double R[3][3]);
// Normal-incidence centre along axis 2 (pixels) from bcen2 and bdis.
int r2t_cen2(double *cen2, double pix2, double bcen2, double bdis, const double R[3][3]);
// Distance from the beam distance bdis.
int r2t_dis(double *dis, double bdis, const double R[3][3]);
