// Pricing: which active constraint to free, and the orientation of the
// multipliers and denominators that pricing and the ratio test compare.
#include <cmath>
#include <cstdlib>

#include "common/records.h"
#include "qp/qp.h"

namespace tess {

// rmin := min(0, r(i)/e(i)) over positions j1..j2, q := first position
// attaining it; q is left alone when no ratio is negative.  Of equal ratios
// the first position wins.  A zero weight is reported and the division made
// anyway, so a negative multiplier with e(i) = 0 gives -inf and is chosen.
void optest(int j1, int j2, CRealView r, CRealView e, CIntView ls, double& rmin, int& q) {
  rmin = 0.0;
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    if (e(i) == 0.0) list(6, "e(i).eq.0.D0");
    // A ratio of two non-negative numbers is never below rmin <= 0; the
    // division is made only for the others.
    if (r(i) >= 0.0 && e(i) >= 0.0) continue;
    const double c = r(i) / e(i);
    if (c < rmin) {
      rmin = c;
      q = j;
    }
  }
}

// r(i) := +-w(i) for the active positions j1..j2, the sign chosen by whether
// the reference bound of position j agrees with sense (1: lower bound);
// multipliers not larger than e(i)*gtol in modulus become exactly 0.
void signst(int j1, int j2, int sense, RealView r, CRealView w, CRealView e, CIntView ls,
            double gtol) {
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    if (e(i) * gtol >= std::fabs(w(i))) {
      r(i) = 0.0;
    } else {
      const int lower = ls(j) >= 0 ? 1 : 0;
      r(i) = lower == sense ? w(i) : -w(i);
    }
  }
}

// With a_p = (a_q - sum of d(i) a_i over the other members)/d(p), the
// combination g = sum pi(i) a_i takes a_q with pi(p)/d(p) in place of a_p.
void exchange_multipliers(int j1, int j2, int p, int q, RealView pi, CRealView d, CIntView ls) {
  const double pq = pi(p) / d(p);
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    if (i != p) pi(i) -= d(i) * pq;
  }
  pi(q) = pq;
}

// Orients the nonzero denominators at positions j1..j2: kept when the
// reference bound of position j (1: lower) equals sense, negated otherwise;
// a denominator within tol of zero becomes exactly zero so that it can never
// block.
void signs(int j1, int j2, int sense, RealView w, CIntView ls, double tol) {
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    if (w(i) == 0.0) continue;
    if (std::fabs(w(i)) <= tol) {
      w(i) = 0.0;
    } else {
      const int lower = ls(j) >= 0 ? 1 : 0;
      if (lower != sense) w(i) = -w(i);
    }
  }
}

}  // namespace tess
