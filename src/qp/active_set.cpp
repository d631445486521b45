// vorn: the primal active-set QP method on a null-space representation.
//
// One call runs a small state machine whose states are the steps of the
// method: start (factorize the basis), warm start (vertical, horizontal and
// dual steps), classification of the active set, phase set-up, multipliers,
// pricing, the major iteration that frees one constraint, the null-space
// step with its minor iterations, the vertex exchange, and the degeneracy
// levels.  Every restart goes back to the start or to the warm start.
#include <algorithm>
#include <cmath>
#include <utility>

#include "common/records.h"
#include "qp/qp.h"
#include "sparse/sparse.h"

namespace tess {

namespace {

enum class Step {
  Start, Warm, Residuals, DualStep, Classify, Phase, Multipliers, Pricing, Major, MajorDump,
  StepLength, Degenerate, NullSpace, Minor, Vertex, Continue, Optimal, Truncate, MajorRestart,
  Monitor, LevelOpen, LevelRatio, LevelStep, LevelUnbounded, LevelPrice, Face, FacePrice, Done
};

// A face is minimised by CG to |Z'g| <= cg_rel * max(1, |c|, |Gx|, |g|) (infinity
// norms): the stationarity residual that qp_kkt measures on the free
// variables, two orders below what it accepts.
constexpr double cg_rel = 1e-10;
// The reduction of the reduced gradient that minimises a face loosely.
constexpr double cg_eta = 0.1;
// The null space from which CG is cheaper than the dense factor (for QPs
// where the face solver is possible at all; see face_wanted).
constexpr int face_crossover = 100;
// Pricings of faces over which the face solver must lower f by more than
// slow_share of its whole decrease so far.
constexpr int price_span = 20;
constexpr double slow_share = 1e-2;

constexpr double big_step = 1e37;

// A restart from a feasible point clears the violations within this
// fraction of the size of a constraint's terms (qp_kkt's measure of
// feasibility, two orders below what it accepts): they are the rounding of
// the restart's own corrections, and phase 1 over them would undo the
// null space that the call had built.
constexpr double restart_rounding = 1e-10;

struct Vorn {
  // Arguments.
  int n, m, nm;
  int& k;
  int kmax;
  CRealView a;
  Span0<const int> la;
  RealView x;
  CRealView bl, bu;
  double& f;
  double fmin;
  RealView g, r, w, e;
  IntView ls;
  RealView alp;
  IntView lp;
  int mlp;
  int& peq;
  RealView ws;
  IntView lws;
  int mode;
  int& ifail;
  int& npiv;
  int iprint, nout;

  // Views of vorn's own arrays and of the factorization's parts.  pi holds
  // the basis multipliers B^(-1)g of the active constraints, unsigned.
  RealView R{}, s{}, y{}, u{}, v{}, z{}, rg{}, pi{}, wsF{};
  IntView V{}, lwsF{};
  // The iterative face solver's vectors: the CG direction and scratch in V
  // coordinates, the reduced gradient Z'g; and its preconditioner.
  RealView dv{}, tv{}, rz{};
  FacePrecond pre{};

  // Tolerances.
  double tol = epsc.tol, eps = epsc.eps, sgnf = repc.sgnf, t1 = 0.0, t2 = 0.0, gtol = 0.0;

  // State of the iteration.
  int nmx = 0, nb = 0, level = 1, ninf = 0, ninfn = 0, npb = 0, jv = 0;
  // Optional candidates of a cold start behind ls(1..nb) (crash_candidates),
  // and whether a mode-0 start that factorized some of them owes the
  // vertical step onto them.
  int nopt = 0;
  bool cold_vertical = false;
  int p = 0, pq = 0, qq = 0, qpos = 0, qm = 0, lastq = 0, imax = 1, iz = 1, pos = 0;
  bool pseudo = false, qeq = false, levret = false, recorded = false;
  // The multipliers r were solved with the current factors, not carried
  // through exchanges (exchange_multipliers).
  bool factored_multipliers = false;
  // The restart under way left a feasible point (phase 2): see
  // restart_rounding.
  bool feasible_restart = false;
  double ff = 0.0, f0 = 0.0, fnew = 0.0, fs = 0.0, sigma = 0.0, gnorm = 0.0, rp = 0.0;
  double rpn = 0.0, rmin = 0.0, gamma = 1.0, smax = 0.0, ep = 0.0, amax = 0.0, wtol = 0.0;
  double wold = 0.0, zmax = 0.0, fbest = big_step;
  // The change of f along the step of the major iteration (fnew - f).
  double fdrop = 0.0;
  double& alpha = alphac.alpha;
  int thresh = 0, nrepc = 0, nrestart = 0, noprog = 0;
  long nmajor = 0, majors_allowed = 0;
  // f at the last confirmation of an optimum found with a raised gtol.
  double fconfirm = big_step;
  // f at the last search for a direction of negative curvature (step 12),
  // and whether p was chosen by that search.
  double fescape = big_step;
  bool escaping = false;
  // Whether steps that barely change f raise gtol (the stagnation guard of
  // next_iteration); off once it has hidden a significant multiplier.
  bool stall_guard = true;
  int h[9] = {0, -1, -2, -3, -4, -5, -6, -7, -8};
  // The iterative face solver.  large: the face is held by CG instead of R
  // (k may exceed kmax, and R does not factor Z'GZ).  face_fresh: the next
  // face step starts CG afresh from a recomputed gradient; face_done: the
  // last face was minimised to cg_tol.  fprice and face_stall: f at the
  // last pricing of a face and how many pricings since then did not lower
  // it.
  bool large = false, face_fresh = true, face_done = true, face_counted = false;
  // A face that CG could not minimise went back to the dense factor: the
  // call does not hand faces to CG early again (only on overflow).
  bool face_refused = false;
  // g_exact: g is c + Gx recomputed (not updated along the CG steps);
  // g_current: g (and f) belong to x, recomputed or updated.
  bool g_exact = true, g_current = false;
  int cg_count = 0, face_stall = 0;
  double cg_rho = 0.0, cg_tol = 0.0, cmax = 0.0, fprice = big_step;
  // bound_face: no general constraint is active but rows on a single
  // variable (Z = E_V, preconditioned by the diagonal of G or the
  // incomplete factor of G_VV).  face_tight: the face is minimised to cg_tol,
  // not to cg_loose.
  bool bound_face = true, face_tight = false;
  // pre_current: the incomplete factor was formed for the current face.
  bool pre_current = false;
  double cg_loose = 0.0;
  // CG steps allowed on one face: 2k + 50, or k + 10 when the dense factor
  // can hold the face (forming R costs k products, so beyond that many
  // steps the dense factor is the cheaper way to the minimiser).
  int cg_cap() const { return k <= kmax ? k + 10 : 2 * k + 50; }
  // |Z'g| at the last recomputation of g on this face, and how many
  // recomputations in a row did not halve it.
  double rz_exact = 0.0;
  int rz_stall = 0;
  // f when the face solver took over and at the last of every price_span
  // pricings, and the pricings so far.
  double fenter = 0.0, fspan = 0.0;
  long prices = 0;

  int idx(int j) const { return ls(j) < 0 ? -ls(j) : ls(j); }
  bool rows_active() const {
    for (int j = 1; j <= nb; ++j)
      if (idx(j) > n) return true;
    return false;
  }
  bool is_eq(int i) const { return bu(i) - bl(i) <= tol; }
  int upper_sense() const { return ls(pq) < 0 ? 1 : 0; }
  void exch(int j1, int j2) { std::swap(ls(j1), ls(j2)); }
  // The entered constraint at qpos becomes active member nb+1; an equality
  // moves on to the equalities at the head of the list.
  void activate_entered() {
    ++nb;
    exch(nb, qpos);
    if (qeq) {
      exch(lp(1), nb);
      ++peq;
      exch(peq, lp(1));
      ++lp(1);
    }
  }
  // The relaxation of the ratio test.  Phase 1 is where the long runs of
  // degenerate vertices with tiny pivots arise, and a residual that its
  // relaxed step leaves within tol below a bound is rounded to 0 there; in
  // phase 2 that overshoot would stay in the returned step, which the SQP
  // method reads as a violation of the linearised constraints, so there
  // only exactly equal ratios are pooled.
  double ratio_tol() const { return ninf > 0 ? tol : 0.0; }
  double slope() const {
    double t = scpr(0.0, g, s.sub(1, n), n);
    return ls(pq) < 0 ? -t : t;
  }
  void project_x() {
    for (int i = 1; i <= n; ++i) x(i) = std::fmin(bu(i), std::fmax(bl(i), x(i)));
  }
  // Inactive variables with a zero residual sit exactly on their bound.
  void snap_inactive() {
    for (int j = nb + 1; j <= nmx; ++j) {
      int i = idx(j);
      if (i <= n && r(i) == 0.0) x(i) = ls(j) > 0 ? bl(i) : bu(i);
    }
  }
  // Moves the free variables of the V-list to positions first, first+1, ...
  // of ls (searching the inactive part); returns how many were moved.
  int gather_vlist(int first) {
    int moved = 0;
    for (int jv2 = 1; jv2 <= k; ++jv2) {
      for (int j = first + moved; j <= nmx; ++j) {
        if (idx(j) == V(jv2)) {
          exch(j, first + moved);
          ++moved;
          break;
        }
      }
    }
    return moved;
  }
  void record() {
    if (iprint > 0) vorn_iter_record(nout, npiv, f, ninf, k, false);
  }
  void dump_step() {
    if (iprint <= 2) return;
    vorn_dump_values(nout, "x variables", x, CIntView(), 1, n);
    vorn_dump_pairs(nout, "residual vector and indices", r, ls, nb + 1, nmx);
    vorn_dump_values(nout, "denominators", w, ls, nb + 1, nmx);
  }
  void dump_costs() {
    if (iprint <= 2) return;
    vorn_dump_pairs(nout, "costs vector and indices", r, ls, 1, nb);
    vorn_dump_values(nout, "steepest edge coefficients", e, ls, 1, nb);
    if (lp(1) > 1)
      list(nout, "active equality c/s =", peq, "   pseudo-bounds =", lp(1) - peq - 1);
  }
  // Pseudo-bounds may be freed in either direction: a positive multiplier
  // is turned round by referring the pseudo-bound to its other side.
  void turn_pseudo_bounds() {
    for (int j = peq + 1; j <= lp(1) - 1; ++j) {
      int i = idx(j);
      if (r(i) > 0.0) {
        r(i) = -r(i);
        ls(j) = -ls(j);
      }
    }
  }
  // rmin := the most negative scaled multiplier of the active inequalities
  // and j its position (unchanged when there is none); the constraint that
  // entered last may not leave at once.
  void price(int& j) {
    turn_pseudo_bounds();
    dump_costs();
    if (ninf == 0 && lastq > 0) r(lastq) = std::fmax(r(lastq), 0.0);
    optest(peq + 1, nb, r, e, ls, rmin, j);
  }
  // The most negative multiplier of the active inequalities, unscaled
  // (pseudo-bounds turned by price count in either direction).
  double most_negative_multiplier() const {
    double least = 0.0;
    for (int j = peq + 1; j <= nb; ++j) least = std::fmin(least, r(idx(j)));
    return least;
  }
  void new_gradient_norm() {
    if (iprint > 1) list(nout, "gnorm =", gnorm);
    gtol = std::fmax(gtol, tol * gnorm);
    newg();
  }
  // Multipliers from the basis factors.
  void multipliers() {
    fbsub(n, 1, nb, a, la, 0, g, pi, ls, wsF, lwsF, 1);
    signst(1, nb, 1, r, pi, e, ls, gtol);
    factored_multipliers = true;
  }
  // Fresh factorization of the current basis after a drifting denominator.
  // Returns Done on a fatal failure, MajorRestart on a near-singular basis
  // and next otherwise.
  Step check_factors(Step next) {
    if (refactorc.mc > 0 && std::fabs(w(qq)) * sgnf <= std::fabs(wold - w(qq))) {
      refactor(n, nmx, a, la, wsF, lwsF, ifail);
      if (iprint > 1) list(nout, "refactor: ifail =", ifail);
      if (ifail == 1) return Step::MajorRestart;
      if (ifail > 1) return Step::Done;
    }
    return next;
  }
  // An unbounded direction: refine by a restart while that is worth it,
  // else return ifail = 1 (projecting x when detected in a major step).
  Step unbounded(bool in_major) {
    ++nrepc;
    if (nrepc > repc.nrep || npiv <= thresh) {
      ifail = 1;
      if (in_major) {
        project_x();
        snap_inactive();
      }
      return Step::Done;
    }
    mode = gamma > 0.0 ? 6 : 4;
    feasible_restart = true;
    if (iprint > 0) list(nout, "unbounded solution identified: refinement step #", nrepc);
    return Step::Warm;
  }
  // A pivot that failed near singularity: log the site and restart.
  Step pivot_failed(const char* site) {
    if (iprint > 0) list(nout, site);
    return Step::MajorRestart;
  }
  // The degenerate constraints of the current level (positions from..nmx
  // with a zero residual) are moved to the end of ls and given residual 1
  // (equalities keep 0); returns the first position of the moved block.
  int move_degenerate(int from) {
    int top = nmx + 1;
    for (int j = nmx; j >= from; --j) {
      int i = idx(j);
      if (r(i) == 0.0) {
        --top;
        exch(j, top);
        if (!is_eq(i)) r(i) = 1.0;
      }
    }
    return top;
  }
  // Whether constraint q (not active) can enter the active set within the
  // null space: q is a free variable, or the largest component zmax of
  // Z'a_q (at iz of the V-list) exceeds zmin.  Z'a_q goes to zq, y is
  // scratch.  Needs k > 0.
  bool reaches(int q, double zmin, RealView zq) {
    qinv(q, pos, k, zq, V);
    if (pos >= 1) return true;
    ztaq(q, n, k, a, la, y, zq, y, V, wsF, lwsF);
    linf(k, zq, zmax, iz);
    return zmax > zmin;
  }
  void clear_levels() {
    for (int j = lp(2); j <= nmx; ++j) r(idx(j)) = 0.0;
  }

