// Column exchanges in the basis: the steepest-edge update, the factor update
// of L*B = U by a sweep of the rows between the changed positions and the
// end of their blocks, and refactorization after mxmc updates.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/records.h"
#include "sparse/sparse.h"

namespace tess {
namespace {

void swap_rows(int i, int j, IntView lr, IntView li) {
  iexch(lr(i), lr(j));
  li(lr(i)) = i;
  li(lr(j)) = j;
}

[[noreturn]] void update_malfunction(int p, int q) {
  factor_stop("malfunction in update_L:  p,q =", p, q);
}

// Inputs of the factor update that the sweeps share.
struct Sweep {
  int n;
  CRealView a;
  LaView la;
  IntView lr, lc, li;
  RealView du;
  ProfileFile pf;
  // U entry in column col (constraint number) of the row combination held
  // in the profile of row r (ending at position last) plus c times the row
  // of variable i itself.
  double uentry(int r, int i, double c, int col, int last) const {
    if (pf.plen(r) == 0) return c * aij(i, col - n, a, la);
    return aiscpri2(n, a, la, i, col - n, profile_of(pf, r), c, last, pf.plen(r), li);
  }
};

double negligible(double v) { return std::fabs(v) <= epsc.tol ? 0.0 : v; }

// One elimination between the row r, which moves past the pivot row piv,
// and piv: r's profile gains coef times piv's; with a coupling s != 0 piv's
// profile gains -s/dnew times r's and takes that multiplier as its new last
// entry; without one a non-empty profile of piv grows by a zero entry, so it
// still ends at its row's new position.
void eliminate(const ProfileFile& pf, int r, double coef, int piv, double s, double dnew,
               int& ifail) {
  add_profile(pf, r, coef, piv, true, ifail);
  if (ifail != 0) return;
  if (s != 0.0) {
    const double sp = -s / dnew;
    add_profile(pf, piv, sp, r, true, ifail);
    if (ifail == 0) append_entry(pf, piv, sp, ifail);
  } else if (pf.plen(piv) > 0) {
    append_entry(pf, piv, 0.0, ifail);
  }
}

// The bound of variable q enters: its row leaves the general block.  The
// row's L combination (the spike) is swept through the rows after it in its
// block, each of which loses its coupling to the row of q by elimination or
// by exchanging roles with the spike.  zp is updated to stay the row of
// inv(B) of the leaving member on the remaining blocks.  On exit the column
// left without a row, at block end jl, is returned in cin.
void remove_row(const Sweep& w, int p, int q, RealView zp, IntView lblk, int& jl, int& cin,
                int& ifail) {
  const IntView lr = w.lr, lc = w.lc, li = w.li, plen = w.pf.plen, poff = w.pf.poff;
  const RealView du = w.du, prof = w.pf.prof;
  int& nunit = factorc.nunit;
  const int iq = li(q);
  if (iq <= nunit) update_malfunction(p, q);
  jl = lblk(iq);
  double sigma = 1.0, delta = du(iq);
  const double zeta = zp(iq);
  for (int i = iq - 1; i > nunit; --i) {
    lr(i + 1) = lr(i);
    du(i + 1) = du(i);
    zp(i + 1) = zp(i);
    lblk(i + 1) = lblk(i) == jl ? jl : lblk(i) + 1;
  }
  ++nunit;
  lr(nunit) = q;
  for (int i = nunit; i <= iq; ++i) li(lr(i)) = i;
  for (int k = iq + 1; k <= jl; ++k) {
    const int rho = lr(k);
    const double s = negligible(w.uentry(q, q, sigma, lc(k), k - 1));
    double lam = 0.0;
    const int lp = plen(rho);
    if (lp > 0 && iq >= k - lp) {
      const int t = iq - (k - lp) + 1;
      lam = negligible(prof(poff(rho) + t));
      remove_entry(w.pf, rho, t);
    }
    const double mu = -lam / sigma, dk = du(k);
    double dnew = dk + mu * s;
    double cmp = std::fabs(mu) * std::max(std::fabs(delta), std::fabs(dk));
    if (plen(rho) < plen(q)) {
      cmp *= 10.0;
    } else if (s == 0.0 && plen(rho) > plen(q)) {
      cmp *= 0.1;
    }
    if (mu == 0.0 || cmp < std::fabs(dnew)) {
      if (dnew == 0.0) dnew = epsc.eps;
      eliminate(w.pf, rho, mu, q, s, dnew, ifail);
      if (ifail != 0) return;
      du(k) = dnew;
      delta = delta * dk / dnew;
      iexch(lc(k - 1), lc(k));
    } else {
      for (int t = 1; t <= plen(q); ++t) prof(poff(q) + t) *= mu;
      add_profile(w.pf, q, 1.0, rho, true, ifail);
      if (ifail != 0) return;
      swap_slots(w.pf, q, rho);
      append_entry(w.pf, q, 1.0, ifail);
      if (ifail != 0) return;
      du(k) = delta * mu;
      delta = dk;
      sigma = lam;
    }
  }
  const int ls = plen(q);
  for (int t = 1; t <= ls; ++t) zp(jl - ls + t) += (-zeta / sigma) * prof(poff(q) + t);
  if (ls > 0) release_slot(w.pf, q);
  cin = lc(jl);
  for (int i = jl - 1; i >= nunit; --i) lc(i + 1) = lc(i);
  for (int i = nunit + 1; i <= jl; ++i) li(lc(i)) = i;
}

// After the row nu, standing at position k-1, has stayed there while g rows
// moved up past it from k-1-g, the rows at k+1..jl still hold the profiles
// of the old order; move their entries to the new one.
void realign(const Sweep& w, int k, int g, int jl, int& ifail) {
  const IntView lr = w.lr, plen = w.pf.plen, poff = w.pf.poff;
  const RealView prof = w.pf.prof;
  for (int i = k + 1; i <= jl; ++i) {
    const int r = lr(i), len = plen(r);
    if (len == 0) continue;
    const int pst = i - len;
    if (pst > k - 1) continue;
    if (pst <= k - 1 - g) {
      const int t0 = (k - 1 - g) - pst + 1, off = poff(r);
      const double v = prof(off + t0);
      for (int t = t0; t < t0 + g; ++t) prof(off + t) = prof(off + t + 1);
      prof(off + t0 + g) = v;
      if (t0 == 1 && std::fabs(prof(off + 1)) <= epsc.tol) remove_entry(w.pf, r, 1);
    } else {
      grow_front(w.pf, r, 1, ifail);
      if (ifail != 0) return;
      const int off = poff(r), before = k - pst;
      for (int t = 1; t <= before; ++t) prof(off + t) = prof(off + t + 1);
      prof(off + before + 1) = 0.0;
    }
  }
}

// The leaving column's place is taken by sweeping the row nu (at position
// start) down to jl: at each step the next column moves up one place and
// the next row either moves up past nu (elimination) or takes over as nu
// while nu keeps the column that moved up (interchange).  cin then takes
// position jl.
void sweep_down(const Sweep& w, int start, int jl, int cin, int& ifail) {
  const IntView lr = w.lr, lc = w.lc, li = w.li, plen = w.pf.plen, poff = w.pf.poff;
  const RealView du = w.du, prof = w.pf.prof;
  int nu = lr(start), g = 0;
  for (int k = start + 1; k <= jl; ++k) {
    lc(k - 1) = lc(k);
    li(lc(k - 1)) = k - 1;
    const int rho = lr(k);
    const double s = negligible(w.uentry(nu, nu, 1.0, lc(k - 1), k - 2));
    double lam = 0.0;
    const int lp = plen(rho);
    if (lp > 0 && k - 1 - g >= k - lp) {
      const int t = (k - 1 - g) - (k - lp) + 1;
      lam = negligible(prof(poff(rho) + t));
      remove_entry(w.pf, rho, t);
    }
    // Most steps of a long sweep meet neither a coupling nor a multiplier:
    // rho moves up past nu unchanged and nu's profile grows by a zero.
    if (s == 0.0 && lam == 0.0) {
      if (plen(nu) > 0) append_entry(w.pf, nu, 0.0, ifail);
      if (ifail != 0) return;
      du(k - 1) = du(k);
      swap_rows(k - 1, k, lr, li);
      ++g;
      continue;
    }
    const double dk = du(k), dnew = dk - lam * s;
    double cmp = std::fabs(s) * std::max(std::fabs(lam), 1.0);
    if (plen(rho) > plen(nu)) {
      cmp *= 10.0;
    } else if (lam == 0.0 && plen(rho) < plen(nu)) {
      cmp *= 0.1;
    }
    if (s == 0.0 || cmp < std::fabs(dnew)) {
      eliminate(w.pf, rho, -lam, nu, s, dnew, ifail);
      if (ifail != 0) return;
      du(k - 1) = dnew;
      swap_rows(k - 1, k, lr, li);
      ++g;
    } else {
      const double mu = -dk / s, lamp = negligible(lam + mu);
      add_profile(w.pf, rho, mu, nu, true, ifail);
      if (ifail != 0) return;
      if (plen(rho) > 0 || lamp != 0.0) append_entry(w.pf, rho, lamp, ifail);
      if (ifail != 0) return;
      du(k - 1) = s;
      if (g > 0) realign(w, k, g, jl, ifail);
      if (ifail != 0) return;
      g = 0;
      nu = rho;
    }
  }
  lc(jl) = cin;
  li(cin) = jl;
  du(jl) = w.uentry(nu, nu, 1.0, cin, jl - 1);
}

}  // namespace

void update_l(int p, int q, int n, int /*nm*/, CRealView a, LaView la, IntView lr, IntView lc,
              IntView li, IntView lblk, IntView plen, IntView poff, IntView rprev,
              IntView rnext, RealView prof, int mxprof, RealView du, RealView zp, int& ifail) {
  ifail = 0;
  ++refactorc.mc;
  const Sweep w{n, a, la, lr, lc, li, du, ProfileFile{plen, poff, rprev, rnext, prof, mxprof}};
  int& nunit = factorc.nunit;
  int jl = nunit, cin = q;
  if (q > n) {
    for (int e = col_first(la, q - n); e < col_end(la, q - n); ++e) {
      const int pos = li(la(e));
      if (pos > nunit) jl = std::max(jl, lblk(pos));
    }
  } else {
    remove_row(w, p, q, zp, lblk, jl, cin, ifail);
    if (ifail != 0) return;
  }
  int start;
  const int ip = li(p);
  if (p > n) {
    li(p) = 0;
    if (p == cin) {
      set_blocks(jl, nunit, lr, plen, lblk);
      factorc.m1 = n - nunit;
      return;
    }
    if (ip <= nunit) update_malfunction(p, q);
    // A vanishing pivot element can leave p's block beyond jl; the sweep
    // must then run to the end of that block.
    jl = std::max(jl, lblk(ip));
    start = ip;
  } else {
    if (ip > nunit || plen(p) > 0) update_malfunction(p, q);
    lr(ip) = lr(nunit);
    li(lr(ip)) = ip;
    int jz = jl;
    for (int b = nunit + 1; b <= jl && jz == jl; b = lblk(b) + 1) {
      for (int i = b; i <= lblk(b); ++i) {
        if (std::fabs(zp(i)) > 10.0) {
          jz = b - 1;
          break;
        }
      }
    }
    int f = nunit + 1;
    while (f <= jz && std::fabs(zp(f)) <= epsc.tol) ++f;
    if (f <= jz) {
      const int len = jz - f + 1;
      int oldoff = 0;
      newslot(p, len, factorc.rover, factorc.first, plen, poff, rprev, rnext, prof, mxprof, oldoff,
              ifail);
      if (ifail != 0) return;
      for (int t = 1; t <= len; ++t) prof(poff(p) + t) = zp(f - 1 + t);
      plen(p) = len;
    }
    for (int i = nunit; i < jz; ++i) {
      lr(i) = lr(i + 1);
      lc(i) = lc(i + 1);
      du(i) = du(i + 1);
    }
    lr(jz) = p;
    --nunit;
    for (int i = nunit + 1; i <= jz; ++i) li(lr(i)) = i;
    for (int i = nunit + 1; i < jz; ++i) li(lc(i)) = i;
    start = jz;
  }
  sweep_down(w, start, jl, cin, ifail);
  if (ifail != 0) return;
  set_blocks(jl, nunit, lr, plen, lblk);
  factorc.m1 = n - nunit;
}

void note_overflow(int ifail, int form) {
  if (ifail == 7 && form == 0 && sparsec.mxprof >= lu_file_per_row * sparsec.du_end)
    factorc.lu_wanted = 1;
}

void refactor_in_form(int n, int nm, CRealView a, LaView la, const FactorArrays& f,
                      const char* failure, int& ifail) {
  if (factorc.lu != 0) {
    lu_refactor(n, a, la, f, ifail);
    return;
  }
  rebuild_basis(n, nm, a, la, f, failure, ifail);
  if (ifail != 0) return;
  check_l(n, f.du, f.plen, ifail);
}

void refactor(int n, int nm, CRealView a, LaView la, RealView ws, IntView lws, int& ifail) {
  const int form = factorc.lu;
  refactor_in_form(n, nm, a, la, factor_arrays(ws, lws), "failure in re_order (2)", ifail);
  note_overflow(ifail, form);
}

bool factors_hold(int n, CIntView ls, RealView ws, IntView lws) {
  if (factorc.m1 + factorc.nunit != n) return false;
  const FactorArrays f = factor_arrays(ws, lws);
  if (factorc.lu != 0) return lu_factors_hold(n, ls, f);
  const int nunit = factorc.nunit;
  for (int j = 1; j <= n; ++j) {
    const int c = std::abs(ls(j));
    if (c > n ? f.li(c) <= nunit : f.li(c) > nunit) return false;
  }
  return true;
}

void rebuild_basis(int n, int nm, CRealView a, LaView la, const FactorArrays& f,
                   const char* failure, int& ifail) {
  const int mxprof = sparsec.mxprof;
  re_order(n, nm, a, la, f.lr, f.lc, f.li, f.lblk, f.plen, f.poff, f.rprev, f.rnext, f.lfin,
           f.prof, mxprof, ifail);
  if (ifail != 0) {
    list(noutc.nout, failure);
    factorc.m1 = -1;
    return;
  }
  re_factor(n, nm, a, la, f.lr, f.lc, f.li, f.lblk, f.plen, f.poff, f.rprev, f.rnext, f.lfin,
            f.prof, mxprof, f.du, ifail);
  if (ifail != 0) factorc.m1 = -1;
}

namespace {

void profile_pivot(int p, int q, int n, int nm, CRealView a, LaView la, RealView e,
                   const FactorArrays& f, int& ifail, int& npiv) {
  ifail = 0;
  if (p != factorc.pcache) {
    eptsol(n, a, la, p, CRealView(), f.zp, f.yt, f.du, f.prof, f.lr, f.lc, f.li, f.plen, f.poff);
    e(p) = row_norm(n, p, f.zp);
    factorc.pcache = p;
  }
  if (q != factorc.qcache) {
    aqsol(n, a, la, q, CRealView(), f.wq, f.lfin, f.du, f.prof, f.lr, f.lc, f.li, f.plen, f.poff);
    factorc.qcache = q;
  }
  double h = f.wq(f.li(p));
  if (h == 0.0) h = epsc.eps;
  const double ep = e(p);
  for (int i = 1; i <= n; ++i) f.yt(i) = (2.0 / ep) * f.zp(i);
  aqsol(n, a, la, -1, CRealView(), f.yt, f.lfin, f.du, f.prof, f.lr, f.lc, f.li, f.plen, f.poff);
  e(p) = 0.0;
  update_weights(1, n, factorc.nunit + 1, n, ep, h, f.wq, f.yt, e, f.lr, f.lc);
  e(q) = std::max(epsc.emin, std::fabs(ep / h));
  ++npiv;
  const int mxprof = sparsec.mxprof;
  const bool updated = refactorc.mc < refactorc.mxmc;
  if (updated) {
    update_l(p, q, n, nm, a, la, f.lr, f.lc, f.li, f.lblk, f.plen, f.poff, f.rprev, f.rnext,
             f.prof, mxprof, f.du, f.zp, ifail);
  } else {
    int& nunit = factorc.nunit;
    if (p > n) {
      ++nunit;
      const int ip = f.li(p);
      f.lc(ip) = f.lc(nunit);
      f.li(f.lc(ip)) = ip;
      f.li(p) = 0;
    } else {
      swap_rows(f.li(p), nunit, f.lr, f.li);
    }
    if (q > n) {
      f.lc(nunit) = q;
      f.li(q) = nunit;
      --nunit;
    } else {
      swap_rows(f.li(q), nunit, f.lr, f.li);
    }
    factorc.m1 = n - nunit;
    rebuild_basis(n, nm, a, la, f, "failure in re_order (3)", ifail);
    if (ifail != 0) return;
  }
  if (ifail == 7) {
    factorc.m1 = -1;
    return;
  }
  factorc.pcache = -1;
  factorc.qcache = -1;
  check_l(n, f.du, f.plen, ifail);
  // In an ill-conditioned basis the updated factors can show a pivot of
  // rounding size where a fresh factorization of the same new basis has
  // none (even a zero pivot after an exchange whose pivot element has
  // modulus 1).  Only a small pivot of the fresh factors makes the exchange
  // near-singular; a false report would cost vorn a major restart.
  if (ifail == 1 && updated) {
    rebuild_basis(n, nm, a, la, f, "failure in re_order (4)", ifail);
    if (ifail != 0) return;
    check_l(n, f.du, f.plen, ifail);
  }
}

}  // namespace

void pivot(int p, int q, int n, int nm, CRealView a, LaView la, RealView e, RealView ws,
           IntView lws, int& ifail, int& npiv) {
  const FactorArrays f = factor_arrays(ws, lws);
  const int form = factorc.lu;
  if (form != 0)
    lu_pivot(p, q, n, a, la, e, f, ifail, npiv);
  else
    profile_pivot(p, q, n, nm, a, la, e, f, ifail, npiv);
  note_overflow(ifail, form);
}

}  // namespace tess
