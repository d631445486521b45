// The ratio test and the step it leads to: how far to move, which inactive
// constraint blocks, and how x, the residuals and the freed constraint change.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

// Ratio test over the inactive positions j1..j2 (r residuals, w rates at
// which they fall).  amax and q enter as the caller's step limit and its
// position; amax leaves as the blocking ratio taken.  A violated constraint
// moving towards feasibility (w < 0, r < 0) becomes a breakpoint; when the
// first breakpoint lies within amax, phase 1 may step to the largest
// breakpoint not beyond amax (alpha, q := that breakpoint, qm /= 0).
// Otherwise alpha := amax, qm := 0 and q is the blocking position.
//
// The blocking constraint becomes a basis member with the pivot |w(i)|, and
// at a degenerate vertex many constraints block at (nearly) the same ratio:
// taking a tiny pivot among them makes the basis ill-conditioned.  So the
// step is bounded by the ratios of residuals relaxed by tol (a residual
// that falls to -tol is rounded to 0 by update; tol = 0 pools only exactly
// equal ratios), and of the constraints blocking within that bound the
// largest pivot is taken, the first of equal pivots.  Of equal breakpoints
// the largest pivot is taken too.  When nothing blocks before the caller's
// limit, the caller's position stays.
void ratio(int j1, int j2, CRealView r, CRealView w, CRealView bl, CRealView bu, CIntView ls,
           double& amax, double& alpha, int& q, int& qm, double tol) {
  // The ratio at which constraint i blocks, its residual relaxed by d;
  // false when it does not block (a violated constraint moving away).
  const auto blocks = [&](int i, double d, double& c) {
    if (w(i) > 0.0) {
      if (r(i) < 0.0) return false;
      c = (r(i) + d) / w(i);
    } else {
      c = (r(i) + bl(i) - bu(i) - d) / w(i);
    }
    return true;
  };
  double brk = 1e37, wbrk = 0.0, bound = amax, cmin = amax, c = 0.0;
  qm = 0;
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    if (w(i) == 0.0) continue;
    if (w(i) < 0.0 && r(i) < 0.0) {
      const double cs = r(i) / w(i);
      if (cs < brk || (cs == brk && -w(i) > wbrk)) {
        brk = cs;
        wbrk = -w(i);
        qm = j;
      }
    }
    if (!blocks(i, 0.0, c)) continue;
    if (c < cmin) cmin = c;
    blocks(i, tol, c);
    if (c < bound) bound = c;
  }
  if (cmin < amax) {
    double wq = 0.0;
    for (int j = j1; j <= j2; ++j) {
      const int i = std::abs(ls(j));
      if (w(i) == 0.0 || std::fabs(w(i)) <= wq || !blocks(i, 0.0, c) || c > bound) continue;
      wq = std::fabs(w(i));
      amax = c;
      q = j;
    }
  }
  if (qm == 0 || amax < brk) {
    qm = 0;
    alpha = amax;
    return;
  }
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    if (w(i) < 0.0 && r(i) < 0.0) {
      const double cs = r(i) / w(i);
      if (cs <= amax && (cs > brk || (cs == brk && -w(i) > wbrk))) {  // the largest breakpoint
        brk = cs;
        wbrk = -w(i);
        qm = j;
      }
    }
  }
  alpha = brk;
  q = qm;
}

// Step of length alpha over the inactive positions j1..j2.  Each residual
// falls by alpha*w(i) (inactive variables move with it); a constraint whose
// residual grows past the middle of its range is re-referred to the other
// bound (w(i), ls(j) negated); residuals within tol become 0; a violated
// constraint that becomes satisfied leaves the phase-1 gradient g.  On exit
// ninf and sinf count and sum the violations that remain.
void update(int n, int j1, int j2, CRealView a, Span0<const int> la, RealView g, RealView r,
            RealView w, RealView x, CRealView bl, CRealView bu, IntView ls, double alpha,
            int& ninf, double& sinf, double tol) {
  ninf = 0;
  sinf = 0.0;
  for (int j = j1; j <= j2; ++j) {
    const int i = std::abs(ls(j));
    const double d = alpha * w(i);
    if (d == 0.0) {
      if (r(i) < 0.0) {
        ++ninf;
        sinf -= r(i);
      }
      continue;
    }
    if (i <= n) x(i) = ls(j) > 0 ? x(i) - d : x(i) + d;
    double rn = r(i) - d;
    const double sg = ls(j) >= 0 ? 1.0 : -1.0;
    if (d < 0.0) {
      const double t = (bu(i) - bl(i)) - rn;
      if (rn > t) {
        rn = std::max(t, 0.0);
        w(i) = -w(i);
        ls(j) = -ls(j);
      }
    }
    if (std::fabs(rn) <= tol) rn = 0.0;
    if (r(i) < 0.0) {
      if (rn < 0.0) {
        ++ninf;
        sinf -= rn;
      } else if (i <= n) {
        g(i) += sg;
      } else {
        saipy(sg, a, la, i - n, g, n);
      }
    }
    r(i) = rn;
  }
}

// New residual rp of the freed constraint p after a step alpha away from
// the bound given by lsp.  A pseudo-bound that was violated leaves the
// pseudo-bound count npb and sum ff, and when it becomes satisfied it is put
// onto that bound and removed from the phase-1 gradient gp; a satisfied
// pseudo-bound is referred to its nearer bound.  An ordinary constraint that
// crossed more than its range is referred to its other bound.
void setrp(bool pseudo, bool isvar, double alpha, double& xp, double blp, double bup,
           double& gp, double& rp, int& lsp, int& npb, double& ff, double tol) {
  const double d = lsp >= 0 ? std::fabs(alpha) : -std::fabs(alpha);
  if (pseudo) {
    if (xp < blp) {
      ff -= blp - xp;
      xp += d;
      lsp = std::abs(lsp);
      rp = xp - blp;
      --npb;
      if (ff <= tol) ff = 0.0;
      if (rp >= -tol) {
        xp = blp;
        gp += 1.0;
      }
    } else if (xp > bup) {
      ff -= xp - bup;
      xp += d;
      lsp = -std::abs(lsp);
      rp = bup - xp;
      --npb;
      if (ff <= tol) ff = 0.0;
      if (rp >= -tol) {
        xp = bup;
        gp -= 1.0;
      }
    } else {
      xp += d;
      if (bup - xp >= xp - blp) {
        rp = std::max(xp - blp, 0.0);
        lsp = std::abs(lsp);
      } else {
        rp = std::max(bup - xp, 0.0);
        lsp = -std::abs(lsp);
      }
    }
  } else {
    if (isvar) xp += d;
    const double t = std::max(bup - blp - alpha, 0.0);
    if (alpha <= t) {
      rp = alpha;
    } else {
      rp = t;
      lsp = -lsp;
    }
  }
  if (std::fabs(rp) <= tol) rp = 0.0;
}

}  // namespace tess