  // The list of a cold start (mode 0 or 1) in ls(1..nb+nopt): mode 1 asks
  // for the equalities; when many general constraints are candidates
  // (crash_candidates), both modes hand the factorization the equalities
  // and those that x holds at a bound, and mode 0 then owes a vertical step.
  // Few candidates cost few exchanges, and a cold start keeps the path of
  // the exchange start for them.
  void cold_list() {
    crash_candidates(n, nm, a, la, x, bl, bu, ls, nb, nopt);
    int general = nopt;
    for (int j = 1; j <= nb; ++j) general += idx(j) > n ? 1 : 0;
    const bool crash = general >= crash_min_candidates;
    if (!crash) nopt = 0;
    if (mode == 0 && !crash) nb = 0;
    cold_vertical = mode == 0 && crash;
  }

  Step entry();
  Step start();
  Step warm();
  Step residual_step();
  Step dual_step();
  Step classify();
  Step phase();
  Step pricing();
  void choose(int j);
  bool negative_curvature();
  Step major();
  Step step_length();
  Step degenerate();
  Step null_space();
  Step minor();
  Step vertex();
  Step next_iteration();
  Step optimal();
  Step monitor();
  Step level_open();
  Step level_ratio();
  Step level_step();
  Step level_unbounded();
  Step level_price();
  bool face_wanted();
  void enter_face();
  void reduce_to_face(CRealView u, RealView out);
  void reduced_gradient();
  void face_start();
  void choose_preconditioner();
  void refresh_preconditioner();
  Step face_step();
  Step face_move(double slope, double kappa);
  bool face_curvature(double& slope, double& kappa);
  bool join_face(int i);
  Step face_add();
  Step face_price();
  int free_bounds();
  bool projected_step(CRealView d, double t0, double tmin, int& changed);
  double last_breakpoint(CRealView d) const;
  int regroup_bounds(RealView mark);
  bool projected_search(double slope, double kappa);
  bool projected_gradient();
  Step free_rows();
  Step finish();
  void run();
};

// Entry: argument checks, tolerances, projection and the workspace map.
Step Vorn::entry() {
  npiv = 0;
  ifail = 0;
  bool bad = m < 0 || n < 1 || mlp < 2 || mode < 0 || mode > 6 || kmax < 0;
  if (!bad && mode >= 2) {
    // The given active set must be a list of constraint numbers, and the
    // kept workspace map must belong to this problem.
    bad = k < 0 || k > n || (mode >= 5 && k > (facec.large ? vlist_need(n, kmax) : kmax)) ||
          alp.size() < mlp || lp.size() < mlp;
    for (int j = 1; !bad && j <= nm; ++j) bad = ls(j) == 0 || ls(j) > nm || ls(j) < -nm;
    if (!bad && mode >= 3)
      bad = vornc.nr != wsc.kk + 1 || vornc.nvl != wsc.ll + 1 ||
            wsc.lll != vorn_int_need(n, kmax) || wsc.kkk != vorn_need(n, nm, kmax);
  }
  if (bad) {
    ifail = 4;
    list(nout, "Incorrect m,n,mlp,mode or kmax in VORN", m, n, mlp, mode, kmax);
    return Step::Done;
  }
  t1 = std::fmax(10.0 * tol, std::sqrt(eps));
  t2 = std::fmax(std::sqrt(t1), 10.0 * t1);
  if (iprint > 2) {
    vorn_dump_values(nout, "lower bounds", bl, CIntView(), 1, nm);
    vorn_dump_values(nout, "upper bounds", bu, CIntView(), 1, nm);
  }
  refactorc.mc = 0;
  for (int i = 1; i <= nm; ++i)
    if (bl(i) > bu(i)) {
      ifail = 2;
      return Step::Done;
    }
  nmx = nm;
  // A step count far beyond any finite run of the method: a guard against
  // endless degenerate cycling that the other safeguards failed to break.
  majors_allowed = 100L * (nm + kmax) + 10000L;
  if (mode <= 2) {
    project_x();
    stmap(n, nm, kmax);
  }
  // vorn's own arrays must fit in front of the factorization's parts.
  const int mxws = wsc.mxws < ws.size() ? wsc.mxws : ws.size();
  const int mxlws = wsc.mxlws < lws.size() ? wsc.mxlws : lws.size();
  const int needr = wsc.kk + wsc.kkk, needi = wsc.ll + wsc.lll;
  if (needr > mxws || needi > mxlws || wsc.mxws > ws.size() || wsc.mxlws > lws.size()) {
    ifail = 7;
    if (needr > mxws || wsc.mxws > ws.size())
      list(nout, "VORN: increase mxws by ", needr > mxws ? needr - mxws : wsc.mxws - ws.size());
    if (needi > mxlws || wsc.mxlws > lws.size())
      list(nout, "VORN: increase mxlws by ",
           needi > mxlws ? needi - mxlws : wsc.mxlws - lws.size());
    return Step::Done;
  }
  R = ws.sub(vornc.nr, kmax * (kmax + 1) / 2);
  s = ws.sub(vornc.ns, nm);
  y = ws.sub(vornc.ngs, n);
  u = ws.sub(vornc.nu, kmax);
  v = ws.sub(vornc.nv, kmax > 0 ? kmax + 1 : 0);  // v(kmax+1) overlaps z(1)
  z = ws.sub(vornc.nz, kmax);
  rg = ws.sub(vornc.nrg, kmax);
  pi = ws.sub(vornc.npi, nm);
  wsF = ws.sub(vornc.nwsf, mxws - needr);
  V = lws.sub(vornc.nvl, wsc.lll);
  lwsF = lws.sub(vornc.nlwsf, mxlws - needi);
  if (face_cg_possible(n, kmax)) {
    dv = ws.sub(vornc.ncg, n);
    tv = ws.sub(vornc.ncg + n, n);
    rz = ws.sub(vornc.ncg + 2 * n, n);
    pre.hdiag = ws.sub(vornc.ncg + 3 * n, n);
    pre.diag = ws.sub(vornc.ncg + 4 * n, n);
    pre.acc = ws.sub(vornc.ncg + 5 * n, n);
    pre.scale = ws.sub(vornc.ncg + 6 * n, n);
    pre.val = ws.sub(vornc.ncg + 7 * n, face_fill * n);
    pre.row = lws.sub(vornc.nic, face_fill * n);
    IntView rest = lws.sub(vornc.nic + face_fill * n, 6 * n);
    pre.count = rest.sub(1, n);
    pre.first = rest.sub(n + 1, n);
    pre.next = rest.sub(2 * n + 1, n);
    pre.head = rest.sub(3 * n + 1, n);
    pre.mark = rest.sub(4 * n + 1, n);
    pre.pattern = rest.sub(5 * n + 1, n);
  }
  // A hot start keeps the face of the previous call, and how it was held.
  large = mode >= 5 && facec.large != 0;
  if (mode <= 1) {
    cold_list();
  } else {
    nb = n - k;
  }
  return Step::Start;
}

// Step 2: factorize the basis (modes 0..3, 5, and 4 when ls no longer names
// the basis of the kept factors) and collect the equalities.
Step Vorn::start() {
  level = 1;
  if (mode == 4) {
    // Mode 4 goes on with the factors of the last call, which hold the
    // basis that call left: its active set and its free variables V.  A
    // list that the caller has put back since (the SQP method returning to
    // a remembered step) may name another basis, and is factorized afresh,
    // as mode 2 does.  The free variables move behind the active set as
    // the warm start moves them; each must be found there once.
    if (gather_vlist(nb + 1) != k || !factors_hold(n, ls, wsF, lwsF)) {
      if (iprint > 0) list(nout, "active set not held by the factors: mode 2");
      mode = 2;
      project_x();
    }
  }
  if (mode < 4 || mode == 5) {
    int nk = nb;
    if (mode == 5) {
      // The free variables join the active set in the basis handed to the
      // factorization, so that ls(1..nb) stays the active set.
      gather_vlist(nb + 1);
      nk = n;
    }
    // The equalities of the list never leave the basis; gathered at its
    // head, they spare a basis made almost only of them the weight of each
    // (one transposed solve apiece), wherever the list came from.
    int nfix = 0;
    for (int j = 1; j <= nb; ++j)
      if (is_eq(idx(j))) exch(++nfix, j);
    ifail = mode;
    start_up(n, nm, nm, a, la, nk, nopt, nfix, e, ls, wsF, lwsF, mode, ifail);
    if (ifail == 7 && (nopt > 0 || cold_vertical)) {
      // Factors that take the candidates do not fit: start as without them.
      cold_list();
      nopt = 0;
      if (cold_vertical) nb = 0;
      cold_vertical = false;
      nk = nb;
      ifail = mode;
      start_up(n, nm, nm, a, la, nk, e, ls, wsF, lwsF, mode, ifail);
    }
    nopt = 0;
    if (ifail > 0) return Step::Done;
    if (mode < 4) nb = n;
  }
  peq = 0;
  for (int j = 1; j <= nb; ++j) {
    int i = idx(j);
    if (is_eq(i)) {
      if (i <= n) x(i) = std::fmin(bu(i), std::fmax(bl(i), x(i)));
      ++peq;
      exch(peq, j);
    }
  }
  k = n - nb;
  if (k == 0) large = false;
  return Step::Warm;
}

// Step 3.1-3.2: vertical step, activation of the V-list (mode 4) and the
// horizontal step of a hot start.
Step Vorn::warm() {
  thresh = npiv + repc.minpiv;
  if (mode != 0 || cold_vertical) {
    cold_vertical = false;
    warm_start(n, nmx, nb, a, la, x, bl, bu, r, ls, V, wsF, lwsF, s.sub(1, n), vstepc.vstep);
    if (vstepc.vstep > tol) thresh = 0;
    if (mode == 4) {
      nb += gather_vlist(nb + 1);
      nb = n;
      k = 0;
      large = false;
    }
    // A face held by CG is minimised afresh once the phase is set up.
    if (k > 0 && !large) {
      double hnorm = 0.0;
      hot_start(n, k, kmax, a, la, x, y, y, R, v, V, w, ls, wsF, lwsF, ws, lws, hnorm);
      if (hnorm > tol) thresh = 0;
    }
  }
  return Step::Residuals;
}

// Step 3.3-3.6: residuals of the inactive constraints; violations left by a
// hot start are repaired by dual steps inside the null space.
Step Vorn::residual_step() {
  residuals(n, nb + 1, nmx, a, la, x, bl, bu, r, ls, jv, ninf);
  if (ninf > 0 && feasible_restart)
    clear_slight_violations(n, nb + 1, nmx, a, la, x, bl, bu, r, ls, restart_rounding, jv, ninf);
  if (ninf == 0 || k == 0) return Step::Classify;
  if (large) {
    // Dual steps need R; the violations are removed by phase 1 from the
    // vertex that the free variables become.
    mode = 4;
    return Step::Warm;
  }
  if (ninf <= k) return Step::DualStep;
  for (int i = 1; i <= n; ++i) x(i) = y(i);
  mode = 4;
  return Step::Warm;
}

// Step 3.5: satisfy the most violated constraint q within the null space.
Step Vorn::dual_step() {
  int q = idx(jv);
  qinv(q, pos, k, v, V);
  if (pos == 0) {
    ztaq(q, n, k, a, la, y, v, w, V, wsF, lwsF);
    linf(k, v, zmax, iz);
    if (zmax <= tol) {
      mode = 4;
      return Step::Warm;
    }
  }
  int nn = 0;
  for (int i = 1; i <= k; ++i) z(i) = v(i);
  rtsol(k, nn, kmax, R, z);
  gamma = scpr(0.0, z, z, k);
  rsol(k, nn, kmax, R, z);
  zprod(0, n, k, a, la, s.sub(1, n), z, V, w, ls, wsF, lwsF);
  int piv = 0;
  if (pos == 0) {
    piv = V(iz);
    if (iprint > 1) list(nout, "replace", piv, " by", q);
    pivot(piv, q, n, nm, a, la, e, wsF, lwsF, ifail, npiv);
    if (ifail > 1) return Step::Done;
    if (ifail == 1) {
      if (iprint > 0) list(nout, "dual step fails");
      mode = 2;
      return Step::Start;
    }
  } else {
    iz = pos;
  }
  alpha = r(q) / ((ls(jv) > 0 ? 1.0 : -1.0) * std::fabs(gamma));
  for (int i = 1; i <= n; ++i) {
    y(i) = x(i);
    x(i) += alpha * s(i);
  }
  reduce(k, kmax, piv, iz, R, rg, V, u, v, z, gamma, 0);
  ++nb;
  exch(jv, nb);
  if (is_eq(q)) {
    if (q <= n) y(q) = bl(q);
    ++peq;
    exch(peq, nb);
  }
  return Step::Residuals;
}

// Step 4: redundant equations (mode 1) and pseudo-bounds.
Step Vorn::classify() {
  if (mode == 1) {
    for (int j = nmx; j >= n + 1; --j) {
      int i = idx(j);
      if (r(i) == 0.0 && is_eq(i)) {
        exch(j, nmx);
        --nmx;
      }
    }
    if (iprint > 0) list(nout, nm - nmx, "  redundant equations");
  }
  npb = 0;
  lp(1) = peq + 1;
  for (int j = peq + 1; j <= nb; ++j) {
    int i = idx(j);
    if (i > n) continue;
    // After a restart from a feasible point an active variable that the
    // restart's steps left slightly off its bound is put back on it.
    const double near = feasible_restart ? restart_rounding * std::fmax(1.0, std::fabs(x(i))) : tol;
    if (std::fabs(x(i) - bl(i)) <= near) {
      x(i) = bl(i);
      ls(j) = i;
    } else if (std::fabs(x(i) - bu(i)) <= near) {
      x(i) = bu(i);
      ls(j) = -i;
    } else {
      exch(j, lp(1));
      if (x(i) < bl(i) || x(i) > bu(i)) ++npb;
      ++lp(1);
    }
  }
  ninf += npb;
  gtol = tol;
  feasible_restart = false;
  return Step::Phase;
}

// Step 5: objective and gradient of the phase.
Step Vorn::phase() {
  if (ninf == 0) {
    if (iprint > 0) list(nout, "FEASIBILITY OBTAINED at level 1");
    setfg2(n, kmax, a, la, x, f, g, ws, lws);
    f0 = f;
    sigma = 0.0;
    ff = 0.0;
    lastq = 0;
  } else {
    setfg1(n, nmx, a, la, x, bl, bu, f, ff, g, peq, lp(1), nb + 1, ls, r);
  }
  record();
  gnorm = xlen(0.0, g, n);
  new_gradient_norm();
  for (int i = 1; i <= 8; ++i) h[i] = -i;
  if (large && ninf == 0) {
    enter_face();
    return Step::Face;
  }
  return Step::Multipliers;
}

// Step 7: choose the active constraint p to free.
Step Vorn::pricing() {
  levret = false;
  if (++nmajor > majors_allowed) {
    ifail = 8;
    return Step::Done;
  }
  price(pq);
  // A major iteration back from a level can end here with the level's
  // carried multipliers: optimality is decided on multipliers from the
  // factors.
  if (rmin == 0.0 && !factored_multipliers) {
    multipliers();
    price(pq);
  }
  if (rmin == 0.0) return Step::Optimal;
  if (face_wanted()) {
    enter_face();
    return Step::FacePrice;
  }
  choose(pq);
  return Step::Major;
}

// p := the constraint at position j, moved to the head of the ordinary
// active constraints (a pseudo-bound leaves the pseudo-bound block).
void Vorn::choose(int j) {
  pq = j;
  p = idx(pq);
  pseudo = pq < lp(1);
  if (pseudo) --lp(1);
  exch(pq, lp(1));
  pq = lp(1);
}

// Zero multipliers make the point stationary, not optimal, when the QP is
// nonconvex: at x = 0 of f = -x'x inside a box every multiplier is zero,
// yet freeing any bound lowers f.  Looks for an active inequality (or
// pseudo-bound) with a zero multiplier whose freeing direction, corrected
// in the null space, has curvature below -t1, and makes it p.  Needs a
// definite factor when k > 0 (major_s solves with R) and leaves gamma as it
// was when nothing is found.  Searched once per value of f, so that a
// freeing step that cannot be taken ends at the optimum.
bool Vorn::negative_curvature() {
  if (ninf > 0 || kmax == 0 || k >= kmax || (k > 0 && gamma <= 0.0) || !(f < fescape))
    return false;
  fescape = f;
  const double flag = gamma;
  // With B = I (no general constraint in the basis), Z = E_V and freeing
  // the bound of variable i moves along e_i; when G couples i to no free
  // variable, Z'G e_i = 0 and the curvature is G_ii.  The diagonal of those
  // (in y, which major_s overwrites) passes over the bounds that cannot
  // reach -t1, instead of a Hessian product and a ratio pass each (the
  // thousands of bounds with zero multipliers of a QP whose gradient
  // vanishes there).
  const bool unit_basis = factorc.m1 == 0;
  bool diagonal = false;
  for (int j = peq + 1; j <= nb; ++j) {
    const int i = idx(j);
    if (r(i) != 0.0) continue;
    if (unit_basis) {
      if (!diagonal) gdiag_uncoupled(n, k, V, ws, lws, y);
      diagonal = true;
      if (y(i) > -0.5 * t1) continue;
      diagonal = false;
    }
    major_s(i, n, k, kmax, a, la, wsF, lwsF, s, y, R, u, v, z, V, ws, lws, nb + 1, nmx, w, ls,
            gamma, imax, smax, ep);
    if (gamma < -t1) {
      if (iprint > 1) list(nout, "negative curvature: free", i, "   gamma =", gamma);
      choose(j);
      escaping = true;
      return true;
    }
  }
  gamma = flag;
  return false;
}

// Step 8.1-8.3: direction that frees p, and the check of its multiplier.
Step Vorn::major() {
  lastq = 0;
  // A constraint that the search for negative curvature chose comes with
  // its direction: the search returns right after major_s for it, and
  // choosing it only moves it inside the active part of ls.
  if (!escaping)
    major_s(p, n, k, kmax, a, la, wsF, lwsF, s, y, R, u, v, z, V, ws, lws, nb + 1, nmx, w, ls,
            gamma, imax, smax, ep);
  e(p) = ep;
  signs(nb + 1, nmx, upper_sense(), w, ls, tol);
  if (levret)
    for (int j = lp(2); j <= nmx; ++j) {
      int i = idx(j);
      w(i) = std::fmin(w(i), 0.0);
      r(i) = 0.0;
    }
  rp = slope();
  if (std::fabs(rp - r(p)) >= -sgnf * r(p)) {
    refine_s(p, nb, n, a, la, ls, s, y, wsF, lwsF);
    rp = slope();
    if (iprint > 0) list(nout, "new and old values of r(p)", rp, r(p), e(p));
  }
  // A constraint freed for its negative curvature moves with a slope that
  // is zero to the tolerance of its multiplier.
  const bool curved = escaping && gamma < -t1 && rp <= e(p) * gtol;
  escaping = false;
  if (curved) {
    r(p) = rp = std::fmin(rp, 0.0);
    return Step::MajorDump;
  }
  if (std::fabs(rp) <= e(p) * gtol || std::fabs(rp - r(p)) >= -sgnf * r(p))
    return Step::Truncate;
  r(p) = rp;
  // A decrease below tol*|f| is not worth a step only when the step is
  // negligible too: a large curvature makes the decrease of a significant
  // multiplier tiny relative to f, and dropping it would end the QP with
  // that multiplier of the wrong sign.
  if (ninf == 0 && gamma > eps && f - 0.5 * rp * rp / gamma >= (1.0 + tol) * f &&
      -rp <= tol * gamma) {
    if (iprint > 0) list(nout, "minimizing step fails to reduce f enough: truncate r(p)");
    return Step::Truncate;
  }
  return Step::MajorDump;
}

// Step 8.5: the step length, with refinement of a small vertex pivot.
Step Vorn::step_length() {
  if (!pseudo) {
    amax = bu(p) - bl(p);
  } else if (ls(pq) < 0) {
    amax = x(p) < bl(p) ? big_step : (x(p) > bu(p) ? x(p) - bu(p) : x(p) - bl(p));
  } else {
    amax = x(p) > bu(p) ? big_step : (x(p) < bl(p) ? bl(p) - x(p) : bu(p) - x(p));
  }
  qpos = pq;
  if (ninf == 0 && -rp <= amax * gamma) {
    amax = -rp / gamma;
    qpos = 0;
  }
  ratio(nb + 1, nmx, r, w, bl, bu, ls, amax, alpha, qpos, qm, ratio_tol());
  if (ninf == 0) {
    fdrop = alpha * (rp + 0.5 * alpha * gamma);
    fnew = f + fdrop;
    if (fnew <= fmin) return unbounded(true);
  } else {
    fdrop = alpha * rp;
    fnew = f + fdrop;
    if (qm == 0 && fnew <= -t1) {
      if (iprint > 0) list(nout, "negative phase 1 objective");
      return Step::Truncate;
    }
  }
  for (int i = 1; i <= 7; ++i) h[i] = h[i + 1];
  h[8] = p;
  sigma += alpha;
  if (qpos == 0) {
    if (iprint > 1) list(nout, "line minimum found:  alpha =", alpha, "   p =", p);
    return Step::NullSpace;
  }
  qq = idx(qpos);
  if (iprint > 1) {
    list(nout, "alpha =", alpha, "   p =", p, "   qq =", qq);
    list(nout, "r(p),r(qq),w(qq) =", r(p), r(qq), w(qq));
  }
  // An equality blocks at a zero step for any nonzero denominator.  One
  // whose denominator is rounding-sized and whose normal has no significant
  // part in the null space either lies in the span of the other active
  // normals: its true denominator is zero, and bringing it into the basis
  // would end in a near-singular pivot.  (Without free columns the
  // refinement below finds such denominators zero.)  z is free here; v
  // keeps major_s's Z'Gs for extend.
  if (k != 0 && qpos != pq && is_eq(qq) && std::fabs(w(qq)) <= t1 && !reaches(qq, t1, z)) {
    if (iprint > 1) list(nout, "dependent equality does not block:", qq);
    w(qq) = 0.0;
    return Step::StepLength;
  }
  if (k != 0 || qpos == pq || std::fabs(w(qq)) > wtol) return Step::Degenerate;
  refine_s(p, nb, n, a, la, ls, s, y, wsF, lwsF);
  wold = w(qq);
  wtol = t1;
  reset_w(nb + 1, nmx, upper_sense(), n, a, la, w, ls, s, wtol);
  if (levret)
    for (int j = lp(2); j <= nmx; ++j) w(idx(j)) = std::fmin(w(idx(j)), 0.0);
  if (iprint > 0) list(nout, "new and old values of w(qq)", w(qq), wold);
  if (iprint > 2) vorn_dump_values(nout, "refined denominators", w, ls, nb + 1, nmx);
  if (w(qq) * wold > 0.0) return check_factors(Step::Degenerate);
  w(qq) = 0.0;
  return Step::StepLength;
}

// Step 8.6-8.7: a step without decrease is taken in the null space when qq
// reaches it, opens a degeneracy level at a degenerate vertex, or truncates p.
// The decrease is the change fdrop itself: a tiny step of a large f changes
// nothing in f + fdrop, yet it is a step of a significant multiplier that a
// vertex exchange takes, while truncating p would drop that multiplier.
Step Vorn::degenerate() {
  qeq = is_eq(qq);
  if (fdrop >= 0.0 && qpos != pq && !qeq && !pseudo) {
    if (k > 0 && reaches(qq, tol, v)) return Step::NullSpace;
    if (std::fabs(r(qq)) <= tol && (r(qq) < 0.0 || w(qq) >= 0.0)) return Step::LevelOpen;
    if (iprint > 1) list(nout, "* truncate r(p)");
    return Step::Truncate;
  }
  if (k < 1 || qpos == pq) return Step::Vertex;
  return Step::NullSpace;
}

// Step 9.1-9.5: p becomes a free column (k grows by one).
Step Vorn::null_space() {
  double rho = rp + alpha * gamma;
  if (ls(pq) < 0) rho = -rho;
  // The reduced gradient has room for kmax entries; at k = kmax the step
  // either ends (ifail = 6) or hands the face to CG below, and rg is not
  // needed.
  if (k < kmax) {
    for (int i = 1; i <= k; ++i) rg(i) = 0.0;
    rg(k + 1) = rho;
  }
  f = fnew;
  double xdummy = 0.0, gdummy = 0.0;
  double& xp = p <= n ? x(p) : xdummy;
  double& gp = p <= n ? g(p) : gdummy;
  setrp(pseudo, p <= n, alpha, xp, bl(p), bu(p), gp, r(p), ls(pq), npb, ff, tol);
  if (alpha > 0.0)
    update(n, nb + 1, nmx, a, la, g, r, w, x, bl, bu, ls, alpha, ninfn, fs, tol);
  if (k >= kmax) {
    if (!face_cg_possible(n, kmax)) {
      ifail = 6;
      return Step::Done;
    }
    // The face outgrows the dense factor: p joins the free variables (a
    // general constraint by its exchange for the variable imax, which the
    // vertex direction moves most) and CG takes over.
    exch(pq, nb);
    --nb;
    if (p > n) {
      pivot(p, imax, n, nm, a, la, e, wsF, lwsF, ifail, npiv);
      if (ifail > 1) return Step::Done;
      if (ifail == 1) return pivot_failed("near singularity in pivot (2)");
    }
    V(++k) = p > n ? imax : p;
    enter_face();
    return Step::Face;
  }
  exch(pq, nb);
  --nb;
  extend(k, kmax, p, R, u, v, V, gamma);
  if (p > n || smax > 4.0) {
    // The V-list may hold the general constraint p here, so the scratch
    // must be indexed by constraint: s, which is not needed any more.
    ztaq(imax, n, k, a, la, y, v, s, V, wsF, lwsF);
    if (iprint > 1) list(nout, "for stability, replace", p, " by", imax);
    pivot(p, imax, n, nm, a, la, e, wsF, lwsF, ifail, npiv);
    if (ifail > 1) return Step::Done;
    if (ifail == 1) return pivot_failed("near singularity in pivot (2)");
    revise(k, kmax, R, rg, V, imax, u, v, z, gamma);
  }
  if (qpos == 0) return Step::Continue;
  return Step::Minor;
}

// Step 9.6: the minor iterations; qq enters the active set, then a step is
// taken inside the smaller null space until a line minimum or k = 0.
Step Vorn::minor() {
  qinv(qq, pos, k, v, V);
  int piv = 0;
  if (pos == 0) {
    ztaq(qq, n, k, a, la, y, v, y, V, wsF, lwsF);
    linf(k, v, zmax, iz);
    if (zmax == 0.0) return pivot_failed("no available pivot in V-list");
    piv = V(iz);
    if (iprint > 1) list(nout, "replace", piv, " by", qq);
    pivot(piv, qq, n, nm, a, la, e, wsF, lwsF, ifail, npiv);
    if (ifail > 1) return Step::Done;
    if (ifail == 1) return pivot_failed("near singularity in pivot (3)");
  } else {
    iz = pos;
    zmax = 1.0;
  }
  reduce(k, kmax, piv, iz, R, rg, V, u, v, z, gamma, 1);
  activate_entered();
  if (k == 0) return Step::Continue;
  if (iprint > 1) list(nout, "minor iteration loop");
  if (iprint > 0) vorn_iter_record(nout, npiv, f, ninf, k, true);
  minor_s(n, k, kmax, a, la, wsF, lwsF, s, R, u, rg, z, V, nb + 1, nmx, w, ls, rp, gamma);
  if (rp == 0.0 && gamma >= 0.0) return Step::Continue;
  signs(nb + 1, nmx, 0, w, ls, tol);
  dump_step();
  if (gamma > 0.0)
    amax = 1.0;
  else
    amax = 2.0 * (f - fmin) / (std::sqrt(rp * rp - 2.0 * (f - fmin) * gamma) + rp);
  alpha = amax;
  qpos = 0;
  ratio(nb + 1, nmx, r, w, bl, bu, ls, amax, alpha, qpos, qm, ratio_tol());
  f = std::fmin(f, f - (rp - 0.5 * gamma * alpha) * alpha);
  if (qpos == 0) {
    if (gamma <= 0.0 || f <= fmin) return unbounded(false);
    if (iprint > 1) list(nout, "line minimum obtained:  alpha =", alpha);
  }
  update(n, nb + 1, nmx, a, la, g, r, w, x, bl, bu, ls, alpha, ninfn, fs, tol);
  if (qpos == 0) return Step::Continue;
  rgup(k, u, rg, alpha, gamma);
  qq = idx(qpos);
  qeq = is_eq(qq);
  if (iprint > 1) list(nout, "alpha =", alpha, "   amax =", amax, "   qq =", qq);
  return Step::Minor;
}

// Step 10: vertex exchange (qq enters, p leaves) or a bound flip of p.
Step Vorn::vertex() {
  if (!qeq) lastq = qq;
  if (qpos != pq) {
    if (iprint > 1) list(nout, "replace", p, " by", qq);
    pivot(p, qq, n, nm, a, la, e, wsF, lwsF, ifail, npiv);
    if (ifail > 1) return Step::Done;
    if (ifail == 1) return pivot_failed("near singularity in pivot (1)");
  }
  double xdummy = 0.0, gdummy = 0.0;
  double& xp = p <= n ? x(p) : xdummy;
  double& gp = p <= n ? g(p) : gdummy;
  setrp(pseudo, p <= n, alpha, xp, bl(p), bu(p), gp, rpn, ls(pq), npb, ff, tol);
  if (alpha <= 0.0) {
    ninfn = ninf;
  } else {
    sigma += alpha;
    update(n, nb + 1, nmx, a, la, g, r, w, x, bl, bu, ls, alpha, ninfn, fs, tol);
    fs += ff;
    ninfn += npb;
    if (rpn < 0.0) {
      fs -= rpn;
      ++ninfn;
    }
    if (ninf > 0) {
      if (ninfn < ninf) {
        fnew = fs;
        gnorm = xlen(0.0, g, n);
        new_gradient_norm();
      } else if (fs < fnew) {
        fnew = fs;
      }
      if (0.0 < fnew && fnew < t2 && t2 <= f) {
        // Nearly feasible: restart from this basis for an exact phase 1.
        exch(pq, qpos);
        mode = 6;
        return Step::Monitor;
      }
    }
  }
  f = fnew;
  if (qpos == pq) {
    if (ninf == 0) {
      if (kmax > 0) return Step::Continue;
      record();
    } else {
      if (f <= 0.0) {
        ninf = 0;
        for (int j = nb + 1; j <= nmx; ++j) r(idx(j)) = std::fmax(r(idx(j)), 0.0);
        return Step::Phase;
      }
      if (ninfn < ninf) {
        ninf = ninfn;
        return Step::Continue;
      }
      record();
    }
    r(p) = -rp;
    return Step::Pricing;
  }
  r(p) = rpn;
  exch(pq, qpos);
  if (qeq) {
    ++peq;
    exch(peq, pq);
    lp(1) = pq + 1;
  }
  if (ninf > 0) {
    if (f <= 0.0) {
      ninf = 0;
      for (int j = nb + 1; j <= nmx; ++j) r(idx(j)) = std::fmax(r(idx(j)), 0.0);
      return Step::Phase;
    }
    if (ninfn < ninf) ninf = ninfn;
  }
  return Step::Continue;
}

// Step 11: the iteration record, a fresh phase-2 gradient, the guards
// against stagnation and cycling, then new multipliers.
Step Vorn::next_iteration() {
  record();
  if (ninf == 0 && kmax > 0) {
    gdotx(n, x, ws, lws, g);
    saipy(1.0, a, la, 0, g, n);
    gnorm = std::fmax(xlen(0.0, g, n), gnorm);
    if (stall_guard && f0 - f <= std::fmax(tol, std::fabs(f0) * t2) && sigma > 0.0)
      gtol *= 10.0;
    f0 = f;
    sigma = 0.0;
    new_gradient_norm();
  }
  if (h[1] == h[5] && h[2] == h[6] && h[3] == h[7] && h[4] == h[8]) {
    gtol *= 10.0;
    list(6, "gtol = ", gtol);
  }
  return Step::Multipliers;
}

// Step 12: optimal at level 1; refine by hot restarts, then finish.
Step Vorn::optimal() {
  // The stagnation and cycling guards raise gtol, which can hide
  // multipliers far above rounding (a steadily decreasing objective whose
  // steps are small relative to |f| raises it tenfold per iteration).  An
  // optimum found with a raised gtol is confirmed with the plain one, and a
  // significant multiplier continues the iteration, as long as f went down
  // since the last confirmation (so that cycling still ends here).  Any
  // decrease above rounding counts: near the optimum the decreases are
  // tiny relative to f while the multipliers they remove are not.  When f
  // has not gone down since the last confirmation, the point is accepted
  // when no multiplier is negative beyond the margin t2 relative to |g|
  // (within it a multiplier is within the accuracy that the guards trade
  // for progress).  The margin applies to the multipliers themselves, not
  // to the scaled ones that pricing compares: a long edge of an
  // ill-conditioned basis divides a multiplier larger than |g| by
  // thousands.  Beyond the margin the stagnation guard has traded the
  // hidden multipliers for steps too short to change f (a long run of
  // nearly degenerate exchanges in an ill-conditioned basis): it is
  // switched off for the rest of the call, and the iteration goes on with
  // the plain gtol, taking those short steps until the multipliers have the
  // right signs.  A second such optimum (the cycling guard raised gtol
  // again) ends with ifail = 8 instead of a false optimum.
  const double gbase = std::fmax(tol, tol * gnorm);
  if (gtol > gbase) {
    gtol = gbase;
    if (f < fconfirm - eps * std::fmax(1.0, std::fabs(f))) {
      fconfirm = f;
      return Step::Multipliers;
    }
    multipliers();
    int jmin = pq;
    price(jmin);
    if (rmin < 0.0 && most_negative_multiplier() < -t2 * std::fmax(1.0, gnorm)) {
      if (iprint > 0) list(nout, "optimum not confirmed: rmin =", rmin, "   gnorm =", gnorm);
      if (stall_guard) {
        stall_guard = false;
        return Step::Multipliers;
      }
      ifail = 8;
      return Step::Done;
    }
  }
  if (negative_curvature()) return Step::Major;
  record();
  if (iprint > 1) list(nout, "OPTIMAL at level 1");
  if (iprint > 2) vorn_dump_pairs(nout, "residual vector and indices", r, ls, nb + 1, nmx);
  ++nrepc;
  if (nrepc <= repc.nrep && npiv > thresh) {
    if (iprint > 0) list(nout, "refinement step #", nrepc);
    mode = 6;
    feasible_restart = ninf == 0;
    return Step::Warm;
  }
  return finish();
}

// Step 12.3: the end of an optimal call: active variables on their bounds,
// x projected, inactive variables with zero residual on theirs.
Step Vorn::finish() {
  if (iprint > 0) list(nout, "total number of restarts =", nrestart);
  if (ninf > 0) {
    ifail = 3;
    return Step::Done;
  }
  for (int j = lp(1); j <= nb; ++j) {
    int i = idx(j);
    if (i <= n) x(i) = ls(j) > 0 ? bl(i) : bu(i);
  }
  project_x();
  snap_inactive();
  ifail = 0;
  return Step::Done;
}

// Step 14: progress monitor after a restart.
Step Vorn::monitor() {
  if (level > 1) f = alp(1);
  if (ninf == 0) {
    if (!recorded || f <= fbest - t2 * gnorm) {
      fbest = f;
      recorded = true;
      noprog = 0;
    } else {
      ++noprog;
    }
  } else if (!recorded && f < fbest - t2 * gnorm) {
    fbest = f;
    noprog = 0;
  } else {
    ++noprog;
  }
  if (noprog > repc.nres) {
    ifail = 8;
    return Step::Done;
  }
  return Step::Start;
}

// Step 13.1: open level 2 on the constraints degenerate at this point:
// every inactive constraint with a zero residual, with free variables in
// the basis as without.  The steps of a level hold the free variables
// fixed (its directions have no null-space part), and a degenerate
// constraint left out of the level blocks the major iteration at a zero
// step when it returns, to open a level of its own for one exchange: on a
// QP with thousands of them (cvxqp3) that was one level per pivot.
Step Vorn::level_open() {
  const int top = move_degenerate(nb + 1);
  if (mlp < 3) {
    ifail = 5;
    list(nout, "mlp too small in VORN", mlp);
    return Step::Done;
  }
  lp(2) = top;
  level = 2;
  alp(1) = f;
  f = 0.0;
  if (iprint > 1) list(nout, "degeneracy: increase level to 2");
  if (iprint > 0) vorn_level_record(nout, npiv, level, f);
  wtol = t2;
  return Step::LevelRatio;
}

// Step 13.2: ratio test of the level over its degenerate constraints.
Step Vorn::level_ratio() {
  if (iprint > 2) {
    vorn_dump_pairs(nout, "residual vector and indices", r, ls, lp(level), nmx);
    vorn_dump_values(nout, "denominators", w, ls, lp(level), nmx);
  }
  alpha = big_step;
  qpos = 0;
  for (int j = lp(level); j <= nmx; ++j) {
    int i = idx(j);
    if (w(i) > 0.0 && r(i) >= 0.0 && r(i) / w(i) < alpha) {
      alpha = r(i) / w(i);
      qpos = j;
    }
  }
  if (qpos == 0) return Step::LevelUnbounded;
  qq = idx(qpos);
  if (std::fabs(w(qq)) > wtol) return Step::LevelStep;
  refine_s(p, nb, n, a, la, ls, s, y, wsF, lwsF);
  wold = w(qq);
  wtol = t1;
  reset_w(lp(level), nmx, upper_sense(), n, a, la, w, ls, s, wtol);
  if (iprint > 0) list(nout, "new and old values of w(qq)", w(qq), wold, qq);
  if (iprint > 2) vorn_dump_values(nout, "refined denominators", w, ls, lp(level), nmx);
  if (w(qq) * wold > 0.0) return check_factors(Step::LevelStep);
  // The test starts again with the threshold of an unrefined direction: the
  // lower one holds only for a denominator just refined, and a tiny one taken
  // without refinement makes the basis near-singular.
  w(qq) = 0.0;
  wtol = t2;
  return Step::LevelRatio;
}

// Step 13.3: the level step: an equality ends the levels, a decrease of the
// level objective exchanges p and qq, a new degeneracy opens a deeper level.
Step Vorn::level_step() {
  fnew = f + alpha * rp;
  if (iprint > 1) {
    list(nout, "alpha =", alpha, "   p =", p, "   qq =", qq);
    list(nout, "r(p),r(qq),w(qq) =", r(p), r(qq), w(qq));
  }
  if (is_eq(qq)) {
    clear_levels();
    level = 1;
    f = alp(1);
    fnew = f;
    alpha = 0.0;
    qeq = true;
    if (iprint > 1) list(nout, "EQTY:   p =", p, "   qq =", qq, "   return to level 1");
    return Step::Vertex;
  }
  if (fnew < f) {
    if (iprint > 1) list(nout, "replace", p, " by", qq);
    // x does not move inside a level, so g stays and the multipliers of the
    // new basis follow from B^(-1)a_qq, the solve that the pivot needs
    // anyway (kept for it); s is free once the exchange is decided.
    fbsub(n, 1, nb, a, la, qq, g, s, ls, wsF, lwsF, 1);
    const double dp = s(p);
    pivot(p, qq, n, nm, a, la, e, wsF, lwsF, ifail, npiv);
    if (ifail > 1) return Step::Done;
    if (ifail == 1) return pivot_failed("near singularity in pivot (4)");
    for (int j = lp(level); j <= nmx; ++j) {
      int i = idx(j);
      r(i) -= alpha * w(i);
      if (std::fabs(r(i)) <= tol) r(i) = 0.0;
    }
    f = fnew;
    r(p) = alpha <= tol ? 0.0 : alpha;
    if (iprint > 0) vorn_level_record(nout, npiv, level, f);
    // Fresh factors (the pivot refactorized) give fresh multipliers, which
    // bounds the drift of the carried ones to mxmc exchanges.
    if (refactorc.mc == 0 || dp == 0.0) {
      exch(pq, qpos);
      multipliers();
    } else {
      exchange_multipliers(1, nb, p, qq, pi, s, ls);
      exch(pq, qpos);
      signst(1, nb, 1, r, pi, e, ls, gtol);
      factored_multipliers = false;
    }
    return Step::LevelPrice;
  }
  if (r(qq) <= tol) {
    if (mlp < level + 2) {
      ifail = 5;
      list(nout, "mlp too small in VORN", mlp);
      return Step::Done;
    }
    r(qq) = 0.0;
    int top = move_degenerate(lp(level));
    alp(level) = f;
    f = 0.0;
    ++level;
    lp(level) = top;
    if (iprint > 1) list(nout, "degeneracy: increase level to ", level);
    if (iprint > 0) vorn_level_record(nout, npiv, level, f);
    wtol = t2;
    return Step::LevelRatio;
  }
  if (iprint > 1) list(nout, "** truncate r(p)");
  r(p) = 0.0;
  return Step::LevelPrice;
}

// Step 13.4: the level is unbounded; return to the level below.
Step Vorn::level_unbounded() {
  for (int j = lp(level); j <= nmx; ++j) r(idx(j)) = 0.0;
  int j0 = nb + 1 > lp(level - 1) ? nb + 1 : lp(level - 1);
  for (int j = j0; j <= lp(level) - 1; ++j) {
    int i = idx(j);
    w(i) = i <= n ? s(i) : aiscpr(n, a, la, i - n, s, 0.0);
  }
  signs(j0, lp(level) - 1, upper_sense(), w, ls, tol);
  --level;
  f = alp(level);
  if (iprint > 1) list(nout, "UNBOUNDED:   p =", p, "   return to level", level);
  if (level > 1) {
    wtol = t2;
    return Step::LevelRatio;
  }
  levret = true;
  return (kmax == 0 || ninf > 0) ? Step::MajorDump : Step::Major;
}

// Step 13.5: pricing inside a level (x does not move, only the basis).
Step Vorn::level_price() {
  dump_costs();
  turn_pseudo_bounds();
  int pqn = pq;
  optest(peq + 1, nb, r, e, ls, rmin, pqn);
  if (rmin != 0.0 && pqn >= lp(1)) {
    p = idx(pqn);
    pseudo = false;
    exch(pqn, lp(1));
    pq = lp(1);
    major_s(p, n, k, 0, a, la, wsF, lwsF, s, y, R, u, v, z, V, ws, lws, lp(level), nmx, w, ls,
            gamma, imax, smax, ep);
    e(p) = ep;
    signs(lp(level), nmx, upper_sense(), w, ls, tol);
    rp = slope();
    if (!(std::fabs(rp - r(p)) < -sgnf * r(p))) {
      refine_s(p, nb, n, a, la, ls, s, y, wsF, lwsF);
      rp = slope();
      if (iprint > 0) list(nout, "new and old values of r(p)", rp, r(p), e(p));
      if (-rp <= e(p) * gtol) {
        r(p) = 0.0;
        return Step::LevelPrice;
      }
      if (std::fabs(rp - r(p)) >= -sgnf * r(p)) {
        if (iprint > 0) list(nout, "refined r(p) is negligible", rp);
        r(p) = 0.0;
        return Step::LevelPrice;
      }
      r(p) = rp;
    }
    rp = r(p);
    wtol = t2;
    return Step::LevelRatio;
  }
  // The level ends only on multipliers from the factors: carried ones
  // are solved afresh and priced again.
  if (!factored_multipliers) {
    multipliers();
    return Step::LevelPrice;
  }
  if (iprint > 1) list(nout, "return to level 1");
  f = alp(1);
  clear_levels();
  level = 1;
  return rmin != 0.0 ? Step::Pricing : Step::Optimal;
}

// Whether the null space is to be held by CG from here on, before the dense
// factor fills up: in phase 2 at level 1, when the free variables and the
// bounds whose multipliers ask to be freed would exceed face_crossover (or
// kmax) together: a CG step costs a Hessian product, a few solves and
// vector operations, while growing R to k by single pivots costs O(k^3).
// Not at a degenerate point, where an inactive constraint other than a free
// variable (a row, or the bound of a variable that the active rows
// determine) has a zero residual: freeing thousands of bounds at once there
// meets such constraints one zero step at a time (the dense path keeps the
// face until it overflows).  While an active row may still be freed, only
// the bounds that ask count: the face solver frees a row alone and then
// minimises the whole face again by CG, where the dense path adds one column
// to R, so a null space grown by freeing rows one at a time stays with the
// dense factor (biggsb1, whose bounds are one-variable rows: 839 faces and
// 69000 CG steps, 4.6 s, against 562 pivots of the dense path, 0.1 s).
bool Vorn::face_wanted() {
  if (!face_cg_possible(n, kmax) || face_refused || ninf > 0 || level > 1) return false;
  // The count first: it is cheap, and most pricings of a small face end
  // there, before the O(n + m) test of degeneracy.
  int asking = 0;
  bool row_may_leave = false;
  for (int j = peq + 1; j <= nb; ++j) {
    const int i = idx(j);
    if (i > n)
      row_may_leave = true;
    else if (r(i) < 0.0)
      ++asking;
  }
  if ((row_may_leave ? asking : k + asking) <= std::min(kmax, face_crossover)) return false;
  // tv marks the free variables (it is scratch until the face solver runs).
  for (int i = 1; i <= n; ++i) tv(i) = 0.0;
  for (int j = 1; j <= k; ++j) tv(V(j)) = 1.0;
  for (int j = nb + 1; j <= nmx; ++j) {
    const int i = idx(j);
    if (r(i) == 0.0 && (i > n || tv(i) == 0.0)) return false;
  }
  return true;
}

// From here on the face is minimised by CG (R is left as it stands).
void Vorn::enter_face() {
  if (!face_counted) {
    ++facec.calls;
    fenter = fspan = f;
  }
  face_counted = true;
  large = true;
  face_fresh = true;
  g_current = false;
  lastq = 0;
  face_preconditioner(n, ws, lws, pre.hdiag);
  pre.held = 0;
  cmax = 0.0;
  for (int q = col_first(la, 0); q < col_end(la, 0); ++q) cmax = std::fmax(cmax, std::fabs(a(q)));
  if (iprint > 1) list(nout, "face minimised iteratively: k =", k, "   kmax =", kmax);
}

// out := Z'u: a gather on a face of bounds alone (the basis is then made of
// unit columns), a solve otherwise (s is scratch).
void Vorn::reduce_to_face(CRealView u, RealView out) {
  if (bound_face)
    for (int j = 1; j <= k; ++j) out(j) = u(V(j));
  else
    ztaq(0, n, k, a, la, u, out, s, V, wsF, lwsF);
}

// The reduced gradient rz := Z'g.
void Vorn::reduced_gradient() { reduce_to_face(g, rz); }

// A new face: f and g recomputed (unless the steps that led here kept
// them), CG started afresh, and its tolerances.
void Vorn::face_start() {
  // A row on a single variable (a bound written as a row) holds that
  // variable as a bound does: Z = E_V with such rows active too.
  bound_face = true;
  for (int j = 1; j <= nb && bound_face; ++j) {
    const int i = idx(j);
    bound_face = i <= n || col_end(la, i - n) - col_first(la, i - n) == 1;
  }
  choose_preconditioner();
  if (!g_current) {
    setfg2(n, kmax, a, la, x, f, g, ws, lws);
    g_exact = true;
    g_current = true;
  }
  reduced_gradient();
  // The scale of qp_kkt: the largest of c, Gx and c + Gx (c is stored
  // densely in a(1..n)).
  double gmax = 1.0, rz0 = 0.0;
  for (int i = 1; i <= n; ++i)
    gmax = std::fmax(gmax, std::fmax(std::fabs(g(i)), std::fabs(g(i) - a(i))));
  int imx = 1;
  linf(k, rz, rz0, imx);
  cg_tol = cg_rel * std::fmax(cmax, gmax);
  cg_loose = std::fmax(cg_tol, cg_eta * rz0);
  cg_rho = 0.0;
  cg_count = 0;
  rz_stall = 0;
  rz_exact = rz0;
  face_fresh = false;
  face_tight = false;
  ++facec.faces;
}

// The preconditioner of a new face: none with general constraints active;
// on a face of bounds alone the incomplete factor of G_VV formed for an
// earlier face of the call, when there is one, or the diagonal of G.  An
// old factor serves the face however the two differ: each variable it lost
// costs CG one step at most (M^(-1) restricted to the face differs from
// the inverse of the factor of the face by a term of that rank), each it
// gained is preconditioned by its diagonal.  A factor is formed afresh
// only for a face that CG has not minimised in face_fill steps
// (refresh_preconditioner), so that it costs at most what those steps did.
// The diagonal of G is that of Z'GZ only on a face of bounds alone; with
// general constraints active, Z mixes in the basic variables and the
// diagonal of the free ones can be far off (zero for a variable that enters
// the objective linearly but moves curved ones through the rows), so CG
// runs unpreconditioned there.
void Vorn::choose_preconditioner() {
  pre_current = false;
  pre.kind = !bound_face ? 0 : (pre.held > 0 ? 2 : 1);
}

// The incomplete factor of the current face, formed when CG has not
// minimised it in face_fill steps (or half the steps it may take on the
// face, when fewer) with the preconditioner it had; CG starts again from
// the point reached.  pre.held < 0: the stored Hessian admits
// no factor, the diagonal serves for the call.
void Vorn::refresh_preconditioner() {
  if (!bound_face || pre_current || pre.held < 0 || cg_count < std::min(face_fill, cg_cap() / 2))
    return;
  pre_current = true;
  cg_rho = 0.0;
  if (face_factor_incomplete(n, k, V, ws, lws, pre)) {
    ++facec.factors;
    return;
  }
  pre.held = -1;
  pre.kind = 1;
}

// One CG step on the face (face_move).  The face is first minimised
// loosely (the reduced gradient down by cg_eta), which is enough to tell
// the bounds that ask to be freed; only a face where none asks is
// minimised to cg_tol.
Step Vorn::face_step() {
  if (face_fresh) face_start();
  double rzmax = 0.0;
  int imx = 1;
  linf(k, rz, rzmax, imx);
  if (rzmax <= cg_tol && !g_exact) {
    // The updated gradient drifts from c + Gx: the face counts as minimised
    // only by the recomputed one, from which CG starts again otherwise,
    // unless restarts no longer bring it down (the limit of what the
    // solves and products resolve: the face cannot be minimised further).
    setfg2(n, kmax, a, la, x, f, g, ws, lws);
    g_exact = true;
    reduced_gradient();
    cg_rho = 0.0;
    linf(k, rz, rzmax, imx);
    rz_stall = rzmax > 0.5 * rz_exact ? rz_stall + 1 : 0;
    rz_exact = rzmax;
  }
  face_done = rzmax <= cg_tol;
  if (rzmax <= (face_tight ? cg_tol : cg_loose) || cg_count >= cg_cap() || rz_stall > 2)
    return Step::FacePrice;
  refresh_preconditioner();
  double kappa = 0.0, slope = 0.0;
  face_direction(n, k, a, la, wsF, lwsF, ws, lws, V, ls, nb + 1, nmx, bound_face, pre, rz, dv,
                 tv, cg_rho, s, y, g, w, kappa, slope);
  if (!(slope < 0.0) && cg_count > 0) {
    // Rounding has spoilt the conjugacy: start again along the
    // preconditioned steepest descent.
    cg_rho = 0.0;
    face_direction(n, k, a, la, wsF, lwsF, ws, lws, V, ls, nb + 1, nmx, bound_face, pre, rz,
                   dv, tv, cg_rho, s, y, g, w, kappa, slope);
  }
  if (!(slope < 0.0)) {
    face_done = true;
    return Step::FacePrice;
  }
  return face_move(slope, kappa);
}

// The step along s (slope g's < 0, curvature kappa): to the line minimum,
// to the first blocking constraint (which joins the active set), or,
// without positive curvature, to the first blocking constraint (none: the
// QP is unbounded).
Step Vorn::face_move(double slope, double kappa) {
  rp = -slope;
  if (kappa > 0.0)
    amax = rp / kappa;
  else
    amax = 2.0 * (f - fmin) / (std::sqrt(rp * rp - 2.0 * (f - fmin) * kappa) + rp);
  const double step = amax;
  for (;;) {
    amax = step;
    alpha = amax;
    qpos = 0;
    ratio(nb + 1, nmx, r, w, bl, bu, ls, amax, alpha, qpos, qm, ratio_tol());
    // An equality with a rounding-sized rate whose normal does not reach
    // the null space lies in the span of the active normals (as in the
    // dense step length): it does not block.
    if (qpos == 0 || !is_eq(idx(qpos)) || std::fabs(w(idx(qpos))) > t1) break;
    ztaq(idx(qpos), n, k, a, la, g, tv, s, V, wsF, lwsF);
    linf(k, tv, zmax, iz);
    if (zmax > t1) break;
    if (iprint > 1) list(nout, "dependent equality does not block:", idx(qpos));
    w(idx(qpos)) = 0.0;
  }
  fdrop = alpha * (slope + 0.5 * alpha * kappa);
  if (qpos == 0 && (kappa <= 0.0 || f + fdrop <= fmin)) return unbounded(false);
  if (qpos != 0 && m == 0 && projected_search(slope, kappa)) {
    face_done = false;
    return Step::FacePrice;
  }
  update(n, nb + 1, nmx, a, la, g, r, w, x, bl, bu, ls, alpha, ninfn, fs, tol);
  for (int i = 1; i <= n; ++i) g(i) += alpha * y(i);
  g_exact = false;
  f += fdrop;
  ++cg_count;
  ++facec.cg_steps;
  if (qpos == 0) {
    reduced_gradient();
    return Step::Face;
  }
  qq = idx(qpos);
  qeq = is_eq(qq);
  if (iprint > 1) list(nout, "face step blocked:  alpha =", alpha, "   qq =", qq, "   k =", k);
  return face_add();
}

// Whether the minimised face has a direction of negative curvature, which
// the CG steps from the reduced gradient need not have met (at a saddle on
// the face, Z'g lies in the positive eigenspace).  CG runs from zero on
// (Z'GZ) v = b for a fixed spread right-hand side b, whose Krylov space
// reaches every eigenvector, for at most cg_probe steps; a direction with
// curvature below -t1 per unit length is turned downhill and returned in s
// (w its rates, slope and kappa along it), for face_move.  Searched once
// per value of f, so that a step that cannot be taken ends here.
bool Vorn::face_curvature(double& slope, double& kappa) {
  constexpr int cg_probe = 30;
  if (k == 0 || !(f < fescape)) return false;
  fescape = f;
  // rz is the probe's residual and dv its direction; both are recomputed
  // when the face is minimised afresh.
  double rho = 0.0;
  for (int j = 1; j <= k; ++j) {
    rz(j) = std::sin(1.0 + 0.7548776662466927 * j);
    dv(j) = rz(j);
    rho += rz(j) * rz(j);
  }
  for (int it = 1; it <= cg_probe && it <= k && rho > 0.0; ++it) {
    face_along(n, k, a, la, wsF, lwsF, ws, lws, V, ls, nb + 1, nmx, bound_face, dv, tv, s, y, g,
               w, kappa, slope);
    const double ss = scpr(0.0, s, s, n);
    if (kappa < -t1 * ss) {
      if (slope > 0.0) {
        // Downhill: the direction, G s, the rates and the slope change sign.
        for (int i = 1; i <= n; ++i) {
          s(i) = -s(i);
          y(i) = -y(i);
        }
        for (int j = nb + 1; j <= nmx; ++j) w(idx(j)) = -w(idx(j));
        slope = -slope;
      }
      if (iprint > 1) list(nout, "negative curvature on the face:  kappa =", kappa);
      face_fresh = true;
      // A zero slope still leaves a descent along s (the curvature term).
      slope = std::fmin(slope, -tol * std::sqrt(ss));
      return true;
    }
    if (!(kappa > 0.0)) break;
    const double step = rho / kappa;
    reduce_to_face(y, tv);
    double rho_new = 0.0;
    for (int j = 1; j <= k; ++j) {
      rz(j) -= step * tv(j);
      rho_new += rz(j) * rz(j);
    }
    for (int j = 1; j <= k; ++j) dv(j) = rz(j) + rho_new / rho * dv(j);
    rho = rho_new;
  }
  reduced_gradient();
  return false;
}

// Constraint i (not active) takes the place in the basis of the free
// variable whose column of Z it reaches most, unless it is a free variable
// itself, which simply stops being free; the V-list loses that variable.
// Returns false, with nothing changed, when i does not reach the null
// space (ifail is then 0) or the pivot fails (ifail set).
bool Vorn::join_face(int i) {
  int at = 0;
  for (int j = 1; j <= k && at == 0; ++j)
    if (V(j) == i) at = j;
  if (at == 0) {
    ztaq(i, n, k, a, la, g, tv, s, V, wsF, lwsF);
    linf(k, tv, zmax, iz);
    if (zmax <= tol) return false;
    if (iprint > 1) list(nout, "replace", V(iz), " by", i);
    pivot(V(iz), i, n, nm, a, la, e, wsF, lwsF, ifail, npiv);
    if (ifail != 0) return false;
    at = iz;
  }
  V(at) = V(k);
  --k;
  return true;
}

// The blocking constraint qq joins the active set.  So does every other
// inactive constraint that the step left on its bound while moving onto it
// (a tie of the ratio test, within the rounding that update snaps to the
// bound): each would block the next step at zero length, one CG restart
// each (blockqp1: a thousand bounds met by one step).  One whose normal no
// longer reaches the null space stays inactive.
Step Vorn::face_add() {
  if (!join_face(qq)) {
    if (ifail > 1) return Step::Done;
    return pivot_failed(ifail == 1 ? "near singularity in pivot (3)"
                                   : "no available pivot in V-list");
  }
  activate_entered();
  face_fresh = true;
  for (int j = nb + 1; j <= nmx && k > 0; ++j) {
    const int i = idx(j);
    if (r(i) != 0.0 || !(w(i) > 0.0)) continue;
    if (!join_face(i)) {
      if (ifail > 1) return Step::Done;
      if (ifail == 1) return pivot_failed("near singularity in pivot (3)");
      continue;
    }
    qpos = j;
    qeq = is_eq(i);
    activate_entered();
  }
  return Step::Face;
}

// At the (loose) minimum of a face: multipliers from the basis factors and
// the optimality test.  Every active variable bound with a negative
// multiplier is freed at once (each moves into its feasible side along the
// first direction of the new face, however loosely the face was minimised);
// general inequalities are freed only from a face minimised to cg_tol where
// no bound asks to be freed (every one whose multiplier asks, free_rows).
// Only such a face proves optimality.
Step Vorn::face_price() {
  if (++nmajor > majors_allowed) {
    ifail = 8;
    return Step::Done;
  }
  if (iprint > 1) list(nout, "face minimised: k =", k, "   cg steps =", cg_count);
  record();
  newg();
  multipliers();
  int jmin = pq;
  price(jmin);
  bool bounds_ask = lp(1) > peq + 1;
  for (int j = peq + 1; j <= nb && !bounds_ask; ++j) bounds_ask = idx(j) <= n && r(idx(j)) < 0.0;
  if (!bounds_ask && !face_done) {
    if (cg_count >= cg_cap() || rz_stall > 2) {
      // CG cannot reach the face minimiser (an ill-conditioned face).  A
      // face that the dense factor holds goes back to it: R is formed
      // afresh, and a hot start takes the Newton step on the face.
      // Otherwise the step stops short of the minimiser.
      if (k <= kmax && face_factor(n, k, kmax, a, la, wsF, lwsF, ws, lws, V, ls, R, s, y, dv, tv)) {
        if (iprint > 0) list(nout, "face held by the dense factor again: k =", k);
        large = false;
        face_refused = true;
        gamma = 1.0;
        mode = 6;
        return Step::Warm;
      }
      ifail = 6;
      return Step::Done;
    }
    face_tight = true;
    return Step::Face;
  }
  if (rmin == 0.0) {
    double slope = 0.0, kappa = 0.0;
    if (face_curvature(slope, kappa)) return face_move(slope, kappa);
    if (iprint > 1) list(nout, "OPTIMAL at level 1");
    ++nrepc;
    // With rows active, the CG steps leave them off their bounds by the
    // rounding of the solves behind Z: a refinement restart's vertical
    // step puts x back on them, however few pivots were made.
    if (nrepc <= repc.nrep && (npiv > thresh || rows_active())) {
      if (iprint > 0) list(nout, "refinement step #", nrepc);
      mode = 6;
      feasible_restart = true;
      return Step::Warm;
    }
    return finish();
  }
  if (f < fprice - eps * std::fmax(1.0, std::fabs(f))) {
    fprice = f;
    face_stall = 0;
  } else if (++face_stall > repc.nres) {
    // Degenerate faces that free and fix the same constraints without a
    // decrease: the step ends where it stands.
    ifail = 6;
    return Step::Done;
  }
  if (++prices % price_span == 0) {
    // Faces that free and fix a handful of bounds in turn, each lowering f
    // by a sliver: when the last price_span pricings together lowered f by
    // less than slow_share of the decrease since the face solver took over,
    // the step ends where it stands.
    if (fspan - f <= slow_share * (fenter - f)) {
      ifail = 6;
      return Step::Done;
    }
    fspan = f;
  }
  face_fresh = true;
  if (m == 0 && projected_gradient()) return Step::Face;
  if (free_bounds() > 0) return Step::Face;
  return free_rows();
}

// Projected searches, for a QP of bounds alone (m = 0, so that every basis
// member is a unit column and the active set is bookkeeping).  The path
// P[x + t d] bends at every bound it meets; from t0 the trial step is
// halved until its decrease is at least mu times the linear prediction
// g'(P[x + t d] - x), and the first that passes (t > tmin) is taken.  Then
// the variables on a bound form the active set and the others are free
// (regroup_bounds), so that one step changes the thousands of bounds that a
// far trust region meets instead of one pivot or CG restart each.  dv and
// tv are scratch (the face changes whatever the outcome).  g and f follow
// the step; changed is the number of variables that joined or left the
// active set.  Returns false, with nothing changed, when no trial passes.
bool Vorn::projected_step(CRealView d, double t0, double tmin, int& changed) {
  constexpr double mu = 0.01;
  constexpr int trials = 20;
  RealView step = dv, gstep = tv;
  double t = t0;
  for (int trial = 1; trial <= trials && t > tmin; ++trial, t *= 0.5) {
    for (int i = 1; i <= n; ++i)
      step(i) = d(i) == 0.0 ? 0.0 : std::fmin(bu(i), std::fmax(bl(i), x(i) + t * d(i))) - x(i);
    gdotx(n, step, ws, lws, gstep);
    const double gd = scpr(0.0, g, step, n);
    const double q = gd + 0.5 * scpr(0.0, step, gstep, n);
    if (!(q < mu * gd)) continue;
    for (int i = 1; i <= n; ++i) {
      if (d(i) != 0.0) x(i) = std::fmin(bu(i), std::fmax(bl(i), x(i) + t * d(i)));
      g(i) += gstep(i);
    }
    f += q;
    g_exact = false;
    if (iprint > 1) list(nout, "projected search:  t =", t, "   tmin =", tmin);
    changed = regroup_bounds(gstep);
    ++facec.cg_steps;
    face_fresh = true;
    return true;
  }
  return false;
}

// The last breakpoint of the path P[x + t d]: where every moving variable
// has reached its bound.
double Vorn::last_breakpoint(CRealView d) const {
  double tlast = 0.0;
  for (int i = 1; i <= n; ++i) {
    if (d(i) > 0.0) tlast = std::fmax(tlast, (bu(i) - x(i)) / d(i));
    if (d(i) < 0.0) tlast = std::fmax(tlast, (bl(i) - x(i)) / d(i));
  }
  return tlast;
}

// The active set of a QP of bounds alone from x: the equalities stay at the
// head, every other variable on a bound is active (referred to it), every
// one off its bounds is free.  mark is scratch (n); returns how many
// variables joined or left the active set.
int Vorn::regroup_bounds(RealView mark) {
  for (int j = 1; j <= nmx; ++j) mark(idx(j)) = j <= nb ? 1.0 : 0.0;
  int changed = 0;
  nb = peq;
  k = 0;
  for (int j = peq + 1; j <= nmx; ++j) {
    const int i = idx(j);
    const bool on_bound = x(i) == bl(i) || x(i) == bu(i);
    changed += on_bound != (mark(i) != 0.0);
    if (on_bound) {
      ++nb;
      exch(j, nb);
      ls(nb) = x(i) == bl(i) ? i : -i;
    }
  }
  for (int j = nb + 1; j <= nmx; ++j) V(++k) = idx(j);
  lp(1) = peq + 1;
  int jdummy = 0, ndummy = 0;
  residuals(n, nb + 1, nmx, a, la, x, bl, bu, r, ls, jdummy, ndummy);
  return changed;
}

// The projected search along the CG direction s when a bound blocks its
// step alpha: from the line minimum (or the last breakpoint without
// positive curvature).
bool Vorn::projected_search(double slope, double kappa) {
  const double tlast = last_breakpoint(s);
  int changed = 0;
  return projected_step(s, kappa > 0.0 ? std::fmin(-slope / kappa, tlast) : tlast, alpha,
                        changed);
}

// Projected gradient steps from a face where bounds ask to be freed: all
// variables but the equalities move along -D^(-1)g (D the
// preconditioner), from the Cauchy step of the direction as projected at x
// (or the last breakpoint without positive curvature along it).  Bounds are
// freed and fixed together; the steps go on while they change the active
// set and still lower f by a tenth of the best step's decrease (then the
// face is left to CG).  Returns false when no step was taken.
bool Vorn::projected_gradient() {
  constexpr int steps = 20;
  double best = 0.0;
  bool moved = false;
  for (int step = 1; step <= steps; ++step) {
    RealView d = s;
    for (int i = 1; i <= n; ++i) d(i) = 0.0;
    for (int j = peq + 1; j <= nmx; ++j) {
      const int i = idx(j);
      const double di = -g(i) / pre.hdiag(i);
      if ((di < 0.0 && x(i) > bl(i)) || (di > 0.0 && x(i) < bu(i))) d(i) = di;
    }
    gdotx(n, d, ws, lws, y);
    const double curv = scpr(0.0, d, y, n), slope = scpr(0.0, g, d, n);
    if (!(slope < 0.0)) break;
    const double tlast = last_breakpoint(d), f0 = f;
    int changed = 0;
    if (!projected_step(d, curv > 0.0 ? std::fmin(-slope / curv, tlast) : tlast, 0.0, changed))
      break;
    moved = true;
    best = std::fmax(best, f0 - f);
    if (changed == 0 || f0 - f <= 0.1 * best) break;
  }
  return moved;
}

// Frees every active variable bound with a negative multiplier, and every
// pseudo-bound: one that holds a variable off its bounds has no reason to
// stay once CG holds the face (freeing only those whose multiplier asks
// would let the free region of a grid grow by one layer per face).  Each
// joins the free variables and the inactive constraints with its residual.
// Returns how many were freed.
int Vorn::free_bounds() {
  const int nb0 = nb;
  for (int j = nb; j > peq; --j) {
    const int i = idx(j);
    if (i > n || !(r(i) < 0.0 || j < lp(1))) continue;
    int at = j;
    if (at < lp(1)) {
      exch(at, lp(1) - 1);
      --lp(1);
      at = lp(1);
    }
    exch(at, nb);
    --nb;
    V(++k) = i;
  }
  if (nb < nb0) {
    int jdummy = 0, ndummy = 0;
    residuals(n, nb + 1, nb0, a, la, x, bl, bu, r, ls, jdummy, ndummy);
  }
  return nb0 - nb;
}

// Frees every general inequality with a negative multiplier: each leaves
// the basis for the variable that its vertex direction moves most, which
// becomes free.  Freed one per face, every row would cost a minimisation of
// the whole face by CG; a freed row that the first steps of the new face
// would violate blocks at once and comes back.
Step Vorn::free_rows() {
  const int nb0 = nb;
  for (int j = nb; j >= lp(1); --j) {
    const int i = idx(j);
    if (i <= n || !(r(i) < 0.0)) continue;
    tfbsub(n, a, la, i, s, s, wsF, lwsF, ep, 1);
    e(i) = ep;
    linf(n, s, smax, imax);
    if (iprint > 1) list(nout, "replace", i, " by", imax);
    pivot(i, imax, n, nm, a, la, e, wsF, lwsF, ifail, npiv);
    if (ifail > 1) return Step::Done;
    if (ifail == 1) return pivot_failed("near singularity in pivot (2)");
    exch(j, nb);
    --nb;
    V(++k) = imax;
  }
  int jdummy = 0, ndummy = 0;
  residuals(n, nb + 1, nb0, a, la, x, bl, bu, r, ls, jdummy, ndummy);
  return Step::Face;
}

void Vorn::run() {
  Step st = entry();
  while (st != Step::Done) {
    switch (st) {
      case Step::Start: st = start(); break;
      case Step::Warm: st = warm(); break;
      case Step::Residuals: st = residual_step(); break;
      case Step::DualStep: st = dual_step(); break;
      case Step::Classify: st = classify(); break;
      case Step::Phase: st = phase(); break;
      case Step::Multipliers: multipliers(); st = Step::Pricing; break;
      case Step::Pricing: st = pricing(); break;
      case Step::Major: st = major(); break;
      case Step::MajorDump:
        dump_step();
        wtol = t2;
        st = Step::StepLength;
        break;
      case Step::StepLength: st = step_length(); break;
      case Step::Degenerate: st = degenerate(); break;
      case Step::NullSpace: st = null_space(); break;
      case Step::Minor: st = minor(); break;
      case Step::Vertex: st = vertex(); break;
      case Step::Continue: st = next_iteration(); break;
      case Step::Optimal: st = optimal(); break;
      case Step::Truncate:
        r(p) = 0.0;
        if (pseudo) lp(1) = pq + 1;
        st = Step::Pricing;
        break;
      case Step::MajorRestart:
        k = 0;
        nb = n;
        mode = 2;
        feasible_restart = ninf == 0;
        ++nrestart;
        if (iprint > 0) list(nout, "major restart #", nrestart);
        st = Step::Monitor;
        break;
      case Step::Monitor: st = monitor(); break;
      case Step::LevelOpen: st = level_open(); break;
      case Step::LevelRatio: st = level_ratio(); break;
      case Step::LevelStep: st = level_step(); break;
      case Step::LevelUnbounded: st = level_unbounded(); break;
      case Step::LevelPrice: st = level_price(); break;
      case Step::Face: st = face_step(); break;
      case Step::FacePrice: st = face_price(); break;
      case Step::Done: break;
    }
  }
}

}  // namespace

void vorn(int n, int m, int& k, int kmax, CRealView a, Span0<const int> la, RealView x,
          CRealView bl, CRealView bu, double& f, double fmin, RealView g, RealView r, RealView w,
          RealView e, IntView ls, RealView alp, IntView lp, int mlp, int& peq, RealView ws,
          IntView lws, int mode, int& ifail, IntView info, int iprint, int nout) {
  Vorn run{n, m, n + m, k, kmax, a, la, x, bl, bu, f, fmin, g, r, w, e, ls, alp, lp, mlp, peq,
           ws, lws, mode, ifail, info(1), iprint, nout};
  run.run();
  facec.large = run.large ? 1 : 0;
}

}  // namespace tess
