// The driver routine: stub and options in, problem arrays built, one call of
// the solver, summary lines, solve message and solution out.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/records.h"
#include "driver/driver.h"
#include "mpec/mpec.h"
#include "qp/qp.h"
#include "sqp/sqp.h"

extern "C" {
#include "getstub.h"
#include "jacpdim.h"
}

namespace tess {

namespace {

double t_start = 0.0;  // CPU time at the start of the driver

// Zeroed storage from the library's allocator, never freed.
template <class T>
T* zalloc(ASL* asl, long count) {
  return static_cast<T*>(M1zapalloc(sizeof(T) * static_cast<size_t>(std::max(count, 1L))));
}

// Stores the option defaults that are not the initial contents of their
// variables.
void store_defaults() {
  initlinc.initlin = 1;
  cmpec.compl_del = 0.1;
  cmpec.compl_kap = 1.0;
  cmpec.compl_lam = 0.7;
  cmpec.compl_tol = 0.0;
  cmpec.compl_sig = 10.0;
  cmpec.ncompl = 0;
  cmpec.compl_ini = 0;
  cmpec.compl_frm = 1;
}

// Integer variables are relaxed: the problem is solved as a continuous one.
void relax_integrality(ASL* asl) {
  long nint = long(asl->i.nbv_) + asl->i.niv_ + asl->i.nlvbi_ + asl->i.nlvci_ + asl->i.nlvoi_;
  if (nint != 0) {
    Printf("Ignoring integrality of %ld variables.\n", nint);
    asl->i.need_nl_ = 0;
  }
}

// Points the library at s for the two `scale` suffixes (before the read) and
// returns the suffix records.
SufDesc* declare_scale(ASL* asl, int kind, real* s) {
  SufDesc* d = suf_get_ASL(asl, "scale", kind);
  d->u.r = s;
  return d;
}

// After the read: non-positive (or missing) factors count as 1; the scale
// mode records which suffixes AMPL supplied.
void settle_scale(RealView s, const SufDesc* vs, const SufDesc* cs) {
  for (int j = 1; j <= s.size(); ++j)
    if (s(j) <= 0.0) s(j) = 1.0;
  scalec.scale_mode = ((vs->kind & ASL_Sufkind_input) ? 1 : 0) +
                      ((cs->kind & ASL_Sufkind_input) ? 2 : 0);
}

// Objective selection from the objno option.
void select_objective(ASL* asl) {
  const int nob = asl->i.n_obj_;
  drv.nobj = drv.objno - 1;
  if (nob == 0 && drv.objno == 1) {
    // "The first objective, or none if none exists": the default asks for
    // nothing wrong of a feasibility model, so it draws no complaint.
    drv.nobj = -1;
  } else if (drv.nobj < 0 || drv.nobj >= nob) {
    Fprintf(Stderr, "Bad objno = %d; must be > 0 and < %d\n", drv.objno, nob + 1);
    Fprintf(Stderr, "Use first objective (or no if none exists)\n");
    drv.nobj = nob > 0 ? 0 : -1;
  }
  drv.objsign = drv.nobj >= 0 && asl->i.objtype_[drv.nobj] ? -1.0 : 1.0;
}

// The log channel: a named problem always reports to files (channel 7,
// attached to the report file by the solver entry), an unnamed one to
// standard output only when printing.
void choose_channel() {
  if (drv.pname != nullptr) {
    drv.iprint = std::max(drv.iprint, 1);
    const int len = std::min(static_cast<int>(std::strlen(drv.pname)), 10);
    std::memset(cpname.name, ' ', 10);
    std::memcpy(cpname.name, drv.pname, static_cast<size_t>(len));
    cpname.len = len;
    drv.nout = 7;
    fopen(7, "/dev/null", 9);
  } else if (drv.iprint <= 0) {
    drv.nout = 7;
    fopen(7, "/dev/null", 9);
  } else {
    drv.nout = 6;
  }
}

// A stub cut short at a segment boundary reads without complaint from the
// library: the bounds it never reached keep the values they had before the
// read, and gradient entries are missing.  Before the read the bound block
// holds NaN, which only a bound segment that is itself corrupt ("nan")
// leaves behind; after it, every bound of the model must be a number and
// the gradient lists must hold the numbers of entries the header announced.  Returns 0 for a complete stub, else
// reports what is missing on standard error and returns 1.
int check_complete(ASL* asl, const char* stub, const real* bl, const real* bu, int np0) {
  const int n = asl->i.n_var_, m = asl->i.n_con_;
  const char* missing = nullptr;
  for (int j = 0; j < n && missing == nullptr; ++j)
    if (std::isnan(bl[j]) || std::isnan(bu[j])) missing = "variable bounds";
  for (int i = 0; i < m && missing == nullptr; ++i)
    if (std::isnan(bl[np0 + i]) || std::isnan(bu[np0 + i])) missing = "constraint bounds";
  long jac_read = 0, grad_read = 0;
  for (int i = 0; i < m; ++i)
    for (cgrad* cg = asl->i.Cgrad_[i]; cg; cg = cg->next) ++jac_read;
  for (int k = 0; k < asl->i.n_obj_; ++k)
    for (ograd* og = asl->i.Ograd_[k]; og; og = og->next) ++grad_read;
  if (missing == nullptr && jac_read != asl->i.nzc_) missing = "Jacobian entries";
  if (missing == nullptr && grad_read != asl->i.nzo_) missing = "objective gradient entries";
  if (missing == nullptr) return 0;
  Fprintf(Stderr, "%s.nl: %s missing or not numbers; the stub is truncated or corrupt\n", stub,
          missing);
  return 1;
}

// A lower bound at or above infty, or an upper bound at or below -infty,
// asks for a point beyond infinity: no clipping turns it into a bound the
// QP solver knows (its bound tests take both for an absent bound, or lose
// track of the active side).  Returns 0 when there is none, else reports
// the first on standard error and returns 1.
int check_bound_sides(ASL* asl, const char* stub, const real* bl, const real* bu, int np0) {
  const int n = asl->i.n_var_, m = asl->i.n_con_;
  const double infty = nlp_eps_inf.infty;
  for (int k = 0; k < n + m; ++k) {
    const int at = k < n ? k : np0 + k - n;
    const char* side = bl[at] >= infty ? "lower" : bu[at] <= -infty ? "upper" : nullptr;
    if (side == nullptr) continue;
    Fprintf(Stderr, "%s.nl: the %s bound of %s %d (%g) lies beyond infty (%g)\n", stub, side,
            k < n ? "variable" : "constraint", k < n ? k + 1 : k - n + 1,
            side[0] == 'l' ? bl[at] : bu[at], infty);
    return 1;
  }
  return 0;
}

// Entries of one list seen twice, or outside 1..n (indices counted from 0
// in lists that the library made): the structure a stub that passed the
// check still must have before the factorization builds on it.  mark holds
// n integers, list is a number not used before.
template <class Grad>
const char* list_fault(const Grad* g, int n, int* mark, int list, int& var) {
  for (; g != nullptr; g = g->next) {
    var = g->varno + 1;
    if (var < 1 || var > n) return "names a variable outside 1..n";
    if (mark[var - 1] == list) return "names a variable twice";
    mark[var - 1] = list;
  }
  return nullptr;
}

}  // namespace

int check_structure(ASL* asl, const char* stub) {
  const int n = asl->i.n_var_, m = asl->i.n_con_;
  int* mark = zalloc<int>(asl, n);
  int var = 0;
  for (int i = 0; i < m; ++i)
    if (const char* fault = list_fault(asl->i.Cgrad_[i], n, mark, i + 1, var)) {
      Fprintf(Stderr, "%s.nl: the Jacobian row of constraint %d %s (%d)\n", stub, i + 1, fault,
              var);
      return 1;
    }
  for (int k = 0; k < asl->i.n_obj_; ++k)
    if (const char* fault = list_fault(asl->i.Ograd_[k], n, mark, m + k + 1, var)) {
      Fprintf(Stderr, "%s.nl: the gradient of objective %d %s (%d)\n", stub, k + 1, fault, var);
      return 1;
    }
  return 0;
}

long largest_array(long n, long m, long ncc, long nnz) {
  // Upper bounds of np0, mp0 and pjp over the complementarity forms.
  const long np0 = n + 6 * ncc, mp0 = m + 6 * ncc + 1, pjp = nnz + np0 + 12 * ncc;
  return std::max(2 * (np0 + mp0), pjp + mp0 + 3);
}

namespace {

// The NLP's dimensions, which are also the allocation sizes np0, mp0: the
// model's own without complementarity, upper bounds with it.
void size_nlp(ASL* asl, Problem& pb) {
  pb.ncc = asl->i.n_cc_;
  drv.np = pb.np0 = drv.n;
  drv.mp = pb.mp0 = drv.m;
  if (pb.ncc > 0) mpec_size_problem(pb);
}

// The lengths of the two workspaces: mxws and mxlws, or those sized to
// the NLP handed to the solver where the options leave them unset.
void workspace_lengths(ASL* asl, const Problem& pb, long& mxws, long& mxlws) {
  mxws = drv.mxwk;
  mxlws = drv.mxiwk;
  wsfixc.ws = mxws >= 0;
  wsfixc.lws = mxlws >= 0;
  if (mxws >= 0 && mxlws >= 0) return;
  const long nzh = sphes_setup_ASL(asl, nullptr, -1, asl->i.n_obj_ > 0, drv.m > 0, 1);
  long sized_ws = 0, sized_lws = 0;
  problem_workspace(drv.np, drv.mp, drv.p, std::min(drv.kmax, drv.np), drv.maxf, drv.mlp, pb.pjp,
                    nzh, sized_ws, sized_lws);
  if (mxws < 0) mxws = std::min(sized_ws, static_cast<long>(INT_MAX));
  if (mxlws < 0) mxlws = std::min(sized_lws, static_cast<long>(INT_MAX));
}

// The summary lines, printed whatever the print level.
void print_summary(double f, CRealView rstat) {
  Printf("Lumora objective function   = %g\n", f);
  Printf("       constraint violation = %g\n", rstat(5));
}

}  // namespace

int load_problem(char** argv, Problem& pb) {
  t_start = xectim_();
  store_defaults();
  ASL* asl = ASL_alloc(ASL_read_pfgh);
  vorn_count.zprint = -2;

  char* stub = getstops_ASL(asl, argv, option_info());
  if (stub == nullptr) usage_ASL(option_info(), 1);
  if (check_stub_file(stub, nlp_eps_inf.infty) != 0) return 2;
  FILE* nl = jac0dim_ASL(asl, stub, static_cast<ftnlen>(std::strlen(stub)));
  asl->i.Fortran_ = 1;
  relax_integrality(asl);

  const int n = asl->i.n_var_, m = asl->i.n_con_;
  const long need = largest_array(n, m, asl->i.n_cc_, asl->i.nzc_);
  if (need > std::numeric_limits<int>::max()) {
    Fprintf(Stderr, "%s.nl: the problem needs arrays of %ld elements, more than %d\n", stub, need,
            std::numeric_limits<int>::max());
    return 2;
  }
  drv.n = n;
  drv.m = m;
  drv.kmax = std::min(drv.kmax, n);
  size_nlp(asl, pb);
  const int np0 = pb.np0, mp0 = pb.mp0, len = np0 + mp0;

  real* x0 = zalloc<real>(asl, np0);
  real* lam = zalloc<real>(asl, len);
  real* bnd = zalloc<real>(asl, 2L * len);
  real* bl = bnd;
  real* bu = bnd + len;
  std::fill(bnd, bnd + 2L * len, std::numeric_limits<real>::quiet_NaN());
  asl->i.X0_ = x0;
  asl->i.pi0_ = lam + np0;
  asl->i.LUv_ = bl;
  asl->i.Uvx_ = bu;
  asl->i.LUrhs_ = bl + np0;
  asl->i.Urhsx_ = bu + np0;

  real* s = zalloc<real>(asl, len);
  SufDecl suftab[] = {
      {const_cast<char*>("scale"), nullptr, ASL_Sufkind_var | ASL_Sufkind_real, 0},
      {const_cast<char*>("scale"), nullptr, ASL_Sufkind_con | ASL_Sufkind_real, 0},
      {const_cast<char*>("rc"), nullptr, ASL_Sufkind_var | ASL_Sufkind_real | ASL_Sufkind_outonly,
       0}};
  suf_declare_ASL(asl, suftab, 3);
  SufDesc* vs = declare_scale(asl, ASL_Sufkind_var | ASL_Sufkind_real, s);
  SufDesc* cs = declare_scale(asl, ASL_Sufkind_con | ASL_Sufkind_real, s + np0);

  pfgh_read_ASL(asl, nl, ASL_findgroups);
  if (check_complete(asl, stub, bl, bu, np0) != 0 || check_structure(asl, stub) != 0 ||
      check_bound_sides(asl, stub, bl, bu, np0) != 0)
    return 2;
  // The block is zero outside the model's own bounds, as allocated.
  std::replace_if(bnd, bnd + 2L * len, [](real v) { return std::isnan(v); }, 0.0);
  pb.s = RealView(s, len);
  settle_scale(pb.s, vs, cs);
  asl->i.congrd_mode = 1;
  const double infty = nlp_eps_inf.infty;
  for (int j = 0; j < len; ++j) {
    bl[j] = std::max(bl[j], -infty);
    bu[j] = std::min(bu[j], infty);
  }
  pb.fmin = -infty;
  drv.bl = RealView(bl, len);
  drv.bu = RealView(bu, len);

  pb.lam = RealView(lam, len);
  if (pb.ncc > 0) mpec_check(pb);

  drv.gs = RealView(zalloc<real>(asl, np0), np0);
  drv.y = RealView(zalloc<real>(asl, m), m);
  drv.OW = RealView(zalloc<real>(asl, asl->i.n_obj_), asl->i.n_obj_);
  pb.x = RealView(zalloc<real>(asl, np0), np0);
  pb.c = RealView(zalloc<real>(asl, mp0), mp0);
  drv.c1 = RealView(zalloc<real>(asl, mp0), mp0);
  pb.user = RealView(zalloc<real>(asl, 1), 1);
  pb.iuser = IntView(zalloc<int>(asl, 1), 1);
  pb.cstype = Span1<char>(zalloc<char>(asl, mp0), mp0);
  pb.pjp = asl->i.nzc_ + np0 + 6 * drv.p;
  pb.a = RealView(zalloc<real>(asl, pb.pjp), pb.pjp);
  pb.la = Span0<int>(zalloc<int>(asl, pb.pjp + mp0 + 3L), pb.pjp + mp0 + 3);
  pb.la(0) = pb.pjp + 1;
  pb.istat = IntView(zalloc<int>(asl, 14), 14);
  pb.rstat = RealView(zalloc<real>(asl, 7), 7);

  for (int j = 1; j <= n; ++j) {
    pb.x(j) = x0[j - 1];
    pb.lam(j) = 0.0;
  }
  select_objective(asl);
  // The solver's multipliers are those of the minimization it makes, so
  // the dual values AMPL sends for a maximization change sign, as those it
  // gets back do.
  if (drv.objsign < 0.0)
    for (int j = 1; j <= len; ++j) pb.lam(j) = -pb.lam(j);
  for (int i = 1; i <= m; ++i) pb.cstype(i) = i <= asl->i.nlc_ ? 'N' : 'L';
  choose_channel();
  const int setup = drv.p > 0 ? mpec_setup(pb) : 0;
  if (setup != 0) return setup;
  long mxws = 0, mxlws = 0;
  workspace_lengths(asl, pb, mxws, mxlws);
  return allocate_workspaces(mxws, mxlws, pb) ? 0 : 1;
}

namespace {

// istat of a solve that went on from earlier ones: their counts added, the
// largest filter lengths the largest of all; the null-space dimension is
// the last solve's.
void add_statistics(CIntView before, IntView istat) {
  for (int i = 2; i <= 14; ++i)
    istat(i) = i == 12 || i == 13 ? std::max(istat(i), before(i)) : istat(i) + before(i);
}

// Hands result row ifail to the library's solution writer: the solve
// message, and the primal values and constraint multipliers when the row
// returns values.
void write_result(ASL* asl, int ifail, const Problem& pb, double t_solve0) {
  asl->p.solve_code_ = result_num(ifail, pb.rstat(5), nlp_eps_inf.eps);
  if (drv.timing != 0) drv.evals.t_solve = xectim_() - t_solve0;
  char msg[1024];
  solve_message(msg, sizeof msg, ifail, pb.istat, drv.timing, drv.evals);
  const bool values = solinfo[ifail].values;
  // The bound multipliers are the reduced costs, in the sign convention of
  // the constraint multipliers; Pyomo loads them into a suffix named rc.
  if (values) suf_rput_ASL(asl, "rc", ASL_Sufkind_var, pb.lam.data());
  write_sol_ASL(asl, msg, values ? pb.x.data() : nullptr,
                values ? pb.lam.data() + drv.np : nullptr, option_info());
  flush_channels();
}

// The solution file of a solve that an internal inconsistency ended
// (stop_run): the abandoned row, whose solve message carries the stop's
// message, and no values.
void write_abandoned(const char* message) {
  ASL* asl = cur_ASL;
  asl->p.solve_code_ = solinfo[abandoned_row].code;
  char msg[1024];
  abandoned_message(msg, sizeof msg, message);
  write_sol_ASL(asl, msg, nullptr, nullptr, option_info());
}

}  // namespace

int MAIN__(int argc, char** argv) {
  (void)argc;
  Problem pb;
  const int loaded = load_problem(argv, pb);
  if (loaded == 2) return 1;
  ASL* asl = cur_ASL;
  if (loaded == 11 || loaded == 12) {
    // The model cannot be evaluated at its start point: nothing to solve,
    // but AMPL still gets the result.
    write_result(asl, loaded, pb, xectim_());
    return 0;
  }
  if (loaded != 0) return 0;

  drv.evals.t_ampl = xectim_() - t_start;
  const double t_solve0 = xectim_();
  int ifail = 0;
  double f = 0.0;
  int before[14] = {};  // the statistics of the solves a restart went on from
  set_stop_handler(write_abandoned);
  do {
    for (int i = 1; i <= 14; ++i) before[i - 1] = pb.istat(i);
    ifail = 0;
    lumora(drv.np, drv.mp, drv.kmax, pb.pjp, drv.maxf, drv.mlp, pb.ws.size(), pb.lws.size(),
           drv.iprint, drv.nout, ifail, drv.rho, pb.x, pb.c, f, pb.fmin, drv.bl, drv.bu, pb.s,
           pb.a, pb.la, pb.ws, pb.lws, pb.lam, pb.cstype, pb.user, pb.iuser,
           drv.maxiter - before[1], pb.istat, pb.rstat, model_callbacks());
    add_statistics(CIntView(before, 14), pb.istat);
  } while (enlarge_workspace(ifail, pb));
  flush_channels();
  if (ifail < 0 || (ifail > 10 && ifail != 13))
    stop_run("malfunction: solver returned an unknown ifail");

  // The library's objective value already holds the constant term
  // (objconst_ASL), so only the sign of a maximization is undone.
  if (drv.nobj >= 0) f = drv.objsign * f;
  if (drv.p > 0) {
    mpec_summary(pb, f);
  } else {
    print_summary(f, pb.rstat);
  }
  if (drv.objsign < 0.0)
    for (int j = 1; j <= pb.lam.size(); ++j) pb.lam(j) = -pb.lam(j);
  ifail = final_row(start_failure(ifail, drv.evals), pb.rstat(5), nlp_eps_inf.eps);
  write_result(asl, ifail, pb, t_solve0);
  return 0;
}

}  // namespace tess
