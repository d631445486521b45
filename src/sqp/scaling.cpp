// Scaling of the problem by the user's `scale` suffixes: variables
// y = x / Sx and constraints c / Sc, every factor a power of two so that
// scaling and unscaling are exact.
#include <cmath>

#include "sqp/sqp.h"

namespace tess {

namespace {

// 2^e for the nearest integer e to log2(v), ties away from zero; v > 0.
// ldexp builds the power exactly.
double power_of_two(double v) {
  const long e = std::lround(std::log(v) / std::log(2.0));
  return std::ldexp(1.0, static_cast<int>(e));
}

// Takes x and the store into scaled units (to_scaled) or back, by the
// factors that cscale1 describes; the two directions are exact inverses.
// A mode outside 1..3 is refused with ifail = 2 and nothing changes.
void scale_store(int n, int m, RealView a, Span0<const int> la, RealView x, CRealView s,
                 int mode, bool to_scaled, int& ifail) {
  if (mode < 1 || mode > 3) {
    ifail = 2;
    return;
  }
  const int lp = la(0);
  if (variable_scaling(mode)) {
    for (int j = 1; j <= n; ++j) x(j) = to_scaled ? x(j) / s(j) : x(j) * s(j);
    for (int k = la(lp); k < la(lp + 1); ++k)
      a(k) = to_scaled ? a(k) * s(la(k)) : a(k) / s(la(k));
  }
  for (int i = 1; i <= m; ++i) {
    for (int k = la(lp + i); k < la(lp + i + 1); ++k) {
      double v = a(k);
      if (variable_scaling(mode)) v = to_scaled ? v * s(la(k)) : v / s(la(k));
      if (constraint_scaling(mode)) v = to_scaled ? v / s(n + i) : v * s(n + i);
      a(k) = v;
    }
  }
}

}  // namespace

// init_scale: see the contract in sqp.h.  The bound multipliers lam(1..n)
// are taken to scaled units too (multiplied by Sx), so that end_unscale can
// hand back every multiplier in the model's units.
void init_scale(int n, int m, RealView s, RealView scale_copy, RealView x, RealView bl,
                RealView bu, RealView lam, RealView a, Span0<const int> la) {
  const int mode = scalec.scale_mode;
  if (mode <= 0) {
    scalec.scale_mode = 0;
    scalec.off = 0;
    for (int j = 1; j <= n; ++j) s(j) = 1.0;
    return;
  }
  scalec.off = n + m;
  if (variable_scaling(mode)) {
    for (int j = 1; j <= n; ++j) {
      s(j) = power_of_two(s(j));
      scale_copy(j) = s(j);
      bl(j) /= s(j);
      bu(j) /= s(j);
      lam(j) *= s(j);
    }
  }
  if (constraint_scaling(mode)) {
    for (int i = n + 1; i <= n + m; ++i) {
      s(i) = power_of_two(s(i));
      scale_copy(i) = s(i);
      lam(i) *= s(i);
      bl(i) /= s(i);
      bu(i) /= s(i);
    }
  }
  int ifail = 0;
  cscale1(n, m, a, la, x, s, mode, ifail);
}

// end_unscale: the inverse of init_scale.
void end_unscale(int n, int m, RealView x, RealView c, RealView bl, RealView bu,
                 RealView lam, CRealView s, RealView a, Span0<const int> la) {
  const int mode = scalec.scale_mode;
  if (variable_scaling(mode)) {
    for (int j = 1; j <= n; ++j) {
      bl(j) *= s(j);
      bu(j) *= s(j);
      lam(j) /= s(j);
    }
  }
  if (constraint_scaling(mode)) {
    for (int i = 1; i <= m; ++i) {
      c(i) *= s(n + i);
      bl(n + i) *= s(n + i);
      bu(n + i) *= s(n + i);
      lam(n + i) /= s(n + i);
    }
  }
  if (mode > 0) {
    int ifail = 0;
    cunscale1(n, m, a, la, x, s, mode, ifail);
  }
}

// cscale1: x and the store a/la into scaled units (contract in sqp.h).
void cscale1(int n, int m, RealView a, Span0<const int> la, RealView x, CRealView s,
             int scale_mode, int& ifail) {
  scale_store(n, m, a, la, x, s, scale_mode, true, ifail);
}

// cunscale1: x and the store a/la back to the model's units.
void cunscale1(int n, int m, RealView a, Span0<const int> la, RealView x, CRealView s,
               int scale_mode, int& ifail) {
  scale_store(n, m, a, la, x, s, scale_mode, false, ifail);
}

}  // namespace tess
