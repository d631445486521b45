// The driver's complementarity path: sizes of the reformulated NLP, the
// complement table, the MPEC set-up before the solve and the summary after
// it.  The MPEC layer works on the driver's arrays; this file only calls it
// in order and owns the few arrays the set-up needs besides drv.
#include <algorithm>

#include "common/records.h"
#include "driver/driver.h"
#include "mpec/mpec.h"
#include "sqp/sqp.h"

extern "C" {
#include "jacpdim.h"
}

namespace tess {

namespace {

// Arrays of the set-up that the callbacks do not read: the library's
// complement table and the bounds as they were after checkmpec.
struct MpecArrays {
  IntView table;
  RealView blo, buo;
};
MpecArrays mpa;

template <class T>
Span1<T> zeroed(long count) {
  void* mem = M1zapalloc_ASL(&cur_ASL->i, sizeof(T) * static_cast<size_t>(std::max(count, 1L)));
  return Span1<T>(static_cast<T*>(mem), static_cast<int>(count));
}

}  // namespace

void mpec_size_problem(Problem& pb) {
  ASL* asl = cur_ASL;
  const int n = drv.n, m = drv.m, ncc = pb.ncc;
  cmpec.ncompl = ncc;
  drv.p = 2 * ncc;
  pb.np0 = n + 6 * ncc;
  if (cmpec.compl_frm < 1 || cmpec.compl_frm > 10) {
    Printf("Illegal value for compl_frm (%i); reset to default (1).\n", cmpec.compl_frm);
    cmpec.compl_frm = 1;
  }
  const int p = drv.p;
  pb.mp0 = cmpec.compl_frm == 1 ? m + p + 1 : cmpec.compl_frm == 9 ? m + 3 * p : m + 2 * p;
  if (cmpec.compl_tol > 0.0 && (cmpec.compl_del > 0.0 || cmpec.compl_kap > 0.0)) {
    cmpec.compl_del = 0.0;
    cmpec.compl_kap = 0.0;
    Printf("WARNING: mpec sets delta, kappa = 0, since compl_tol > 0\n");
  }
  drv.np = pb.np0;
  drv.mp = pb.mp0;
  mpa.table = zeroed<int>(m);
  asl->i.cvar_ = mpa.table.data();
}

void mpec_check(Problem& pb) {
  const int n = drv.n, m = drv.m, np0 = pb.np0, len = pb.np0 + pb.mp0;
  checkmpec(n, m, np0, drv.p, drv.q, len, mpa.table, drv.bl, drv.bu, drv.nout);
  drv.lvar = zeroed<int>(drv.p);
  drv.rvar = zeroed<int>(drv.p);
  drv.cslack = zeroed<int>(m);
  mpa.blo = zeroed<double>(len);
  mpa.buo = zeroed<double>(len);
  for (int j = 1; j <= len; ++j) {
    mpa.blo(j) = drv.bl(j);
    mpa.buo(j) = drv.bu(j);
  }
  if (drv.p > 0) return;
  // No pair survived: the plain problem, its rows in the plain layout.
  drv.np = n;
  drv.mp = m;
  cmpec.ncompl = 0;
  for (int i = 1; i <= m; ++i) {
    drv.bl(n + i) = drv.bl(np0 + i);
    drv.bu(n + i) = drv.bu(np0 + i);
    pb.lam(n + i) = pb.lam(np0 + i);
    pb.s(n + i) = pb.s(np0 + i);
  }
}

int mpec_setup(Problem& pb) {
  ASL* asl = cur_ASL;
  const int n = drv.n, m = drv.m, np0 = pb.np0;
  for (int j = 1; j <= n; ++j) {
    if (drv.bl(j) > pb.x(j)) {
      pb.x(j) = drv.bl(j);
    } else if (pb.x(j) > drv.bu(j)) {
      pb.x(j) = drv.bu(j);
    }
  }
  for (int j = n + 1; j <= np0; ++j) pb.x(j) = 0.0;
  drv.nerror = 0;
  conpval(asl, pb.x.data(), pb.c.data(), &drv.nerror);

  // The bare model's Jacobian, which copympec extends.
  const int p = drv.p;
  drv.p = 0;
  int mxa = 0, err = 0;
  gradient(n, m, mxa, pb.x, pb.a, pb.la, pb.pjp, pb.user, pb.iuser, err);
  drv.p = p;
  // Nothing has been solved yet, so a failure here is one at the start
  // point.  The objective's gradient is stored first and mxa passes 0 only
  // once it is in, also when the library unwound from inside it.
  if (err != 0) return mxa == 0 ? 11 : 12;

  int ifail = 0;
  copympec(n, m, drv.p, drv.q, drv.np, drv.mp, mpa.table, drv.bl, drv.bu, mpa.blo, mpa.buo,
           pb.lam, pb.c, pb.x, pb.a, pb.la, pb.cstype, drv.lvar, drv.rvar, drv.cslack, ifail,
           drv.nout);
  if (ifail != 0) return 1;
  setupmpec(n, m, drv.p, drv.q, pb.ncc, drv.np, drv.lvar, drv.rvar, drv.cslack, pb.c,
            cmpec.compl_ini, cmpec.compl_tol, pb.x, drv.bl, drv.bu, pb.lam, pb.cstype,
            drv.nout);
  tiedmpec(m, drv.np, drv.p, drv.lvar, drv.rvar, drv.bl, drv.bu, pb.a, pb.la, pb.cstype);
  presolvempec(n, m, drv.p, drv.lvar, drv.rvar, drv.bl, drv.bu, ifail, drv.nout);
  if (drv.iprint >= 2) {
    printmpec(n, m, drv.p, drv.q, drv.lvar, drv.rvar, drv.cslack, drv.bl, drv.bu, pb.c, pb.a,
              pb.la, drv.nout);
  }
  if (ifail != 0) return 1;
  cmpec.ncompl = drv.p;
  // Scale factors of the rows follow their bounds into the final layout.
  if (drv.np < np0) {
    for (int r = 1; r <= drv.mp; ++r) pb.s(drv.np + r) = pb.s(np0 + r);
  }
  return 0;
}

void mpec_summary(Problem& pb, double f) {
  double compl_ = 0.0, maxcmult = 0.0;
  postprocessmpec(drv.n, drv.np, drv.m, drv.mp, drv.p, drv.q, pb.istat(1), pb.istat(2),
                  drv.lvar, drv.rvar, drv.cslack, pb.lam, pb.x, pb.c, drv.bl, drv.bu, pb.la,
                  compl_, maxcmult, drv.iprint, drv.nout);
  Printf("Tessarin objective function   = %g\n", f);
  Printf("            constraint violation = %g\n", pb.rstat(5));
  Printf("            complementarity      = %g\n", compl_);
  Printf("            max. compl-mult      = %g\n", maxcmult);
}

}  // namespace tess
