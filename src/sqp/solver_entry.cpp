// The solver entry: banner, report files, workspace checks and partition,
// scaling around the SQP iteration, final statistics.
#include <cstring>
#include <ctime>
#include <string_view>

#include "common/records.h"
#include "qp/qp.h"
#include "sqp/sqp.h"

namespace tess {

namespace {

bool banner_written = false;
bool reports_opened = false;

// Attaches unit to the file named by the problem name and suffix.
void open_report(int unit, const char* suffix) {
  char path[32];
  const int len = cpname.len;
  std::memcpy(path, cpname.name, static_cast<size_t>(len));
  std::strcpy(path + len, suffix);
  fopen(unit, path, 0);
}

// The report files and their opening records, once per process.
void open_reports(int n, int m, int nout) {
  reports_opened = true;
  if (nout != 6) open_report(nout, ".output");
  open_report(2, ".summary");
  const std::string_view name(cpname.name, static_cast<size_t>(cpname.len));
  for (int unit : {nout, 2}) {
    list(unit, "Problemname.........", name);
    list(unit, "No. of variables....", n);
    list(unit, "No. of constraints..", m);
  }
  static const char* const scaling[4] = {"NO SCALING", "USER PROVIDED VARIABLE SCALING",
                                         "USER PROVIDED CONSTRAINT SCALING",
                                         "USER PROVIDED VARIABLE & CONSTRAINT SCALING"};
  const int mode = scalec.scale_mode;
  if (mode >= 0 && mode <= 3) {
    list(nout, scaling[mode]);
    list(2, scaling[mode]);
  }
  list(2, "==================================================");
}

}  // namespace

void version(int nout) {
  if (banner_written) return;
  banner_written = true;
  fmt(nout, "(A)", "Tessarin: version 20020621");
}

double seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// lumora: see sqp.h.  The workspace checks come after the report files, so
// those exist even for a refused solve.  With scaling on, the scale copy
// takes the first n+m reals of the QP share, which the check includes.
void lumora(int n, int m, int kmax, int maxa, int maxf, int mlp, int mxwk, int mxiwk,
            int iprint, int& nout, int& ifail, double& rho, RealView x, RealView c, double& f,
            double fmin, RealView bl, RealView bu, RealView s, RealView a, Span0<int> la,
            RealView ws, IntView lws, RealView lam, Span1<char> cstype, RealView user,
            IntView iuser, int max_iter, IntView istat, RealView rstat,
            const ModelCallbacks& model) {
  modelc = model;
  version(nout);
  const double t0 = seconds();
  if (iprint > 0 && !reports_opened) open_reports(n, m, nout);
  mxm1c.mxm1 = n < m + 1 ? n : m + 1;

  const long need = ws_need(n, m, maxf, mlp);
  const long ineed = lws_need(n, m, mlp);
  const long need_real = scalec.scale_mode > 0 ? need + n + m : need;
  if (mxwk < need_real) {
    list(6, "NOT ENOUGH *real* WORKSPACE:", need_real, " > ", mxwk);
    ifail = 9;
    return;
  }
  wsc.mxws = static_cast<int>(mxwk - need);
  if (mxiwk < ineed) {
    list(6, "NOT ENOUGH *integer* WORKSPACE:", ineed, " > ", mxiwk);
    ifail = 10;
    return;
  }
  wsc.mxlws = static_cast<int>(mxiwk - ineed);

  SqpPieces wk;
  partition_ws(n, m, maxf, mlp, ws, lws, wk);
  init_scale(n, m, s, wk.wsq, x, bl, bu, lam, a, la);
  lumora1(n, m, kmax, maxa, maxf, mlp, wsc.mxws, wsc.mxlws, iprint, nout, ifail, rho, x, c, f,
          fmin, bl, bu, a, la, lam, cstype, s, user, iuser, max_iter, istat, rstat, wk);
  end_unscale(n, m, x, c, bl, bu, lam, s, a, la);
  const double time = seconds() - t0;
  if (iprint > 0) {
    print_stats(nout, ifail, f, rho, istat, rstat, time);
    print_stats(2, ifail, f, rho, istat, rstat, time);
  }
}

}  // namespace tess
