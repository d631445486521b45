// qpcheck STUB [kmax=K] [mode=M] [rho=R] [iprint=P] [perturb=E] [warm=W]
//
// Forms the first QP that the SQP method solves at the start point of an
// AMPL stub (gradient, Jacobian and Hessian of the objective at the start
// point projected into its bounds; simple bounds intersected with a box of
// radius R, default 10; linearised constraint bounds), solves it with
// qpsolve in the start mode M (default 1, the mode of the SQP method's first
// QP), checks the answer from the problem data alone and prints
//   result=<ifail> k=<k> pivots=<n> f=<value> kkt=<v>
// where v is the largest scaled violation of the optimality conditions.
// When qpsolve passes a too small kmax as success (its warning "kmax too
// small"), the result printed is vorn's 6: the QP was not solved.
// With iprint=P > 0 the QP log (qpsolve's print level P) goes to standard
// output before that line.  perturb=E scales the linear term by
// 1 + E sin(i); with warm=W the unperturbed QP is solved first (mode M) and
// the perturbed one then in mode W from what that solve left, and the line
// describes the second solve.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "common/records.h"
#include "driver/driver.h"
#include "qp/qp.h"
#include "sqp/sqp.h"

// The library's headers come last: their short macro names must not reach
// the solver's own headers.
extern "C" {
#include "asl_pfgh.h"
}

