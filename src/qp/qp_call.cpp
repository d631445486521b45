// The QP call interface: qpsolve wraps every vorn call of the SQP method
// with stable workspace reservations, crash recovery, projection of the
// step and statistics; print_qp dumps a QP readably.
#include <array>
#include <cmath>
#include <utility>

#include "common/records.h"
#include "qp/qp.h"

namespace tess {

namespace {

template <std::size_t... I>
std::array<RecordItem, sizeof...(I)> blank_items(std::index_sequence<I...>) {
  return {((void)I, RecordItem(0))...};
}

// One list-directed record: head, then count groups of the items that
// item(i, out) puts into out (at most three per group), then tail.  Long
// records are written in pieces of a fixed number of items, so nothing is
// allocated; each piece is a record of its own.
template <class F>
void list_groups(int nout, const char* head, int count, F item, const char* tail) {
  constexpr int cap = 60;
  std::array<RecordItem, cap + 1> items = blank_items(std::make_index_sequence<cap + 1>());
  RecordItem* buf = items.data();
  int nb = 0;
  buf[nb++] = RecordItem(head);
  for (int i = 1; i <= count; ++i) {
    if (nb + 3 > cap) {
      list_items(nout, buf, nb);
      nb = 0;
    }
    nb += item(i, buf + nb);
  }
  if (tail[0] != '\0') buf[nb++] = RecordItem(tail);
  list_items(nout, buf, nb);
}

// The pairs (value, row index) of column j of the store.
void list_column(int nout, CRealView a, Span0<const int> la, int j) {
  const int first = la(la(0) + j), end = la(la(0) + j + 1);
  list_groups(
      nout, "", end - first,
      [&](int i, RecordItem* out) {
        out[0] = RecordItem(a(first + i - 1));
        out[1] = RecordItem(la(first + i - 1));
        return 2;
      },
      "");
}

int iabs(int i) { return i < 0 ? -i : i; }

// Raises the reservation mark to the current need.  A warm start relies on
// vorn's data staying where the marks put it, so a mark raised before a warm
// start forces a fresh one (mode 2) and says so.
void raise_mark(int need, bool warm, const char* text, int iprint, int nout, int& mark,
                int& mode) {
  if (need <= mark) return;
  mark = need;
  if (!warm) return;
  mode = 2;
  if (iprint > 0) {
    list(nout, text);
    list(2, text);
  }
}

}  // namespace

// qpsolve: see qp.h.  Records go to nout and, for the warnings, to the
// summary channel 2.
void qpsolve(int n, int m, int& k, int kmax, CRealView a, Span0<const int> la, RealView x,
             CRealView bl, CRealView bu, double& f, double fmin, RealView g, RealView r,
             RealView w, RealView e, IntView ls, RealView alp, IntView lp, int mlp, int& peq,
             RealView ws, IntView lws, Span1<const char> cstype, int& mode, int& ifail,
             IntView info, int iprint, int nout, int& npiv, int& nqp_low, int& nqp_high) {
  static bool first_call = true;
  if (first_call) {
    first_call = false;
    noutc.nout = nout;
    kkll_maxc.kk_max = 6 * n + m;
    kkll_maxc.ll_max = 10 * n + 1;
  }
  if (mode <= 3) epsc.emin = scalec.scale_mode > 1 ? 1.0 : 0.0;

  // Keep vorn's data at the same places in ws and lws between calls: a warm
  // start is only possible while the reservations fit the marks.
  const bool warm = mode > 2;
  raise_mark(wsc.kk, warm, "*** kk too small; reset mode to 2 ***", iprint, nout,
             kkll_maxc.kk_max, mode);
  raise_mark(wsc.ll, warm, "*** ll too small; reset mode to 2 ***", iprint, nout,
             kkll_maxc.ll_max, mode);
  wsc.kk = kkll_maxc.kk_max;
  wsc.ll = kkll_maxc.ll_max;

  qptolc.qptol = epsc.tol;
  iprintc.qp_iprint = iprint - 3 > 0 ? iprint - 3 : 0;
  ++vorn_count.nqp;
  if (iprint > 1) list(nout, "Solving QP No.", vorn_count.nqp, "  mode = ", mode);
  if (vorn_count.nqp == vorn_count.zprint || (vorn_count.zprint == -1 && iprint > 2))
    print_qp(n, m, k, kmax, x, a, la, bl, bu, ws, lws, ls, mode, nout, 3, cstype);

  // A crashed solve (ifail = 8) is retried from x = 0 with mode 1, then
  // mode 0; a huge vertical step forces one cold restart, and only one: the
  // cold solve of a problem whose data span hundreds of orders of magnitude
  // can make one again, for ever.
  const int mode0 = mode;
  int ncrash = 0;
  bool step_restarted = false;
  for (;;) {
    if (mode <= 3)
      ++nqp_low;
    else
      ++nqp_high;
    vorn(n, m, k, kmax, a, la, x, bl, bu, f, fmin, g, r, w, e, ls, alp, lp, mlp, peq, ws, lws,
         mode, ifail, info, iprintc.qp_iprint, nout);
    npiv = info(1);
    if (iprint > 1)
      list(nout, "Solved QP # ", vorn_count.nqp, "  mode = ", mode, "  ifail = ", ifail);
    const bool crash = ifail == 8;
    if (!crash && vstepc.vstep >= 1e20 && step_restarted) vstepc.vstep = 0.0;
    if (crash) {
      ++ncrash;
      for (int i = 1; i <= n; ++i) x(i) = 0.0;
      mode = 2 - ncrash;
    } else if (vstepc.vstep >= 1e20) {
      step_restarted = true;
      ncrash = 2;
      mode = 0;
      for (int i = 1; i <= n; ++i) x(i) = 0.0;
    }
    if (crash && ncrash <= 2) {
      if (iprint > 0) {
        list(nout, "QP crash: resolve QP mode", mode, " pass", ncrash);
        list(2, "QP crash: resolve QP mode", mode, " pass", ncrash);
      }
    } else if (!crash && vstepc.vstep >= 1e20) {
      if (iprint > 0) {
        list(nout, "QP with large vertical step", vstepc.vstep, " resolve");
        list(2, "QP with large vertical step", vstepc.vstep, " resolve");
      }
      vstepc.vstep = 0.0;
    } else {
      break;
    }
  }
  if (ifail != 8)
    mode = mode0;
  else if (mode < 0)
    mode = 0;

  for (int i = 1; i <= n; ++i)
    x(i) = std::isnan(x(i)) ? bu(i) : std::fmax(bl(i), std::fmin(bu(i), x(i)));

  if (ifail == 6) {
    list(nout, "WARNING: kmax too small: continue anyway");
    if (iprint > 0) list(2, "WARNING: kmax too small: continue anyway");
    ifail = 0;
    for (int j = peq + 1; j <= n - k; ++j) {
      double& rj = r(iabs(ls(j)));
      rj = std::isnan(rj) ? 0.0 : std::fmax(rj, 0.0);
    }
  }

  if (iprintc.qp_iprint > 0) {
    const int nb = n - k, nm = n + m;
    list(nout, "vorn--fail ", ifail, " vorn--q ", f, " vorn--k ", k);
    list(nout, "vorn--d  ", x);
    list(nout, "vorn--g  ", g);
    list(nout, "vorn--ls ", ls.sub(1, nb), "    #  ", ls.sub(nb + 1, nm - nb));
    auto pair = [&](int first) {
      return [&, first](int i, RecordItem* out) {
        int j = first + i - 1;
        out[0] = RecordItem(r(iabs(ls(j))));
        out[1] = RecordItem(ls(j));
        return 2;
      };
    };
    list_groups(nout, "vorn--mul", nb, pair(1), "");
    list_groups(nout, "vorn--res", nm - nb, pair(nb + 1), "");
  }
}

// print_qp: see qp.h.
void print_qp(int n, int m, int k, int kmax, CRealView x, CRealView a, Span0<const int> la,
              CRealView bl, CRealView bu, CRealView ws, CIntView lws, CIntView ls, int mode,
              int nout, int iprint, Span1<const char> cstype) {
  (void)k, (void)kmax, (void)x, (void)cstype;
  if (iprint <= 2) return;
  const int nm = n + m;
  list(nout);
  list(nout, "---------------------------");
  list(nout, "Printing data from QP solve");
  list(nout, "===========================");
  list(nout);
  list(nout, "1) Linear part of objective");
  list_column(nout, a, la, 0);
  list(nout, "2) Quadratic part of objective");
  if (hessc.hess_set > 0) {
    const int base = lws(1), off = scalec.off;
    for (int i = 1; i <= n; ++i) {
      const int first = lws(base + i), end = lws(base + i + 1);
      list_groups(
          nout, "row ", end - first + 1,
          [&](int j, RecordItem* out) {
            if (j == 1) {
              out[0] = RecordItem(i);
              return 1;
            }
            const int e = first + j - 2;
            out[0] = RecordItem(ws(off + e));
            out[1] = RecordItem(lws(e + 1));
            out[2] = RecordItem("; ");
            return 3;
          },
          "");
    }
  }
  list(nout, "3) Linear constraints");
  if (mode < 4) {
    for (int j = 1; j <= m; ++j) {
      list(nout, "Jacobian matrix: row", j);
      list_column(nout, a, la, j);
    }
    list(nout, "4) Simple bounds (lower, upper)");
    list(nout, bl.sub(1, n));
    list(nout, bu.sub(1, n));
    list(nout, "5) General bounds (lower, upper)");
    list(nout, bl.sub(n + 1, m));
    list(nout, bu.sub(n + 1, m));
  } else {
    for (int i = 1; i <= nm; ++i) {
      const int c = iabs(ls(i));
      if (c > n) {
        list(nout, "Jacobian matrix: row", c - n);
        list_column(nout, a, la, c - n);
      }
    }
    list(nout, "4) ALL bounds (lower, upper)");
    auto bound = [&](CRealView b) {
      return [&, b](int i, RecordItem* out) {
        const int c = iabs(ls(i));
        out[0] = RecordItem(b(c));
        out[1] = RecordItem(c);
        return 2;
      };
    };
    list_groups(nout, "", nm, bound(bl), "");
    list_groups(nout, "", nm, bound(bu), "");
  }
  list(nout);
  list(nout, "------------------------------------------------");
  list(nout);
}

}  // namespace tess
