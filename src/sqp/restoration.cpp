// Feasibility restoration: the phase-1 trust-region filter method that
// carries the SQP iteration back to a point whose QP is feasible, or shows
// that the nonlinear constraints are locally infeasible.
//
// The phase minimises hJ, the l1 violation of the nonlinear rows J that the
// feasibility LP cannot satisfy, while the other nonlinear rows Jt stay
// linearised.  Steps are judged by a filter of (hJ, hJt) pairs in filt1.
#include "sqp/sqp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/records.h"
#include "qp/qp.h"

namespace tess {

namespace {

// Remembers a step with its active set: saved(1..n) = d, saved(n+i) the
// multiplier r(|ls(i)|) and saved_ls(i) = ls(i) of the active entries
// i = 1..n-k.
void remember_step(int n, int k, CRealView d, CIntView ls, CRealView r, RealView saved,
                   IntView saved_ls) {
  for (int i = 1; i <= n; ++i) saved(i) = d(i);
  for (int i = 1; i <= n - k; ++i) {
    saved(n + i) = r(std::abs(ls(i)));
    saved_ls(i) = ls(i);
  }
}

// Takes back a step kept by remember_step: d, the active entries
// ls(1..n-k) and their multipliers.  Each saved entry is swapped into place
// so that ls stays a permutation of the constraint indices (the next QP may
// factorize its basis afresh from ls).
void restore_step(int n, int m, int k, CRealView saved, CIntView saved_ls, RealView d,
                  IntView ls, RealView r) {
  for (int i = 1; i <= n - k; ++i) {
    const int v = saved_ls(i);
    for (int p = i; p <= n + m; ++p) {
      if (std::abs(ls(p)) != std::abs(v)) continue;
      ls(p) = ls(i);
      break;
    }
    ls(i) = v;
    r(std::abs(v)) = saved(n + i);
  }
  for (int i = 1; i <= n; ++i) d(i) = saved(i);
}

// Multipliers of the J rows for the phase-1 Lagrangian: +1 for a row below
// its lower bound, -1 for a row above its upper bound.
void set_j_multipliers(int nj, CIntView jlist, RealView lam) {
  for (int i = 1; i <= nj; ++i) lam(std::abs(jlist(i))) = jlist(i) > 0 ? 1.0 : -1.0;
}

// Brings the sides of the J entries jlist(1..nj) to the point with
// constraint values c: a step may carry a row from below its lower bound to
// above its upper bound (or back), and the row then refers to the side it
// now violates.  The multipliers of J and the optimality test need the
// violation as it is at that point.
void j_sides_at_point(int n, int nj, IntView jlist, CRealView c, CRealView blc, CRealView buc) {
  for (int i = 1; i <= nj; ++i) {
    const int j = std::abs(jlist(i)) - n;
    if (jlist(i) > 0 && c(j) > buc(j)) jlist(i) = -(n + j);
    if (jlist(i) < 0 && c(j) < blc(j)) jlist(i) = n + j;
  }
}

// Whether the Jt set differs from the one recorded after the last accepted
// step (njt_prev unsigned indices in recorded(1..njt_prev)).
bool jt_changed(int m, int njt, CIntView jlist, int njt_prev, CIntView recorded) {
  if (njt != njt_prev) return true;
  for (int i = m; i >= m - njt + 1; --i) {
    bool found = false;
    for (int p = 1; p <= njt_prev && !found; ++p) found = recorded(p) == std::abs(jlist(i));
    if (!found) return true;
  }
  return false;
}

// A five-character log code from a step code c3 and a filter verdict c2.
void join_code(const char* c3, const char* c2, char (&code)[6]) {
  std::memcpy(code, c3, 3);
  std::memcpy(code + 3, c2, 2);
  code[5] = '\0';
}

void write_norm(int nout, const char* text, double v) { fmt(nout, "(A,G15.6,A,G15.6)", text, v); }

// The restart-failure warning of a QP: to nout and the summary channel.
void warn_both(int nout, const char* text) {
  list(nout, text);
  list(2, text);
}

// The phase's status after a QP result it cannot go on from: 8 when the
// QP's workspace is too short (a longer one would mend it), else 6.
int qp_failure_status(int qpifail) { return qpifail == 7 ? 8 : 6; }

}  // namespace

void inf_nlp(int n, int m, int& k, int kmax, int& ncon, int& ngrad, int& /*nobj*/, int& nhess,
             int& maxa_used, int maxa, int& nout, int mlp, int& peq, int iprint, int maxf,
             double& rho, double& rho_used, double& qpf, Span0<int> la, IntView lwsq,
             IntView ls, RealView alp, IntView lp, IntView info, RealView x, RealView x_new,
             RealView d, CRealView bl, CRealView bu, RealView blq, RealView buq, RealView a,
             RealView c_new, RealView c, Span1<const char> cstype, RealView wsq, RealView g,
             RealView r, RealView w, RealView e, RealView lam, RealView filt1, double& h,
             double& hj, double& hjt, double& kt, double& amax, double& lmax, double& ubdv,
             int& status, int& nrestart, int& nqp_low, int& nqp_high, int& n_inf, int& nsocs,
             int& totpiv, int& iter, int& nf1_max, int max_iter, RealView s, RealView user,
             IntView iuser, RealView dsav, IntView jlist, IntView lsav2) {
  const double infty = nlp_eps_inf.infty;
  const double eps = nlp_eps_inf.eps;
  const double qptol = qptolc.qptol;
  const CRealView blc = bl.sub(n + 1, m), buc = bu.sub(n + 1, m);
  RealView step_save = dsav.sub(1, 2 * n);
  RealView grad_save = dsav.sub(2 * n + 1, n);
  IntView jt_record = lsav2.sub(1, m);
  IntView ls_save = lsav2.sub(m + 1, n);

  // A. Entry.
  int mode = modes.later;
  double ubd1 = ubdv;
  double nu = 1.0;
  int nf1 = 0, pos = 0, posnew = 0;
  if (iprint > 1) {
    list(nout, "SOLVING A FEASIBILITY PROBLEM");
    list(nout, "=============================");
    write_norm(nout, "Initial TR radius                 = ", rho);
    write_norm(nout, "Initial infeasibility from QP     = ", qpf);
    write_norm(nout, "Initial l_1 norm of c/s violation = ", h);
  }
  int acc = 0;
  char c2[3] = "  ";
  add_to_filter(-infty, ubd1, nu, nf1, maxf, filt1, pos, acc, c2, ubdv, 1, nout, iprint);
  nf1_max = std::max(nf1_max, nf1);
  // The entry at hJt = 0 caps hJ near the violation at entry (J is part of
  // all rows, so hJ <= h there).  A cap at the filter's upper bound instead
  // let a first step multiply the violation and land on a plateau of the
  // rows, which the optimality test then takes for a minimum of the
  // violation of a feasible problem.  Nor may the cap drop below h where
  // unblocking has lowered that bound under the violation of the point:
  // every step would then have to cut hJ below the bound at once, and the
  // radius would shrink to nothing at a point that is no minimum.
  add_to_filter(1.1 * h, 0.0, nu, nf1, maxf, filt1, pos, acc, c2, ubdv, 1, nout, iprint);
  nf1_max = std::max(nf1_max, nf1);
  double dnorm = 0.0;
  progress(iter, 0, rho, dnorm, "INF  ", 0.0, h, h, nout, iprint);
  char lastcode[6] = "INF  ";

  int it_inf = 0, nsub = 0;
  status = 0;
  acc = 0;
  rho_used = rho;
  bool unblock_tried = false;
  // The objective gradient that column 0 of a holds whenever the gradients
  // were last evaluated; the restoration QPs overwrite column 0.
  for (int i = 1; i <= n; ++i) grad_save(i) = a(i);

  int qpifail = 0, nj = 0, njt = 0, feas = 0, k_best = 0, njt_prev = 0, err = 0, nsoc = 0;
  double qpfmin = -infty, hj_new = 0.0, hjt_new = 0.0, l1_new = 0.0, l1_best = 0.0;
  double rate = 0.0, rate_avg = 1.0, hsave = 0.0;
  char c3[4] = "   ", c3_so[4] = "+11", c2_best[3] = "  ";
  char code[6];

  auto log_line = [&](double radius, const char* c3v, const char* c2v, double v1, double v2,
                      double v3) {
    join_code(c3v, c2v, code);
    progress(iter, nsub, radius, dnorm, code, v1, v2, v3, nout, iprint);
    std::memcpy(lastcode, code, 6);
  };
  // Constraints at x_new = x + step; false on an evaluation failure.
  auto evaluate = [&](CRealView step) {
    add(n, x, step, x_new);
    confun1(x_new, n, m, c_new, a, la, s, user, iuser, err);
    ++ncon;
    return err == 0;
  };
  auto filter_trial = [&]() {
    nu = l1_pen_est(m, njt, jlist, lam, nu);
    add_to_filter(hj_new, hjt_new, nu, nf1, maxf, filt1, posnew, acc, c2, ubdv, 1, nout, iprint);
    nf1_max = std::max(nf1_max, nf1);
  };
  auto remember = [&]() {
    remember_step(n, k, d, ls, r, step_save, ls_save);
    k_best = k;
  };
  auto restore = [&]() {
    k = k_best;
    restore_step(n, m, k, step_save, ls_save, d, ls, r);
    dnorm = infty_norm(n, d);
  };

  // One restoration iteration from step C on: the second-order step, its
  // evaluation, SOC steps and unblocking.  Returns where the iteration goes
  // on: the trust-region step, the same after an evaluation failure, or
  // straight to the end of the iteration.
  enum class Next { radius, failure, end };
  auto restoration_step = [&]() -> Next {
    // C. Second-order restoration step.
    // A new split changes what hJ and hJt measure: the pair of the current
    // point is taken again under it, and the entries made under other
    // splits that reject that pair leave the filter.  Left there, they
    // reject every step near the current point, however much it lowers
    // the violation, and the phase starves at a shrinking radius.
    if (it_inf > 1 && jt_changed(m, njt, jlist, njt_prev, jt_record)) {
      jnorm(n, m, blc, buc, c, nj, njt, jlist, hj, hjt);
      admit_entry(hj, hjt, nu, nf1, maxf, filt1, pos, 1, nout, iprint);
      nf1_max = std::max(nf1_max, nf1);
    }
    remember();
    std::memcpy(c2_best, "  ", 3);
    std::memcpy(lastcode, "+11  ", 6);
    for (int i = 1; i <= n + m; ++i) lam(i) = 0.0;
    for (int i = 1; i <= n - k; ++i) {
      const int j = std::abs(ls(i));
      lam(j) = ls(i) < 0 ? -r(j) : r(j);
    }
    set_j_multipliers(nj, jlist, lam);
    qpfmin = -infty;
    if (iprint > 1) list(nout, "Solve 2nd order feasibility problem");
    solve_so_inf(n, m, k, kmax, nout, nj, njt, jlist, ls, info, a, la, blq, buq, wsq, lwsq, g, r,
                 w, e, alp, lp, mlp, peq, x, d, qpf, qpfmin, lam, iprint, mode, qpifail, cstype,
                 s, user, iuser, totpiv, nhess, nqp_low, nqp_high);
    dnorm = infty_norm(n, d);
    ++nsub;
    mode = modes.later;
    if (qpifail == 3 || qpifail == 1) {
      // Infeasible (or, impossible in a finite radius, unbounded): fall back
      // on the feasibility-LP step.
      if (qpifail == 3 && iprint > 0) warn_both(nout, "WARNING: ifail from solve_SO_inf = 3");
      restore();
      qpifail = 0;
      std::memcpy(c3_so, "+11", 4);
      mode = modes.first;
    } else if (qpifail == 8) {
      if (iprint > 0) warn_both(nout, "WARNING: max. no. of restarts QP (I)");
      return Next::end;
    } else {
      if (pos >= 1 && pos <= maxf) filt1((filter_c.dq - 1) * maxf + pos) = -qpf;
      std::memcpy(c3_so, "+12", 4);
    }
    if (qpifail != 0) {
      list(nout, "STOP: ifail from solve_SO_inf: ", qpifail);
      find_j_set(n, m, k, nj, njt, ls, r, cstype, jlist);
      list(nout, "c/s in J-set : ", jlist.sub(1, nj));
      list(nout, "c/s in Jt-set: ", jlist.sub(m - njt + 1, njt));
      status = qp_failure_status(qpifail);
      acc = 1;
      return Next::radius;
    }

    // D. Evaluation of the step.
    if (!evaluate(d)) return Next::failure;
    jnorm(n, m, blc, buc, c_new, nj, njt, jlist, hj_new, hjt_new);
    hsave = hjt_new;
    l1_new = hj_new + hjt_new;
    filter_trial();
    if (iprint > 1) {
      fmt(nout, "(A,I4)", "QP STEP:");
      fmt(nout, "(A,4G15.6)", "hJ,hJt (old/new)  = ", hj, hj_new, hjt, hjt_new);
      fmt(nout, "(A,4G15.6)", "old/new l1 sum    = ", h, l1_new);
      if (iprint > 2) {
        fmt(nout, "(A,4G15.6)", "x_new");
        list(nout, x_new);
        fmt(nout, "(A,4G15.6)", "c_new");
        list(nout, c_new);
      }
    }
    if (dnorm <= qptol) {
      acc = 1;
      if (iprint > 1) list(nout, "Zero step from QP: accept");
    }
    // A point that meets every row is what the phase looks for, whatever
    // margin an optimistic model of the violation asks of it.
    if (l1_new == 0.0 && acc == 0) {
      acc = 1;
      if (iprint > 1) list(nout, "Feasible step: accept");
    }
    if (acc == 0) {
      // Try the remembered LP step as well; the better of the two stays
      // remembered.  x_new and c_new then hold the LP-step point while d,
      // hj_new and hjt_new still belong to the second-order step.
      if (!evaluate(step_save.sub(1, n))) return Next::failure;
      double hj2 = 0.0, hjt2 = 0.0;
      jnorm(n, m, blc, buc, c_new, nj, njt, jlist, hj2, hjt2);
      if (hj2 + hjt2 < l1_new) {
        hsave = hjt2;
        l1_new = hj2 + hjt2;
        dnorm = infty_norm(n, step_save.sub(1, n));
        if (iprint > 1) list(nout, "Reject QP step: save LP step");
      } else {
        remember();
        if (iprint > 1) list(nout, "Reject QP step: best so far");
      }
      std::memcpy(c2_best, c2, 3);
      std::memcpy(c3, "-12", 4);
      l1_best = l1_new;
    } else {
      std::memcpy(c3, c3_so, 4);
      if (iprint > 1) list(nout, "Accept QP step");
    }
    log_line(rho_used, c3, c2, hj_new, hjt_new, l1_new);

    // SOC steps.
    if (acc == 0 && l1_new < infty && hjt_new > 0.0) {
      nsoc = 0;
      rate_avg = 1.0;
      bool more = true;
      while (more) {
        ++nsoc;
        socs_qp(n, m, k, kmax, a, d, bl, bu, qpf, qpfmin, g, r, w, e, ls, alp, lp, mlp, peq, wsq,
                lwsq, qpifail, mode, info, blq, buq, iprint, nout, c_new, cstype, rho, x, la, 1,
                nj, jlist, totpiv, nqp_low, nqp_high);
        ++nsocs;
        ++nsub;
        if (qpifail == 1) {
          if (iprint > 1) list(nout, "WARNING: unbdd QP: phase I SOCS");
        } else if (qpifail == 8) {
          if (iprint > 0) warn_both(nout, "WARNING: max. no. of restarts SOC");
          return Next::end;
        } else if (qpifail == 2 || qpifail > 3) {
          status = qp_failure_status(qpifail);
          if (iprint > 0) list(nout, "STOP: SOC unexpect ifail:", qpifail);
        }
        dnorm = infty_norm(n, d);
        if (!infeasible(qpifail)) {
          if (!evaluate(d)) return Next::failure;
          jnorm(n, m, blc, buc, c_new, nj, njt, jlist, hj_new, hjt_new);
          l1_new = hj_new + hjt_new;
          filter_trial();
          if (iprint > 1) {
            fmt(nout, "(A,I4)", "SOC STEP:", nsoc);
            fmt(nout, "(A,4G15.6)", "hJ,hJt (old/new)  = ", hj, hj_new, hjt, hjt_new);
            fmt(nout, "(A,4G15.6)", "old/new l1 sum    = ", h, l1_new);
            if (iprint > 2) {
              list(nout, "New constraint values");
              list(nout, c_new);
            }
          }
          rate = hsave > 0.0 ? hjt_new / hsave : 0.1;
          rate_avg = ((nsoc - 1) * rate_avg + rate) / nsoc;
          if (acc == 1) {
            std::memcpy(c3, "+13", 4);
            more = false;
            if (iprint > 1) list(nout, "Accept SOC step", nsoc);
          } else {
            // Written so that a NaN rate also ends the corrections.
            if (hjt_new <= eps || !(rate <= 0.25)) {
              more = false;
              if (iprint > 1)
                fmt(nout, "(2A,2G15.6)", "STOP SOC: not suff.", "reductn: rate, hJtnew =", rate,
                    hjt_new);
            } else {
              if (iprint > 1)
                fmt(nout, "(2A,2G15.6)", "Next SOC step, suff. ", "reductn: rate, hJtnew =",
                    rate, hjt_new);
              hsave = hjt_new;
            }
            std::memcpy(c3, "-13", 4);
            if (l1_new < l1_best) {
              l1_best = l1_new;
              remember();
              std::memcpy(c2_best, c2, 3);
            }
          }
        } else {
          std::memcpy(c3, "-13", 4);
          more = false;
          if (iprint > 1) list(nout, "Reject SOC step, infeasible");
        }
        log_line(rho_used, c3, c2, hj_new, hjt_new, l1_new);
      }
    }

    // Unblocking the restoration filter with the best step of this
    // iteration, once the Jt set has changed since the last accepted step.
    if (acc == 0 && l1_new < infty) {
      if (it_inf > 1 && jt_changed(m, njt, jlist, njt_prev, jt_record)) {
        unblock_tried = true;
        if (iprint > 1) list(nout, "Attempt to unblock phase I filter");
        std::memcpy(c2, c2_best, 3);
        restore();
        if (!evaluate(d)) return Next::failure;
        jnorm(n, m, blc, buc, c_new, nj, njt, jlist, hj_new, hjt_new);
        l1_new = hj_new + hjt_new;
        int ok = 0;
        unblock_filter(hj_new, hjt_new, nu, nf1, maxf, filt1, posnew, ok, ubd1, 1, nout, iprint,
                       c2);
        nf1_max = std::max(nf1_max, nf1);
        if (ok != 0) {
          acc = 1;
          std::memcpy(c3, "+14", 4);
          if (iprint > 1) list(nout, "Filter unblocked");
        } else {
          acc = 0;
          std::memcpy(c3, "-14", 4);
          if (iprint > 1) list(nout, "Filter NOT unblocked");
        }
        log_line(rho_used, c3, c2, hj_new, hjt_new, l1_new);
      } else {
        acc = 0;
        if (iprint > 1) list(nout, "J unchanged: Cannot unblocked filter");
      }
    }
    return Next::radius;
  };

  // F. The trust region after the step and termination by radius; failed
  // is set after an evaluation failure (the step is rejected).  Returns
  // true when an accepted step is to be taken (step G).
  auto radius_step = [&](bool failed) {
    if (failed) {
      acc = 0;
      if (iprint > 0) list(nout, "WARNING: IEEE exception: reject step");
    }
    if (acc == 1) {
      if (iprint > 1) write_norm(nout, "norm of step  = ", dnorm);
      pos = posnew;
      if (std::strcmp(c3, "+13") == 0 && rate_avg > 0.1) {
        if (iprint > 1)
          fmt(nout, "(2A,2G15.6)", "Do not increase TR radius:", " SOC rate too large ",
              rate_avg);
      } else if (std::strcmp(c3, "+14") == 0) {
        if (iprint > 1) list(nout, "No increase in TR radius after", " unblocking");
      } else {
        enlarge_tr(rho, dnorm, nout, iprint);
      }
    } else {
      // A rejected step whose remembered fallback is the zero LP step says
      // nothing about the radius it failed at: halving by the zero length
      // would end the phase at once, before a shorter second-order step
      // (along negative curvature of the violation) could be tried.
      rho = reduce_tr(rho, dnorm > 0.0 ? dnorm : rho);
      if (iprint > 1) write_norm(nout, "Reduce TR radius to ", rho);
    }
    if (rho < eps / 100.0) {
      if (iprint > 0) list(nout, "WARNING: rho < epsilon; TERMINATE", " (restoration phase)");
      if (dnorm > eps || hjt > eps) {
        status = 4;
      } else {
        status = 1;
        if (iprint > 0) list(nout, "=======  optimum found");
      }
      h = hj + hjt;
    }
    return status == 0 && acc == 1;
  };

  // G. Move to the accepted point: gradients there, the phase-1
  // multipliers, the optimality test and the record of the Jt set.
  auto accept_step = [&]() {
    if (iprint > 1) list(nout, "update x, f(x), c(x) and A(x)");
    update_qp(n, m, k, c, c_new, maxa_used, a, la, maxa, ngrad, nhess, hj, hj_new, hjt, hjt_new,
              lam, r, ls, x, x_new, wsq, lwsq, 0, iprint, nout, 1, 0, bl, bu, s, user, iuser, err);
    for (int i = 1; i <= n; ++i) grad_save(i) = a(i);
    if (err != 0) {
      radius_step(true);
      return;
    }
    h = hj + hjt;
    j_sides_at_point(n, nj, jlist, c, blc, buc);
    set_j_multipliers(nj, jlist, lam);
    int opt = 0;
    nlp_inf_optimal(n, k, x_new, bl, bu, hjt, dnorm, kt, amax, lmax, opt, a, la, r, ls,
                    dsav.sub(1, n), jlist, nj, nout, iprint);
    if (opt != 0) {
      if (h > qptol) {
        status = 1;
        if (iprint > 1) fmt(nout, "(A,G15.6,A,G15.6)", "Found min of NLP-c/s violation");
      } else {
        status = 2;
        if (iprint > 1) fmt(nout, "(A,G15.6,A,G15.6)", "Feasible optimum of c/s violn");
      }
      if (iprint > 1) write_norm(nout, "NLP-c/s violation = ", h);
    }
    njt_prev = njt;
    for (int i = 1; i <= njt; ++i) jt_record(i) = std::abs(jlist(m - i + 1));
  };

  // B. Iterations.
  while (status == 0) {
    qpfmin = -infty;
    ++iter;
    nsub = 0;
    ++it_inf;
    if (iprint > 1) {
      if (iprint >= 3 && n + m >= 100) iteration_channel(iter, nout);
      list(nout);
      list(nout, "FEASIBILITY PROBLEM ", it_inf, " AT ITERATION ", iter, "  ",
           std::string_view(cpname.name, 10));
      list(nout, "==========================================");
    }
    if (rho < rho_used && std::strcmp(lastcode, "-12-8") != 0 && !unblock_tried) mode = 4;
    rho_used = rho;
    unblock_tried = false;

    int fresh = 0;
    setup_qp(n, m, fresh, bl, bu, c, cstype, x, buq, blq, rho, d);
    inf_qp(n, m, k, kmax, a, la, d, cstype, blq, buq, bl, bu, c, qpf, g, r, w, e, ls, alp, lp, mlp,
           peq, wsq, lwsq, jlist, nj, njt, feas, qpifail, info, iprint, nout, totpiv, mode,
           nqp_low, nqp_high);
    ++nsub;

    Next next = Next::end;
    if (qpifail == 30) {
      qpifail = 3;
      rho *= 0.5;
      if (iprint > 0) {
        write_norm(nout, "Linear infeas. phase I reduce TR ", rho);
        write_norm(2, "Linear infeas. phase I reduce TR ", rho);
      }
      std::memcpy(lastcode, "-12-8", 6);
    } else {
      mode = modes.later;
      if (qpifail == 8) {
        if (iprint > 0) warn_both(nout, "WARNING: max. no. of restarts in LP(I)");
      } else if ((qpifail == 0 || qpifail == 1) && it_inf > 1) {
        status = 2;
        if (iprint > 1) list(nout, "Feasible QP found, return to SQP");
        for (int i = 1; i <= n; ++i) a(i) = grad_save(i);
      } else if (qpifail == 0 || qpifail == 1 || qpifail == 3) {
        next = restoration_step();
      } else {
        // A result without an active set (inconsistent bounds, a refused
        // call) leaves no J/Jt split and no step to go on from, also in the
        // first iteration.
        status = qp_failure_status(qpifail);
        if (iprint > 0) list(nout, "STOP: Phase I unexpected QP ifail:", qpifail);
      }
    }
    if (next != Next::end && radius_step(next == Next::failure)) accept_step();

    // H. End of iteration.
    if (qpifail == 8) {
      dnorm = infty_norm(n, d);
      std::memcpy(lastcode, "-12-8", 6);
      progress(iter, nsub, rho, dnorm, "-12-8", hj, hjt, hj + hjt, nout, iprint);
      ++nrestart;
      mode = modes.first;
      rho *= 0.25;
      if (iprint > 0) {
        write_norm(nout, "Too many restarts, reduce TR to ", rho);
        write_norm(2, "Too many restarts, reduce TR to ", rho);
      }
    }
    if (iter > max_iter) {
      status = 5;
      if (iprint > 0) list(nout, "STOP: TOO MANY ITERATIONS");
      h = hj + hjt;
    } else if (rho < eps / 100.0 && status == 0) {
      if (iprint > 0) list(nout, "WARNING: rho < epsilon; TERMINATE", " (restoration phase)");
      status = 4;
      h = hj + hjt;
    } else if (status == 0 && timed() && seconds() > timec.maxtime) {
      status = 7;
      h = hj + hjt;
    }
  }

  // I. Exit.
  if (err != 0) {
    if (iprint > 0) list(nout, "ERROR in inf_NLP: IEEE flags unexpected");
    status = 3;
  }
  n_inf += it_inf;
  if (iprint > 1) {
    list(nout);
    list(nout, "Terminated feasibility problem");
    list(nout, "==============================");
    list(nout, "Final TR radius   = ", rho);
    list(nout, "outcome           = ", status);
    list(nout, "No. of iterations = ", it_inf);
  }
}

}  // namespace tess