namespace {

constexpr double infty = 1e20;

double clip(double v) { return v < -infty ? -infty : (v > infty ? infty : v); }

int usage() {
  fprintf(stderr, "usage: qpcheck STUB [kmax=K] [mode=M] [rho=R] [iprint=P] [perturb=E] [warm=W]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* stub = argv[1];
  int kmax = 500, mode = 1, iprint = 0, warm = -1;
  double rho = 10.0, perturb = 0.0;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "kmax=", 5) == 0)
      kmax = std::atoi(argv[i] + 5);
    else if (std::strncmp(argv[i], "mode=", 5) == 0)
      mode = std::atoi(argv[i] + 5);
    else if (std::strncmp(argv[i], "rho=", 4) == 0)
      rho = std::atof(argv[i] + 4);
    else if (std::strncmp(argv[i], "iprint=", 7) == 0)
      iprint = std::atoi(argv[i] + 7);
    else if (std::strncmp(argv[i], "perturb=", 8) == 0)
      perturb = std::atof(argv[i] + 8);
    else if (std::strncmp(argv[i], "warm=", 5) == 0)
      warm = std::atoi(argv[i] + 5);
    else
      return usage();
  }

  ASL_pfgh* asl = reinterpret_cast<ASL_pfgh*>(ASL_alloc(ASL_read_pfgh));
  asl->i.return_nofile_ = 1;
  FILE* nl = jac0dim(const_cast<char*>(stub), static_cast<fint>(std::strlen(stub)));
  if (nl == nullptr) {
    fprintf(stderr, "qpcheck: cannot open %s\n", stub);
    return 1;
  }
  const int n = n_var, m = n_con;
  std::vector<double> x0(n, 0.0), lu(2 * n), lur(2 * (m > 0 ? m : 1));
  X0 = x0.data();
  LUv = lu.data();
  LUrhs = lur.data();
  if (pfgh_read(nl, ASL_findgroups | ASL_return_read_err) != 0) {
    fprintf(stderr, "qpcheck: cannot read %s\n", stub);
    return 1;
  }
  for (int i = 0; i < n; ++i)
    x0[i] = std::fmax(clip(lu[2 * i]), std::fmin(clip(lu[2 * i + 1]), x0[i]));

  // Derivatives at the start point; the objective is evaluated last so that
  // the Hessian belongs to it.
  fint ne = 0;
  xknown(x0.data());
  std::vector<double> cval(m > 0 ? m : 1, 0.0), grad(n, 0.0), row(n, 0.0);
  if (m > 0) conval(x0.data(), cval.data(), &ne);
  int nnzj = 0;
  for (int j = 0; j < m; ++j)
    for (cgrad* cg = asl->i.Cgrad_[j]; cg; cg = cg->next) ++nnzj;
  if (n_obj > 0) {
    objval(0, x0.data(), &ne);
    objgrd(0, x0.data(), grad.data(), &ne);
  }
  if (ne != 0) {
    fprintf(stderr, "qpcheck: evaluation error at the start point\n");
    return 1;
  }

  // The column store: column 0 dense, then the constraint gradients.
  const int cap = n + nnzj;
  std::vector<double> a(cap, 0.0);
  std::vector<int> la(cap + m + 3, 0);
  la[0] = cap + 1;
  int pos = 1;
  la[la[0]] = 1;
  for (int i = 1; i <= n; ++i, ++pos) {
    a[pos - 1] = grad[i - 1];
    la[pos] = i;
  }
  for (int j = 1; j <= m; ++j) {
    la[la[0] + j] = pos;
    congrd(j - 1, x0.data(), row.data(), &ne);
    for (cgrad* cg = asl->i.Cgrad_[j - 1]; cg; cg = cg->next, ++pos) {
      a[pos - 1] = row[cg->varno];
      la[pos] = cg->varno + 1;
    }
  }
  la[la[0] + m + 1] = pos;

  // The Hessian of the objective (zero multipliers), upper triangle.
  int nnzh = 0;
  std::vector<double> hval;
  std::vector<int> hrow, hcol(n + 1, 0);
  if (n_obj > 0) {
    nnzh = static_cast<int>(sphsetup(0, 0, 0, 1));
    hval.assign(nnzh > 0 ? nnzh : 1, 0.0);
    sphes(hval.data(), 0, nullptr, nullptr);
    for (int k = 0; k < nnzh; ++k) hrow.push_back(asl->i.sputinfo_->hrownos[k] + 1);
    for (int j = 0; j <= n; ++j) hcol[j] = asl->i.sputinfo_->hcolstarts[j] + 1;
  } else {
    for (int j = 0; j <= n; ++j) hcol[j] = 1;
  }
  xunknown();

  // The QP: bounds on the step d within the box of radius rho, and the
  // linearised constraints.
  const int nm = n + m;
  std::vector<double> bl(nm), bu(nm);
  for (int i = 0; i < n; ++i) {
    bl[i] = std::fmax(clip(lu[2 * i]) - x0[i], -rho);
    bu[i] = std::fmin(clip(lu[2 * i + 1]) - x0[i], rho);
  }
  for (int j = 0; j < m; ++j) {
    const double lo = clip(lur[2 * j]), up = clip(lur[2 * j + 1]);
    bl[n + j] = lo <= -infty ? -infty : lo - cval[j];
    bu[n + j] = up >= infty ? infty : up - cval[j];
  }
  if (kmax > n) kmax = n;
  if (kmax < 0) kmax = 0;

  // qpsolve raises the reservations to at least 6n+m reals and 10n+1
  // integers, so that later QPs find vorn's data at the same places.
  const int kk = nnzh, ll = 1 + nnzh + n + 1;
  const long kkres = kk > 6L * n + m ? kk : 6L * n + m;
  const long llres = ll > 10L * n + 1 ? ll : 10L * n + 1;
  const long kkk = tess::vorn_need(n, nm, kmax);
  // Room for the basis factorization of a fixed length: a basis whose
  // factors outgrow it ends with result 7 here as in the solver with that
  // length, instead of filling a far larger profile slowly.
  const long mxws = kkres + kkk + 5L * n + tess::fixed_ws_length;
  const long mxlws = llres + tess::vorn_int_need(n, kmax) + 8L * n + nm + 1000L;
  std::vector<double> ws(static_cast<size_t>(mxws), 0.0);
  std::vector<int> lws(static_cast<size_t>(mxlws), 0);
  for (int k = 0; k < nnzh; ++k) {
    ws[k] = hval[k];
    lws[k + 1] = hrow[k];
  }
  lws[0] = 1 + nnzh;
  for (int j = 1; j <= n + 1; ++j) lws[nnzh + j] = hcol[j - 1];
  tess::hessc.hess_set = n_obj > 0 ? 1 : 0;
  tess::scalec.scale_mode = 0;
  tess::scalec.off = 0;
  tess::wsc.kk = kk;
  tess::wsc.ll = ll;
  tess::wsc.mxws = static_cast<int>(mxws);
  tess::wsc.mxlws = static_cast<int>(mxlws);

  const int mlp = 1000;
  std::vector<double> d(n, 0.0), g(n), r(nm), w(nm), e(nm), alp(mlp);
  std::vector<int> ls(nm), lp(mlp), info(1, 0);
  std::vector<char> cstype(m > 0 ? m : 1, 'L');
  for (int i = 0; i < nm; ++i) ls[i] = i + 1;
  int k = 0, peq = 0, ifail = 0, npiv = 0, nlow = 0, nhigh = 0;
  double f = 0.0;
  // The log goes to a scratch file, which also tells whether qpsolve let a
  // too small kmax pass (it then returns 0 for a QP it did not solve).
  // The file is unlinked at once (a reader stays open on it), so that an
  // interrupted run leaves nothing behind.
  char logname[] = "/tmp/qpcheck_XXXXXX";
  const int logfd = mkstemp(logname);
  FILE* logread = nullptr;
  if (logfd >= 0) {
    close(logfd);
    tess::attach(7, logname);
    logread = fopen(logname, "r");
    unlink(logname);
  } else {
    tess::attach(7, "/dev/null");
  }
  using tess::CRealView, tess::RealView, tess::IntView, tess::CIntView;
  auto solve = [&](int solve_mode) {
    tess::qpsolve(n, m, k, kmax, CRealView(a.data(), cap),
                  tess::Span0<const int>(la.data(), cap + m + 3), RealView(d.data(), n),
                  CRealView(bl.data(), nm), CRealView(bu.data(), nm), f, -infty,
                  RealView(g.data(), n), RealView(r.data(), nm), RealView(w.data(), nm),
                  RealView(e.data(), nm), IntView(ls.data(), nm), RealView(alp.data(), mlp),
                  IntView(lp.data(), mlp), mlp, peq, RealView(ws.data(), static_cast<int>(mxws)),
                  IntView(lws.data(), static_cast<int>(mxlws)),
                  tess::Span1<const char>(cstype.data(), m), solve_mode, ifail,
                  IntView(info.data(), 1), iprint, 7, npiv, nlow, nhigh);
  };
  // The linear term perturbed: c(i) := c(i) (1 + perturb sin(i)).
  auto perturb_c = [&]() {
    for (int i = 1; i <= n; ++i) a[i - 1] *= 1.0 + perturb * std::sin(static_cast<double>(i));
  };
  if (warm >= 0) {
    // Solve the QP, then the perturbed one warm from what the first left.
    solve(mode);
    perturb_c();
    solve(warm);
  } else {
    perturb_c();
    solve(mode);
  }

  std::vector<double> gt(n), res(n);
  const double kkt = tess::qp_kkt(
      n, m, k, kmax, CRealView(a.data(), cap), tess::Span0<const int>(la.data(), cap + m + 3),
      CRealView(d.data(), n), CRealView(bl.data(), nm), CRealView(bu.data(), nm),
      CRealView(r.data(), nm), CIntView(ls.data(), nm), RealView(ws.data(), static_cast<int>(mxws)),
      IntView(lws.data(), static_cast<int>(mxlws)), RealView(gt.data(), n), RealView(res.data(), n));
  tess::detach(7);
  bool kmax_short = false;
  if (logread != nullptr) {
    char line[256];
    while (fgets(line, sizeof line, logread)) {
      if (strstr(line, "WARNING: kmax too small") != nullptr) kmax_short = true;
      if (iprint > 0) fputs(line, stdout);
    }
    fclose(logread);
  }
  tess::flush_channels();
  printf("result=%d k=%d pivots=%d f=%.10g kkt=%.3g\n", kmax_short ? 6 : ifail, k, npiv, f,
         kkt);
  return 0;
}
