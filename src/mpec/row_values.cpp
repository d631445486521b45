// Values of the rows that the complementarity set-up added: slacked model
// constraints, the linear rows of doubly bounded pairs and the
// complementarity rows of each form.
#include <algorithm>

#include "common/records.h"
#include "mpec/mpec.h"
#include "sparse/sparse.h"

namespace tess {

namespace {

// Move variable |k| onto its bounds.
void project_side(int k, Span1<const double> bl, Span1<const double> bu, Span1<double> x) {
  const int v = k > 0 ? k : -k;
  x(v) = std::max(bl(v), std::min(bu(v), x(v)));
}

// Value of condition j in form frm.  A negative value means a side lies
// outside its bound: both variables are projected onto their bounds in x and
// the value counts as 0.  A NaN goes back as it is.
double condition_value(int frm, int j, Span1<const int> lvar, Span1<const int> rvar,
                       Span1<const double> bl, Span1<const double> bu, Span1<double> x) {
  const double h = side_value(lvar(j), x, bl, bu);
  const double l = side_value(rvar(j), x, bl, bu);
  const double phi = mpec_value(frm, h, l);
  if (!(phi < 0.0)) return phi;
  project_side(lvar(j), bl, bu, x);
  project_side(rvar(j), bl, bu, x);
  return 0.0;
}

// One row per condition: c(m+q+j) := value of condition j in form frm.
void condition_rows(int frm, int m, int p, int q, Span1<const int> lvar,
                    Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
                    Span1<double> x, Span1<double> c) {
  for (int j = 1; j <= p; ++j) c(m + q + j) = condition_value(frm, j, lvar, rvar, bl, bu, x);
}

}  // namespace

// Form 1: the single row m+q+1 is the sum of the products, negative
// products counting as 0.
void confunsp(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c) {
  double sum = 0.0;
  for (int j = 1; j <= p; ++j) sum += condition_value(1, j, lvar, rvar, bl, bu, x);
  c(m + q + 1) = sum;
}

// Form 2: row m+q+j is h*l.
void confunpc(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c) {
  condition_rows(2, m, p, q, lvar, rvar, bl, bu, x, c);
}

// Form 3: row m+q+j is min(h, l).
void confunmi(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c) {
  condition_rows(3, m, p, q, lvar, rvar, bl, bu, x, c);
}

// Form 4: linear smoothed min.
void confunlm(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c) {
  condition_rows(4, m, p, q, lvar, rvar, bl, bu, x, c);
}

// Form 5: quadratic smoothed min.
void confunqm(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c) {
  condition_rows(5, m, p, q, lvar, rvar, bl, bu, x, c);
}

// Form 6: Fischer-Burmeister.
void confunfb(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c) {
  condition_rows(6, m, p, q, lvar, rvar, bl, bu, x, c);
}

// Form 7: natural residual.
void confunnr(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c) {
  condition_rows(7, m, p, q, lvar, rvar, bl, bu, x, c);
}

// Form 8: Chen-Chen-Kanzow.
void confuncck(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, Span1<const int> lvar,
               Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
               Span1<double> x, Span1<double> c) {
  condition_rows(8, m, p, q, lvar, rvar, bl, bu, x, c);
}

// Form 9: row m+q+j is h*l, row m+q+p+j is h+l; x is never projected.
void confunam(int /*n*/, int m, int /*np*/, int /*mp*/, int p, int q, Span1<const int> lvar,
              Span1<const int> rvar, Span1<const double> bl, Span1<const double> bu,
              Span1<double> x, Span1<double> c) {
  for (int j = 1; j <= p; ++j) {
    const double h = side_value(lvar(j), x, bl, bu);
    const double l = side_value(rvar(j), x, bl, bu);
    c(m + q + j) = h * l;
    c(m + q + p + j) = h + l;
  }
}

void confunmpec(int n, int m, int np, int mp, int p, int q, Span1<const int> lvar,
                Span1<const int> rvar, Span1<const int> cslack, Span1<const double> bl,
                Span1<const double> bu, Span1<double> x, Span1<double> c,
                Span1<const double> a, Span0<const int> la) {
  for (int i = 1; i <= m; ++i) {
    if (cslack(i) > 0) c(i) -= x(cslack(i));
  }
  for (int r = m + 1; r <= m + q; ++r) c(r) = aiscpr(np, a, la, r, x, 0.0);
  switch (cmpec.compl_frm) {
    case 2: confunpc(n, m, np, mp, p, q, lvar, rvar, bl, bu, x, c); break;
    case 3: confunmi(n, m, np, mp, p, q, lvar, rvar, bl, bu, x, c); break;
    case 4: confunlm(n, m, np, mp, p, q, lvar, rvar, bl, bu, x, c); break;
    case 5: confunqm(n, m, np, mp, p, q, lvar, rvar, bl, bu, x, c); break;
    case 6: confunfb(n, m, np, mp, p, q, lvar, rvar, bl, bu, x, c); break;
    case 7: confunnr(n, m, np, mp, p, q, lvar, rvar, bl, bu, x, c); break;
    case 8: confuncck(n, m, np, mp, p, q, lvar, rvar, bl, bu, x, c); break;
    case 9: confunam(n, m, np, mp, p, q, lvar, rvar, bl, bu, x, c); break;
    case 10: stop_run("malfunction: circular smoothing has no complementarity rows");
    default: confunsp(n, m, np, mp, p, q, lvar, rvar, bl, bu, x, c); break;
  }
}

}  // namespace tess
