// The four evaluation callbacks through which the solver reaches the model,
// and their common recovery point.
//
// The library reports most evaluation errors through nerror.  Errors it
// cannot report that way (inside the Hessian routine, for instance) print
// the library's message and longjmp to the recovery point err_jmp1; each
// callback arms it on entry and disarms it on exit, so no jump can land in a
// dead frame.  The frames between a setjmp and the library calls below hold
// only trivially destructible locals.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>

#include "common/records.h"
#include "driver/driver.h"
#include "mpec/mpec.h"
#include "qp/qp.h"

extern "C" {
#include "jacpdim.h"
}

namespace tess {

namespace {

Jmp_buf Jb;

// The library takes its point and value arrays as plain mutable pointers.
real* ptr(RealView v) { return v.data(); }

// Leaves timing to the callback: the timer is read only when timing is on.
double timer_start() { return drv.timing != 0 ? xectim_() : 0.0; }

// True when v(1..len) holds only finite numbers.  The library does not trap
// every overflow or invalid operation (inf*0, inf-inf of the model's own
// arithmetic): such a value is an evaluation failure like any the library
// reports, for a NaN would pass every filter and convergence comparison and
// an infinity would stand for the model's value.
bool finite_values(const double* v, int len) {
  for (int j = 0; j < len; ++j)
    if (!std::isfinite(v[j])) return false;
  return true;
}

void objfun_eval(ASL* asl, RealView x, double& f, int& errflag) {
  double t0 = timer_start();
  drv.evals.n_obj_evals += 1;
  drv.nerror = 0;
  f = drv.objsign * objpval(asl, drv.nobj, ptr(x), &drv.nerror);
  if (drv.timing != 0) drv.evals.t_func += xectim_() - t0;
  if (drv.nerror != 0 || !std::isfinite(f)) {
    errflag = 1;
    drv.evals.obj_err_at = drv.evals.n_obj_evals;
  }
}

void confun_eval(ASL* asl, RealView x, RealView c, RealView a, Span0<int> la, int& errflag) {
  double t0 = timer_start();
  drv.evals.n_con_evals += 1;
  errflag = 0;
  drv.nerror = 0;
  conpval(asl, ptr(x), ptr(c), &drv.nerror);
  if (drv.p > 0) {
    confunmpec(drv.n, drv.m, drv.np, drv.mp, drv.p, drv.q, drv.lvar, drv.rvar, drv.cslack,
               drv.bl, drv.bu, x, c, a, la);
  }
  if (drv.nerror != 0 || !finite_values(c.data(), drv.p > 0 ? drv.mp : drv.m)) {
    errflag = 1;
    drv.evals.con_err_at = drv.evals.n_con_evals;
  }
  if (drv.timing != 0) drv.evals.t_constr += xectim_() - t0;
}

// Appends one entry to the store, counting past the capacity without
// writing there.
void store(RealView a, Span0<int> la, int& mxa, double v, int row) {
  mxa += 1;
  if (mxa <= la(0) - 1) {
    a(mxa) = v;
    la(mxa) = row;
  }
}

void gradient_eval(ASL* asl, int n, int& mxa, RealView x, RealView a, Span0<int> la,
                   int& errflag) {
  double t0 = timer_start();
  Evals& ev = drv.evals;
  const int lp = la(0);
  la(lp) = 1;
  for (int j = 1; j <= n; ++j) a(j) = 0.0;
  if (drv.nobj >= 0) {
    drv.nerror = 0;
    objpgrd(asl, drv.nobj, ptr(x), ptr(a), &drv.nerror);
    if (drv.nerror != 0 || !finite_values(a.data(), drv.n)) {
      errflag = 1;
      ev.obj_err_at = ev.n_obj_evals;
      if (ev.obj_err_at == 0) ev.n_obj_evals = ev.obj_err_at = 1;
      return;
    }
    if (drv.objsign < 0.0)
      for (int j = 1; j <= n; ++j) a(j) = -a(j);
  }
  for (int j = 1; j <= n; ++j) la(j) = j;
  mxa = n;
  la(lp + 1) = mxa + 1;
  for (int i = 1; i <= drv.m; ++i) {
    drv.nerror = 0;
    conpgrd(asl, i - 1, ptr(x), ptr(drv.gs), &drv.nerror);
    const int failed = drv.nerror;
    // Marks x as the library's current point; repeating it for every row
    // would only compare x again (O(n) per row).
    if (i == 1) xp2known(asl, ptr(x), &drv.nerror);
    int k = 0;
    for (cgrad* cg = asl->i.Cgrad_[i - 1]; cg; cg = cg->next)
      store(a, la, mxa, drv.gs(++k), cg->varno + 1);
    if (failed != 0 || !finite_values(drv.gs.data(), k)) {
      errflag = 1;
      ev.con_err_at = ev.n_con_evals;
      if (ev.con_err_at == 0) ev.n_con_evals = ev.con_err_at = 1;
    }
    if (drv.p > 0 && drv.cslack(i) > 0) store(a, la, mxa, -1.0, drv.cslack(i));
    la(lp + i + 1) = mxa + 1;
  }
  // The linear rows of doubly bounded pairs were stored once by the
  // complementarity set-up; only their room is counted.
  if (drv.q > 0) mxa += 3 * drv.q;
  if (drv.p > 0) {
    conpval(asl, ptr(x), ptr(drv.c1), &drv.nerror);
    gradientmpec(drv.n, drv.m, drv.np, drv.mp, drv.p, drv.q, mxa, x, drv.lvar, drv.rvar,
                 drv.c1, drv.bl, drv.bu, a, la);
    la(lp + drv.mp + 1) = std::min(mxa + 1, la(0));
  }
  if (mxa > la(0) - 1) stop_run("ERROR in sparse Jacobian, pjp too small");
  asl->i.x_known = 0;
  if (drv.timing != 0) ev.t_grad += xectim_() - t0;
}

void hessian_eval(ASL* asl, RealView x, int phase, RealView lam, RealView ws, IntView lws,
                  int& l_hess, int& li_hess, int& errflag) {
  const int n = drv.n, m = drv.m, p = drv.p, np = drv.np;
  // Every library call rewrites nerror, so a failure of any of the
  // evaluations below is kept here.
  int failed = 0;
  auto note = [&failed] {
    if (drv.nerror != 0) failed = 1;
    drv.nerror = 0;
  };
  drv.nerror = 0;
  if (drv.nobj >= 0)
    drv.OW(drv.nobj + 1) = phase == 2 ? (drv.objsign < 0.0 ? -1.0 : 1.0) : 0.0;
  if (phase == 1) {
    // Brings the library's expression values to x before the Hessian.
    conpval(asl, ptr(x), ptr(drv.y), &drv.nerror);
    note();
    xp2known(asl, ptr(x), &drv.nerror);
    note();
    for (int i = 0; i < m; ++i) {
      conpgrd(asl, i, ptr(x), ptr(drv.gs), &drv.nerror);
      note();
    }
    if (drv.nobj >= 0) {
      objpval(asl, drv.nobj, ptr(x), &drv.nerror);
      note();
      objpgrd(asl, drv.nobj, ptr(x), ptr(drv.gs), &drv.nerror);
      note();
    }
  }
  for (int i = 1; i <= m; ++i) drv.y(i) = -lam(np + i);
  real* yv = m > 0 ? ptr(drv.y) : nullptr;
  real* ow = asl->i.n_obj_ > 0 ? ptr(drv.OW) : nullptr;
  const int nnzh = static_cast<int>(
      sphes_setup_ASL(asl, nullptr, -1, ow != nullptr, yv != nullptr, 1));
  const SputInfo* sp = asl->i.sputinfo_;
  if (const int col = hessian_fault(sp->hcolstarts, sp->hrownos, n, nnzh)) {
    // Nothing the solver could build on: an evaluation failure.
    Fprintf(Stderr, "The library's Hessian structure is corrupt at column %d\n", col);
    errflag = 1;
    return;
  }
  if (nnzh + p > l_hess) {
    Printf("WARNING: insufficient REAL space for Hessian\n");
    errflag = 2;
    return;
  }
  if (nnzh + np + 3 + p > li_hess) {
    Printf("WARNING: insufficient INTEGER space for Hessian\n");
    errflag = 3;
    return;
  }
  double t0 = timer_start();
  sphes_ASL(asl, nullptr, ptr(ws), -1, ow, yv);
  if (!finite_values(ws.data(), nnzh)) failed = 1;
  for (int k = 1; k <= nnzh; ++k) lws(k + 1) = sp->hrownos[k - 1];
  const int lp = nnzh + p + 1;
  lws(1) = lp;
  for (int j = 1; j <= n; ++j) lws(lp + j) = sp->hcolstarts[j - 1];
  for (int j = n + 1; j <= np + 1; ++j) lws(lp + j) = nnzh + 1;
  l_hess = nnzh + p;
  li_hess = nnzh + np + 3 + p;
  hessc.hess_set = 1;
  if (drv.timing != 0) drv.evals.t_hes += xectim_() - t0;
  asl->i.x_known = 0;
  errflag = failed;
}

}  // namespace

void objfun(RealView x, int n, double& f, RealView user, IntView iuser, int& errflag) {
  (void)n, (void)user, (void)iuser;
  if (drv.nobj < 0) {
    f = 0.0;
    return;
  }
  ASL* asl = cur_ASL;
  asl->i.err_jmp1_ = &Jb;
  if (setjmp(Jb.jb) == 0)
    objfun_eval(asl, x, f, errflag);
  else
    errflag = 1;
  asl->i.err_jmp1_ = nullptr;
}

void confun(RealView x, int n, int m, RealView c, RealView a, Span0<int> la, RealView user,
            IntView iuser, int& errflag) {
  (void)n, (void)m, (void)user, (void)iuser;
  ASL* asl = cur_ASL;
  asl->i.err_jmp1_ = &Jb;
  if (setjmp(Jb.jb) == 0)
    confun_eval(asl, x, c, a, la, errflag);
  else
    errflag = 1;
  asl->i.err_jmp1_ = nullptr;
}

void gradient(int n, int m, int& mxa, RealView x, RealView a, Span0<int> la, int maxa,
              RealView user, IntView iuser, int& errflag) {
  (void)m, (void)maxa, (void)user, (void)iuser;
  ASL* asl = cur_ASL;
  errflag = 0;
  mxa = 0;
  asl->i.err_jmp1_ = &Jb;
  if (setjmp(Jb.jb) == 0)
    gradient_eval(asl, n, mxa, x, a, la, errflag);
  else
    errflag = 1;
  asl->i.err_jmp1_ = nullptr;
}

void hessian(RealView x, int n, int m, int phase, RealView lam, RealView ws, IntView lws,
             RealView user, IntView iuser, int& l_hess, int& li_hess, int& errflag) {
  (void)n, (void)m, (void)user, (void)iuser;
  ASL* asl = cur_ASL;
  asl->i.err_jmp1_ = &Jb;
  if (setjmp(Jb.jb) == 0)
    hessian_eval(asl, x, phase, lam, ws, lws, l_hess, li_hess, errflag);
  else
    errflag = 1;
  asl->i.err_jmp1_ = nullptr;
}

int hessian_fault(const int* colstarts, const int* rownos, int n, int nnz) {
  if (colstarts[0] != 1 || colstarts[n] != nnz + 1) return 1;
  for (int col = 1; col <= n; ++col) {
    const int first = colstarts[col - 1], end = colstarts[col];
    if (end < first || end > nnz + 1) return col;
    int before = 0;
    for (int k = first; k < end; ++k) {
      const int row = rownos[k - 1];
      if (row <= before || row > col) return col;
      before = row;
    }
  }
  return 0;
}

ModelCallbacks model_callbacks() {
  ModelCallbacks model;
  model.objfun = objfun;
  model.confun = confun;
  model.gradient = gradient;
  model.hessian = hessian;
  model.relax_rows = relax_complementarity_rows;
  return model;
}

}  // namespace tess
