// Post-processing of an MPEC solution: multipliers of the reformulated
// problem folded back onto the model, complementarity measure, degeneracy
// summary.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/records.h"
#include "mpec/mpec.h"

namespace tess {

namespace {

// Absolute, unscaled tolerance. getmpecdeg applies it both to multipliers and to distances from a
// bound, so changing it moves all three degeneracy counts.
constexpr double degeneracy_tol = 1e-12;

// Fold multiplier u of the row of condition j (form frm) into the bound
// multipliers of its two variables: lam(v) += u * (row entry at v).  The
// solver's stationarity reads g = sum of lam(row) * (row gradient) + lam(v)
// over the bounds, so the row's term u * (entry at v) moves onto v's bound
// as it stands; for a slack this makes its folded multiplier the one of the
// slacked model row.
void fold_condition(int frm, int j, double u, Span1<const int> lvar, Span1<const int> rvar,
                    Span1<double> lam, Span1<const double> x, Span1<const double> bl,
                    Span1<const double> bu) {
  // Both sides are taken at the final x, so the entries below are the row's gradient at the
  // solution point. In form 2 with lvar = +3, rvar = -5, x(3) - bl(3) = 0, bu(5) - x(5) = 2 and u
  // = 4, the entries are el = 2 and er = 0, so lam(3) grows by 8 and lam(5) stays as it was.
  const double h = side_value(lvar(j), x, bl, bu);
  const double l = side_value(rvar(j), x, bl, bu);
  double el = 0.0, er = 0.0;
  mpec_entries(frm, h, l, side_sign(lvar(j)), side_sign(rvar(j)), el, er);
  // Adding rather than assigning keeps the solver's own bound multiplier and lets a variable that
  // occurs in several conditions, or on both sides of one, collect every contribution.
  lam(std::abs(lvar(j))) += u * el;
  lam(std::abs(rvar(j))) += u * er;
}

// The plain product h * l, whatever the form, which makes the measure comparable between forms.
// Nothing is clipped: a side slightly below zero gives a negative term when the other side is
// positive.
double condition_product(int j, Span1<const int> lvar, Span1<const int> rvar,
                         Span1<const double> x, Span1<const double> bl,
                         Span1<const double> bu) {
  return side_value(lvar(j), x, bl, bu) * side_value(rvar(j), x, bl, bu);
}

// Steps shared by every form after the folding: split variables add their
// difference to the variable they stand for (which keeps the multiplier of
// a bound of its own: a one-variable row hands its bounds to its variable),
// slacks hand their bound multiplier to their constraint; then the
// degeneracy summary.
void finish_postpr(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
                   Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
                   Span1<double> lam, Span1<const double> x, Span1<const double> c,
                   Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
                   double compl_, double maxcmult, int iprint, int nout) {
  const int lp = la(0);
  for (int r = m + 1; r <= m + q; ++r) {
    const int k = la(lp + r);
    lam(la(k)) += lam(la(k + 1)) - lam(la(k + 2));
  }
  for (int i = 1; i <= m; ++i) {
    if (cslack(i) > 0) lam(np + i) = lam(cslack(i));
  }
  getmpecdeg(n, np, m, mp, p, istat1, istat2, lvar, rvar, lam, x, c, bl, bu, compl_, maxcmult,
             iprint, nout);
}

// Forms with one row per condition (2..8) and form 9, whose product row
// m+q+j is folded: compl sums the plain products, maxcmult the largest |u|.
void postpr_rows(int frm, int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
                 Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
                 Span1<double> lam, Span1<const double> x, Span1<const double> c,
                 Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
                 double& compl_, double& maxcmult, int iprint, int nout) {
  // Both results start at zero, which is also what the caller receives when p = 0.
  compl_ = 0.0;
  maxcmult = 0.0;
  for (int j = 1; j <= p; ++j) {
    // lam holds np bound multipliers, then m model rows, q added linear rows and the rows of the
    // form. With np = 10, m = 4, q = 1, the row of condition 2 is entry 17. Folding writes only to
    // variable entries, so the multipliers of later conditions are still the solver's when they
    // are read here.
    const double u = lam(np + m + q + j);
    fold_condition(frm, j, u, lvar, rvar, lam, x, bl, bu);
    compl_ += condition_product(j, lvar, rvar, x, bl, bu);
    maxcmult = std::max(maxcmult, std::fabs(u));
  }
  finish_postpr(n, np, m, mp, p, q, istat1, istat2, lvar, rvar, cslack, lam, x, c, bl, bu, la,
                compl_, maxcmult, iprint, nout);
}

}  // namespace

// Form 1: the single row's multiplier is folded for every condition; compl
// is that row's last evaluated value.
void postprsp(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout) {
  // Form 1 has one row, the sum of all products, so its gradient is the sum of the conditions'
  // product entries and the same u applies to each of them.
  const double u = lam(np + m + q + 1);
  for (int j = 1; j <= p; ++j) fold_condition(1, j, u, lvar, rvar, lam, x, bl, bu);
  maxcmult = std::fabs(u);
  // Taken from c as stored, not recomputed from x as postpr_rows does, so c must belong to the
  // same point as x.
  compl_ = c(m + q + 1);
  finish_postpr(n, np, m, mp, p, q, istat1, istat2, lvar, rvar, cslack, lam, x, c, bl, bu, la,
                compl_, maxcmult, iprint, nout);
}

// Form 2 folds with the product's partials: the variable of side h receives u times l, that of
// side l receives u times h, each with its side's sign.
void postprpc(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout) {
  postpr_rows(2, n, np, m, mp, p, q, istat1, istat2, lvar, rvar, cslack, lam, x, c, bl, bu, la,
              compl_, maxcmult, iprint, nout);
}

// Form 3 gives the whole multiplier to the smaller side. A tie at a positive value splits it in
// halves, and at h = l = 0 nothing is folded.
void postprmi(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout) {
  postpr_rows(3, n, np, m, mp, p, q, istat1, istat2, lvar, rvar, cslack, lam, x, c, bl, bu, la,
              compl_, maxcmult, iprint, nout);
}

// Form 4 gives the whole multiplier to one side when that side is at most 1/sigma of the other.
// With sigma = 10, h = 0.1 and l = 2 give entries 1 and 0, while h = 1 and l = 2 give 1/11 each.
// At h = l = 0 nothing is folded.
void postprlm(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout) {
  postpr_rows(4, n, np, m, mp, p, q, istat1, istat2, lvar, rvar, cslack, lam, x, c, bl, bu, la,
              compl_, maxcmult, iprint, nout);
}

// Form 5 differs from form 4 only between the two outer regions, where the partials come from
// quadratic_min instead of being constant.
void postprqm(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout) {
  postpr_rows(5, n, np, m, mp, p, q, istat1, istat2, lvar, rvar, cslack, lam, x, c, bl, bu, la,
              compl_, maxcmult, iprint, nout);
}

// In form 6 a side at zero with the other positive takes the whole multiplier: h = 0, l = 2 gives
// entries 1 and 0. At h = l = 0 both entries are zero.
void postprfb(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout) {
  postpr_rows(6, n, np, m, mp, p, q, istat1, istat2, lvar, rvar, cslack, lam, x, c, bl, bu, la,
              compl_, maxcmult, iprint, nout);
}

// In form 7 the active side's entry is slightly below one: with sigma = 10, h = 0 and l = 2 give w
// = 2 and entries 0.975 and 0.
void postprnr(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout) {
  postpr_rows(7, n, np, m, mp, p, q, istat1, istat2, lvar, rvar, cslack, lam, x, c, bl, bu, la,
              compl_, maxcmult, iprint, nout);
}

// Form 8 mixes the entries of form 6 with those of the product, so they grow with the other side:
// with lambda = 0.7, h = 0 and l = 2 give 0.7 + 0.3 * 2 = 1.3 and 0.
void postprcck(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
               Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
               Span1<double> lam, Span1<const double> x, Span1<const double> c,
               Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
               double& compl_, double& maxcmult, int iprint, int nout) {
  postpr_rows(8, n, np, m, mp, p, q, istat1, istat2, lvar, rvar, cslack, lam, x, c, bl, bu, la,
              compl_, maxcmult, iprint, nout);
}

// Form 9: only the product rows' multipliers are folded and measured.
void postpram(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
              Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
              Span1<double> lam, Span1<const double> x, Span1<const double> c,
              Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
              double& compl_, double& maxcmult, int iprint, int nout) {
  // Form 9 uses the same product partials as form 2. This relies on the product rows being the
  // first p rows after m + q.
  postpr_rows(9, n, np, m, mp, p, q, istat1, istat2, lvar, rvar, cslack, lam, x, c, bl, bu, la,
              compl_, maxcmult, iprint, nout);
}

// Form 10 never reaches a solve.
void postprcs(int /*n*/, int /*np*/, int /*m*/, int /*mp*/, int /*p*/, int /*q*/,
              int /*istat1*/, int /*istat2*/, Span1<const int> /*lvar*/,
              Span1<const int> /*rvar*/, Span1<const int> /*cslack*/, Span1<double> /*lam*/,
              Span1<const double> /*x*/, Span1<const double> /*c*/,
              Span1<const double> /*bl*/, Span1<const double> /*bu*/,
              Span0<const int> /*la*/, double& /*compl_*/, double& /*maxcmult*/,
              int /*iprint*/, int /*nout*/) {}

// Selects the routine by cmpec.compl_frm, which must still be the form used for the solve, since
// the multipliers are folded with that form's partials. lam is changed in place and the folding
// accumulates, so a second call on the same lam would count the row multipliers twice.
void postprocessmpec(int n, int np, int m, int mp, int p, int q, int istat1, int istat2,
                     Span1<const int> lvar, Span1<const int> rvar, Span1<const int> cslack,
                     Span1<double> lam, Span1<const double> x, Span1<const double> c,
                     Span1<const double> bl, Span1<const double> bu, Span0<const int> la,
                     double& compl_, double& maxcmult, int iprint, int nout) {
  using Postpr = decltype(&postprsp);
  // Position frm - 1 holds the routine of form frm, so the order of this table is fixed by the
  // form numbers.
  static constexpr Postpr by_form[] = {postprsp, postprpc, postprmi, postprlm, postprqm,
                                       postprfb, postprnr, postprcck, postpram, postprcs};
  const int frm = cmpec.compl_frm;
  // Any value outside 2..10 is handled as form 1, which also keeps the table index in range.
  const Postpr postpr = frm >= 2 && frm <= 10 ? by_form[frm - 1] : postprsp;
  postpr(n, np, m, mp, p, q, istat1, istat2, lvar, rvar, cslack, lam, x, c, bl, bu, la, compl_,
         maxcmult, iprint, nout);
}

void getmpecdeg(int n, int np, int m, int /*mp*/, int p, int istat1, int istat2,
                Span1<const int> lvar, Span1<const int> rvar, Span1<const double> lam,
                Span1<const double> x, Span1<const double> c, Span1<const double> bl,
                Span1<const double> bu, double compl_, double maxcmult, int iprint,
                int nout) {
  const double tau = degeneracy_tol;
  int d1 = 0, d2 = 0, dm = 0;
  for (int i = 1; i <= n; ++i) {
    // Clipping at zero makes a slightly violated bound count as active. Only variables 1..n are
    // examined, so added slacks and split variables do not enter d1.
    const double lo = std::max(x(i) - bl(i), 0.0), up = std::max(bu(i) - x(i), 0.0);
    if (std::fabs(lam(i)) <= tau && std::min(lo, up) <= tau) d1 += 1;
  }
  for (int i = 1; i <= m; ++i) {
    // For an equality row one of the two distances is always clipped to zero: bounds 0 and 0 with
    // c(i) = 0.5 give lo = 0.5 and up = 0. Such a row therefore counts whenever its multiplier is
    // within tau, and so does a fixed variable in the loop above.
    const double lo = std::max(c(i) - bl(np + i), 0.0), up = std::max(bu(np + i) - c(i), 0.0);
    if (std::fabs(lam(np + i)) <= tau && std::min(lo, up) <= tau) d1 += 1;
  }
  for (int j = 1; j <= p; ++j) {
    // Only biactive conditions go on. No clipping is needed, as a negative side value passes the
    // test as active.
    if (side_value(lvar(j), x, bl, bu) > tau || side_value(rvar(j), x, bl, bu) > tau) continue;
    const double ml = std::fabs(lam(std::abs(lvar(j)))), mr = std::fabs(lam(std::abs(rvar(j))));
    // A condition whose two multipliers both vanish is counted here too, once.
    if (std::min(mr, ml) <= tau) {
      dm += 1;
    } else {
      d2 += 1;
    }
  }
  if (iprint <= 0) return;
  static constexpr char rule[] =
      "------------------------------------------------------------------------------------"
      "--";
  // 86 dashes plus the terminating null character.
  static_assert(sizeof(rule) == 87);
  fmt(nout, "(A)", rule);
  fmt(nout, "(A)", "Summary of MPEC characteristics:");
  // Labels are 7 and 12 wide to match the row below, where the separator and number take 2 + 5 and
  // 2 + 10 characters. Column k shows istat1 and iter shows istat2.
  fmt(nout, "(9(A7),2(A12))", "n", "m", "p", "np", "k", "d1", "d2", "dm", "iter", "yts    ",
      "lam    ");
  // Written as a LaTeX table row, with ampersands between the columns and a double backslash at
  // the end. The argument order must follow the labels above.
  fmt(nout, "(9(A,I5),2(A,G10.3),A)", " &", n, " &", m, " &", p, " &", np, " &", istat1, " &",
      d1, " &", d2, " &", dm, " &", istat2, " &", compl_, " &", maxcmult, " \\\\");
  fmt(nout, "(A)", rule);
}

}  // namespace tess
