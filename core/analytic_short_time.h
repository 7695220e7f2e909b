#pragma once

// The plate at early times: each face heats it as if it were the face of a
// semi-infinite solid, and the two faces' effects add. In the plate's own
// scale (Fo = a time / H^2, depth eta = distance from the face / H, B the
// face's Biot number alfa H / Lyambda) a solid at Tn whose face meets fluid Tf
// through alfa has
//
//   T - Tn = (Tf - Tn) f,  f = erfc(z) - exp(B eta + B^2 Fo) erfc(z + B sqrt Fo),
//   z = eta / (2 sqrt Fo),
//
// and an insulated face (B = 0) gives f = 0. The plate's temperature is then
// Tn + (Tf1 - Tn) f(xi, B1) + (Tf2 - Tn) f(1 - xi, B2) plus what neither
// semi-infinite solid knows: the other face, and the reflections between
// the two. ShortTimeBound bounds that.

// f(eta, B, Fo) for eta >= 0, B >= 0 and Fo > 0, to a few units in the last
// place of long double relative to 1; 0 where z >= kShortTimeReach (f is
// then below erfc(kShortTimeReach) < 7.5e-15). exp(B eta + B^2 Fo), which
// can lie far beyond the long double range, is never formed: where it would
// be large the product is exp(-z^2) erfcx(z + B sqrt Fo).
long double ShortTimeRise(long double eta, long double B, long double fourier);

// Beyond this many diffusion lengths 2 sqrt(Fo) from a face its rise is taken as 0.
inline constexpr long double kShortTimeReach = 5.5L;

// A bound on |T_plate - T_short| everywhere on the plate at Fo, as a
// fraction of the range max(|Tn - Tf1|, |Tn - Tf2|, |Tf1 - Tf2|), where
// d1 = Tf1 - Tn and d2 = Tf2 - Tn; +infinity for Fo >= 1/2, where the short
// form is never used. Includes what the cut at kShortTimeReach leaves out.
//
// Why it holds: e = T_plate - T_short solves the heat equation with e = 0 at
// Fo = 0 and, at face 1, -e' + B1 e = g1, where g1 = -(T2' + B1 T2) is what
// the face-2 solid T2 puts there (T2' its derivative along its own depth, at
// depth 1); alike at face 2. T2 at depth 1 is at most |d2| erfc(z) and
// |T2'| = |d2| B2 exp(-z^2) erfcx(z + B2 sqrt Fo), z = 1 / (2 sqrt Fo); with
// erfcx(y) <= min(1, 1 / (sqrt(pi) y)) and erfc(z) <= exp(-z^2) min(1, 1 /
// (sqrt(pi) z)),
//   |g1| <= G1 = |d2| q (min(B2, B2 r, 1 / sqrt(pi Fo)) + B1 min(1, r)),
//   q = exp(-1 / (4 Fo)), r = 2 sqrt(Fo / pi),
// which grows with Fo below 1/2, so its value at Fo bounds every earlier one.
// The part of e that g1 drives is at most G1 / B1 (the maximum principle:
// G1 / B1 -+ e has non-negative data) and at most G1 times the integral over
// [0, Fo] of the Green's function of the plate with both faces insulated
// (a face that loses heat only lowers it), which by the images is below
// (1 / sqrt(pi s)) C, C = 1 + 2 q / (1 - exp(-2 / Fo)), so at most G1 r C.
// The bound is the sum of the two faces' parts.
long double ShortTimeBound(long double B1, long double B2, long double d1, long double d2,
                           long double range, long double fourier);
