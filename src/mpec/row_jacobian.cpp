// Jacobian columns of the complementarity rows, appended to the sparse store
// after the model rows and the added linear rows.
#include <algorithm>

#include "common/records.h"
#include "mpec/mpec.h"

namespace tess {

namespace {

// Append entry (value, row index v) to the store.  mxa counts every entry;
// one past the capacity la(0)-1 nothing more is written, so the caller's
// capacity check reports the shortfall and the store stays in bounds.
void put(double value, int v, int& mxa, Span1<double> a, Span0<int> la) {
  mxa += 1;
  if (mxa > la(0) - 1) return;
  a(mxa) = value;
  la(mxa) = v;
}

// Column of row r starts at the next entry (kept within capacity + 1).
void start_column(int r, int mxa, Span0<int> la) {
  la(la(0) + r) = std::min(mxa + 1, la(0));
}

// One row per condition, row m+q+j holding the two entries of condition j in
// form frm: (|rvar|, |lvar|) for the product (form 2), (|lvar|, |rvar|) for
// the others.  Both entries are stored also when zero.
void condition_columns(int frm, int m, int p, int q, int& mxa, Span1<const double> x,
                       Span1<const int> lvar, Span1<const int> rvar, Span1<const double> bl,
                       Span1<const double> bu, Span1<double> a, Span0<int> la) {
  for (int j = 1; j <= p; ++j) {
    const double h = side_value(lvar(j), x, bl, bu);
    const double l = side_value(rvar(j), x, bl, bu);
    double el = 0.0, er = 0.0;
    mpec_entries(frm, h, l, side_sign(lvar(j)), side_sign(rvar(j)), el, er);
    start_column(m + q + j, mxa, la);
    if (frm == 2) {
      put(er, std::abs(rvar(j)), mxa, a, la);
      put(el, std::abs(lvar(j)), mxa, a, la);
    } else {
      put(el, std::abs(lvar(j)), mxa, a, la);
      put(er, std::abs(rvar(j)), mxa, a, la);
    }
    if (frm == 5 && (h < 0.0 || l < 0.0)) list(6, "WARNING: neg. res. in MPEC grad.", h, l);
  }
}

}  // namespace

// Form 1: the single row m+q+1 (its start pointer already left by the rows
// before it) gets (|rvar|: s_l*h), (|lvar|: s_h*l) of every condition; then
// entries of the same variable are merged into the first one.  Column 0 must
// be the dense objective column (row indices 1..np in order).
void gradientsp(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> /*c1*/, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la) {
  const int first = la(la(0) + m + q + 1);
  for (int j = 1; j <= p; ++j) {
    const double h = side_value(lvar(j), x, bl, bu);
    const double l = side_value(rvar(j), x, bl, bu);
    double el = 0.0, er = 0.0;
    mpec_entries(1, h, l, side_sign(lvar(j)), side_sign(rvar(j)), el, er);
    put(er, std::abs(rvar(j)), mxa, a, la);
    put(el, std::abs(lvar(j)), mxa, a, la);
  }
  if (mxa > la(0) - 1) return;
  // One pass: the dense objective column holds la(v) = v for every variable
  // v, so while the row is merged la(v) carries -(position of v's entry) and
  // is restored afterwards.
  int last = first - 1;
  for (int k = first; k <= mxa; ++k) {
    const int v = la(k);
    if (la(v) < 0) {
      a(-la(v)) += a(k);
    } else {
      last += 1;
      a(last) = a(k);
      la(last) = v;
      la(v) = -last;
    }
  }
  for (int k = first; k <= last; ++k) la(la(k)) = la(k);
  mxa = last;
}

// Form 2: (|rvar|: s_l*h), (|lvar|: s_h*l) in row m+q+j.
void gradientpc(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> /*c1*/, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la) {
  condition_columns(2, m, p, q, mxa, x, lvar, rvar, bl, bu, a, la);
}

// Form 3: min(h, l).
void gradientmi(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> /*c1*/, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la) {
  condition_columns(3, m, p, q, mxa, x, lvar, rvar, bl, bu, a, la);
}

// Form 4: linear smoothed min.
void gradientlm(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> /*c1*/, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la) {
  condition_columns(4, m, p, q, mxa, x, lvar, rvar, bl, bu, a, la);
}

// Form 5: quadratic smoothed min; warns about negative side values.
void gradientqm(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> /*c1*/, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la) {
  condition_columns(5, m, p, q, mxa, x, lvar, rvar, bl, bu, a, la);
}

// Form 6: Fischer-Burmeister.
void gradientfb(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> /*c1*/, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la) {
  condition_columns(6, m, p, q, mxa, x, lvar, rvar, bl, bu, a, la);
}

// Form 7: natural residual.
void gradientnr(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> /*c1*/, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la) {
  condition_columns(7, m, p, q, mxa, x, lvar, rvar, bl, bu, a, la);
}

// Form 8: Chen-Chen-Kanzow.
void gradientcck(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, int& mxa,
                 Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                 Span1<const double> /*c1*/, Span1<const double> bl, Span1<const double> bu,
                 Span1<double> a, Span0<int> la) {
  condition_columns(8, m, p, q, mxa, x, lvar, rvar, bl, bu, a, la);
}

// Form 9: product rows m+q+j with (|rvar|: s_l*h), (|lvar|: s_h*l), then sum
// rows m+q+p+j with the constant entries (|lvar|: s_h), (|rvar|: s_l).
void gradientam(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, int& mxa,
                Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                Span1<const double> /*c1*/, Span1<const double> bl, Span1<const double> bu,
                Span1<double> a, Span0<int> la) {
  for (int j = 1; j <= p; ++j) {
    const double h = side_value(lvar(j), x, bl, bu);
    const double l = side_value(rvar(j), x, bl, bu);
    double el = 0.0, er = 0.0;
    mpec_entries(9, h, l, side_sign(lvar(j)), side_sign(rvar(j)), el, er);
    start_column(m + q + j, mxa, la);
    put(er, std::abs(rvar(j)), mxa, a, la);
    put(el, std::abs(lvar(j)), mxa, a, la);
  }
  for (int j = 1; j <= p; ++j) {
    start_column(m + q + p + j, mxa, la);
    put(side_sign(lvar(j)), std::abs(lvar(j)), mxa, a, la);
    put(side_sign(rvar(j)), std::abs(rvar(j)), mxa, a, la);
  }
}

void gradientmpec(int n, int m, int np, int mp, int p, int q, int& mxa,
                  Span1<const double> x, Span1<const int> lvar, Span1<const int> rvar,
                  Span1<const double> c1, Span1<const double> bl, Span1<const double> bu,
                  Span1<double> a, Span0<int> la) {
  switch (cmpec.compl_frm) {
    case 2: gradientpc(n, m, np, mp, p, q, mxa, x, lvar, rvar, c1, bl, bu, a, la); break;
    case 3: gradientmi(n, m, np, mp, p, q, mxa, x, lvar, rvar, c1, bl, bu, a, la); break;
    case 4: gradientlm(n, m, np, mp, p, q, mxa, x, lvar, rvar, c1, bl, bu, a, la); break;
    case 5: gradientqm(n, m, np, mp, p, q, mxa, x, lvar, rvar, c1, bl, bu, a, la); break;
    case 6: gradientfb(n, m, np, mp, p, q, mxa, x, lvar, rvar, c1, bl, bu, a, la); break;
    case 7: gradientnr(n, m, np, mp, p, q, mxa, x, lvar, rvar, c1, bl, bu, a, la); break;
    case 8: gradientcck(n, m, np, mp, p, q, mxa, x, lvar, rvar, c1, bl, bu, a, la); break;
    case 9: gradientam(n, m, np, mp, p, q, mxa, x, lvar, rvar, c1, bl, bu, a, la); break;
    case 10: stop_run("malfunction: circular smoothing has no complementarity rows");
    default: gradientsp(n, m, np, mp, p, q, mxa, x, lvar, rvar, c1, bl, bu, a, la); break;
  }
}

}  // namespace tess
