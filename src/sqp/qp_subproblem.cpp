// The QP subproblem of a step: its bounds in step space, the
// second-order-correction QP, the repair of an unbounded step and the
// update of the model after an accepted step.
#include <cmath>
#include <cstdlib>

#include "common/records.h"
#include "qp/qp.h"
#include "sparse/sparse.h"
#include "sqp/sqp.h"

namespace tess {

void bound_shift(int n, int m, CRealView bl, CRealView bu, RealView blq, RealView buq, CRealView x,
                 CRealView c, Span1<const char> cstype, double rho, double relax, CRealView shift,
                 int useshift) {
  if (relax > 0.0 && useshift != 0) {
    list(6, "ERROR in bound_shift: STOP");
    stop_run("ERROR in bound_shift: STOP");
  }
  for (int j = 1; j <= m; ++j) {
    double lo = bl(n + j) - c(j);
    double up = bu(n + j) - c(j);
    if (relax > 0.0) {
      if (cstype(j) == 'N') {
        lo -= relax;
        up += relax;
      }
    } else if (useshift != 0) {
      lo += shift(j);
      up += shift(j);
    }
    blq(n + j) = lo;
    buq(n + j) = up;
  }
  if (modelc.relax_rows != nullptr) modelc.relax_rows(n, m, blq, buq, c);
  for (int i = 1; i <= n; ++i) {
    blq(i) = std::fmax(bl(i) - x(i), -rho);
    buq(i) = std::fmin(bu(i) - x(i), rho);
  }
  if (relax != 0.0) return;
  // d = 0 must stay feasible for the linear rows and the variables, even
  // when x violates them slightly; equalities and fixed variables do not
  // move at all.
  for (int j = 1; j <= m; ++j) {
    if (cstype(j) != 'L') continue;
    if (bl(n + j) == bu(n + j)) {
      blq(n + j) = 0.0;
      buq(n + j) = 0.0;
    } else {
      buq(n + j) = std::fmax(buq(n + j), 0.0);
      blq(n + j) = std::fmin(blq(n + j), 0.0);
    }
  }
  for (int i = 1; i <= n; ++i) {
    if (bl(i) == bu(i)) {
      blq(i) = 0.0;
      buq(i) = 0.0;
    } else {
      buq(i) = std::fmax(buq(i), 0.0);
      blq(i) = std::fmin(blq(i), 0.0);
    }
  }
}

void setup_qp(int n, int m, int& status, CRealView bl, CRealView bu, CRealView c,
              Span1<const char> cstype, CRealView x, RealView buq, RealView blq, double rho,
              RealView d) {
  bound_shift(n, m, bl, bu, blq, buq, x, c, cstype, rho, 0.0, CRealView(), 0);
  if (status == 2) {
    status = 0;
    return;
  }
  for (int i = 1; i <= n; ++i) d(i) = 0.0;
}

void socs_qp(int n, int m, int& k, int kmax, CRealView a, RealView d, CRealView bl, CRealView bu,
             double& qpf, double qpfmin, RealView g, RealView r, RealView w, RealView e, IntView ls,
             RealView alp, IntView lp, int mlp, int& peq, RealView wsq, IntView lwsq, int& qpifail,
             int& mode, IntView info, RealView blq, RealView buq, int iprint, int nout,
             CRealView c_new, Span1<const char> cstype, double rho, CRealView x,
             Span0<const int> la, int phase, int nj, CIntView list_j, int& npiv, int& nqp_low,
             int& nqp_high) {
  mode = mode < modes.later ? modes.later : modes.soc;
  // The rows linearised at x, moved to pass through the trial point's
  // values: bl - (c(x+d) - A'd) <= A'd' <= bu - (c(x+d) - A'd).
  for (int j = 1; j <= m; ++j) w(j) = aiscpr(n, a, la, j, d, 0.0);
  bound_shift(n, m, bl, bu, blq, buq, x, c_new, cstype, rho, 0.0, w.sub(1, m), 1);
  if (phase == 1) {
    if (iprint > 1) list(nout, "Relaxing general bounds for SOCS");
    const double infty = nlp_eps_inf.infty;
    for (int i = 1; i <= nj; ++i) {
      const int j = std::abs(list_j(i));
      if (list_j(i) <= 0)
        buq(j) = infty;
      else
        blq(j) = -infty;
    }
  }
  int npiv_qp = 0;
  qpsolve(n, m, k, kmax, a, la, d, blq, buq, qpf, qpfmin, g, r, w, e, ls, alp, lp, mlp, peq, wsq,
          lwsq, cstype, mode, qpifail, info, iprint, nout, npiv_qp, nqp_low, nqp_high);
  npiv += npiv_qp;
  if (phase == 2) qp_out_of_space(mode, qpifail, iprint, nout);
  mode = modes.later;
  if (qpifail == 1) unbddqp(n, m, k, alphac.alpha, d, ls, w);
  if (iprint > 1) list(nout, "QPifail from SOCS =", qpifail);
}

void unbddqp(int n, int m, int k, double alpha, RealView d, CIntView ls, CRealView w) {
  for (int i = n - k + 1; i <= n + m; ++i) {
    const int j = std::abs(ls(i));
    if (j > n) continue;
    const double sigma = ls(i) < 0 ? -1.0 : 1.0;
    d(j) -= sigma * alpha * w(j);
  }
}

void update_qp(int n, int m, int k, RealView c, CRealView c_new, int& maxa_used, RealView a,
               Span0<int> la, int maxa, int& ngrad, int& nhess, double& f, double fnew, double& h,
               double hnew, RealView lam, CRealView r, CIntView ls, RealView x, RealView x_new,
               RealView wsq, IntView lwsq, int hessflag, int iprint, int nout, int phase,
               int qpifail, CRealView bl, CRealView bu, RealView s, RealView user, IntView iuser,
               int& err) {
  err = 0;
  gradient1(n, m, maxa_used, x_new, a, la, maxa, s, user, iuser, err);
  ++ngrad;
  if (err != 0) {
    // Keep the model consistent with the old point: its gradients again.
    int err_x = 0;
    gradient1(n, m, maxa_used, x, a, la, maxa, s, user, iuser, err_x);
    ++ngrad;
    if (err_x != 0) {
      list(6, "ERROR in gradient: unexpected IEEE: update_QP");
      stop_run("ERROR in gradient: unexpected IEEE: update_QP");
    }
    return;
  }
  f = fnew;
  h = hnew;
  for (int j = 1; j <= m; ++j) c(j) = c_new(j);
  for (int i = 1; i <= n; ++i) x(i) = x_new(i);

  if (qpifail == 1) {
    if (iprint > 1) list(nout, "Multipliers NOT updated, unbdd QP:", qpifail);
  } else {
    qp_multipliers(n, m, k, r, ls, x, bl, bu, lam);
  }

  if (iprint > 1) {
    fmt(nout, "(A,2G15.6)",
        phase == 1 ? "New phase I objective and constrnts:" : "New objective and constraints:", f,
        h);
    list(nout, "|| lam || = ", infty_norm(m, lam.sub(n + 1, m)));
  }
  if (iprint > 2) {
    list(nout, "New x-values", x.sub(1, n));
    list(nout, "Multipliers");
    // Pairs (multiplier, entry), four to a record.
    RecordItem items[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int cnt = 0;
    for (int i = 1; i <= n - k; ++i) {
      items[cnt++] = RecordItem(r(std::abs(ls(i))));
      items[cnt++] = RecordItem(ls(i));
      if (cnt == 8 || i == n - k) {
        fmt_items(nout, "(4(G15.6,I5))", items, cnt);
        cnt = 0;
      }
    }
  }

  if (hessflag != 0) {
    // A failed evaluation leaves whatever the callback stored; the next
    // QP works with it and the iteration goes on.
    int herr = 0;
    hessian_eval(n, m, phase, x, lam, wsq, lwsq, wsc.mxlws, s, user, iuser, nhess, herr);
  }
}

void hessian_eval(int n, int m, int phase, RealView x, RealView lam, RealView wsq, IntView lwsq,
                  int li_avail, RealView s, RealView user, IntView iuser, int& nhess, int& err) {
  const int off = scalec.off;
  int l_hess = wsc.mxws - off;
  int li_hess = li_avail;
  err = 0;
  hessian1(x, n, m, phase, lam, wsq.sub(off + 1, wsc.mxws - off), lwsq, s, user, iuser, l_hess,
           li_hess, err);
  ++nhess;
  // A failed evaluation reports no lengths: the reservations of the last
  // Hessian stay.
  if (err != 0) return;
  wsc.kk = n + m + l_hess;
  wsc.ll = li_hess;
}

void qp_multipliers(int n, int m, int k, CRealView r, CIntView ls, CRealView x, CRealView bl,
                    CRealView bu, RealView lam) {
  const double qptol = qptolc.qptol;
  for (int i = 1; i <= n + m; ++i) lam(i) = 0.0;
  for (int i = 1; i <= n - k; ++i) {
    const int j = std::abs(ls(i));
    const double v = ls(i) < 0 ? -r(j) : r(j);
    // A bound held only by the trust-region box gets no multiplier.
    if (j > n || std::fabs(x(j) - bl(j)) <= qptol || std::fabs(x(j) - bu(j)) <= qptol) lam(j) = v;
  }
}

int infeasible(int qpifail) {
  if (qpifail == 1) {
    list(6, "WARNING:  unbounded QP detected");
    return 0;
  }
  if (qpifail == 2 || qpifail == 3) return 1;
  if (qpifail > 3) list(6, "WARNING: ifail > 3 from vorn:", qpifail);
  return 0;
}

void qp_out_of_space(int mode, int& qpifail, int iprint, int nout) {
  if (qpifail != 7 || mode <= 1) return;
  if (iprint > 0) list(nout, "WARNING: QP factors out of space: restart cold");
  qpifail = 8;
}

int qp_fault(int n, int m, int qpifail) {
  if (qpifail != 7) return 8;
  // The integers that the basis factorization needs behind the Hessian
  // structure and the V-list (its own check in start_up).
  const long ineed = static_cast<long>(wsc.ll) + wsc.lll + 9L * n + m;
  if (wsc.mxlws < ineed) {
    list(6, "NOT ENOUGH *integer* WORKSPACE: QP basis factorization: increase mxlws by",
         ineed - wsc.mxlws);
    return 10;
  }
  list(6, "NOT ENOUGH *real* WORKSPACE: QP basis factorization: increase mxws");
  return 9;
}

}  // namespace tess
