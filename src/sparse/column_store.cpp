// Column kernels of the sparse store a/la.
#include <cmath>

#include "sparse/sparse.h"

namespace tess {

// y := y + s * A(:, i); nothing at all when s is exactly zero.
void saipy(double s, CRealView a, LaView la, int i, RealView y, int /*n*/) {
  if (s == 0.0) return;
  for (int k = col_first(la, i); k < col_end(la, i); ++k) y(la(k)) += s * a(k);
}

// y(li(r)) := y(li(r)) + s * A(r, i); nothing when s is exactly zero.
void isaipy(double s, CRealView a, LaView la, int i, RealView y, int /*n*/, CIntView /*lr*/,
            CIntView li) {
  if (s == 0.0) return;
  for (int k = col_first(la, i); k < col_end(la, i); ++k) y(li(la(k))) += s * a(k);
}

// b + A(:, i)' x.
double aiscpr(int /*n*/, CRealView a, LaView la, int i, CRealView x, double b) {
  double sum = b;
  for (int k = col_first(la, i); k < col_end(la, i); ++k) sum += a(k) * x(la(k));
  return sum;
}

// The same product, named for residuals and constraint values.
double daiscpr(int n, CRealView a, LaView la, int i, CRealView x, double b) {
  return aiscpr(n, a, la, i, x, b);
}

// b + sum A(r, i) * x(li(r)).
double aiscpri(int /*n*/, CRealView a, LaView la, int i, CRealView x, double b,
               CIntView /*lr*/, CIntView li) {
  double sum = b;
  for (int k = col_first(la, i); k < col_end(la, i); ++k) sum += a(k) * x(li(la(k)));
  return sum;
}

// Euclidean norm of column i.
double ailen(int /*n*/, CRealView a, LaView la, int i) {
  double sum = 0.0;
  for (int k = col_first(la, i); k < col_end(la, i); ++k) sum += a(k) * a(k);
  return std::sqrt(sum);
}

// an(li(r)) := A(r, i) over column i.
void iscatter(CRealView a, LaView la, int i, CIntView li, RealView an, int /*n*/) {
  for (int k = col_first(la, i); k < col_end(la, i); ++k) an(li(la(k))) = a(k);
}

// A(i, j): the first entry of column j in row i, 0 when there is none.
double aij(int i, int j, CRealView a, LaView la) {
  for (int k = col_first(la, j); k < col_end(la, j); ++k)
    if (la(k) == i) return a(k);
  return 0.0;
}

}  // namespace tess
