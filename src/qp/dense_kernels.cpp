// Dense vector, packed-triangle and plane-reflection kernels.
#include <cmath>

#include "qp/qp.h"

namespace tess {

// Solves R' x = b in place, R packed by rows with leading dimension nmax;
// on exit nn = pd(n), the position of the last diagonal entry used.
void rtsol(int n, int& nn, int nmax, CRealView r, RealView x) {
  nn = 1;
  x(1) = x(1) / r(1);
  for (int i = 2; i <= n; ++i) {
    const double xi = x(i - 1);
    for (int j = i; j <= n; ++j) x(j) -= xi * r(nn + j - i + 1);
    nn += nmax - i + 2;
    x(i) = x(i) / r(nn);
  }
}

// Solves R x = b in place by back substitution; nn = pd(n) on entry.
void rsol(int n, int nn, int nmax, CRealView r, RealView x) {
  x(n) = x(n) / r(nn);
  for (int i = n - 1; i >= 1; --i) {
    nn -= nmax - i + 1;
    double sum = x(i);
    for (int j = i + 1; j <= n; ++j) sum -= r(nn + j - i) * x(j);
    x(i) = sum / r(nn);
  }
}

// Reflection that folds b into a.
void angle(double& a, double& b, double& c, double& s) {
  const double z = std::sqrt(a * a + b * b);
  if (z == 0.0) {
    c = 1.0;
    s = 0.0;
    return;
  }
  c = a / z;
  s = b / z;
  a = z;
  b = 0.0;
}

// (x, y) := (c x + s y, s x - c y) pairwise, exactly in the cases s = 0, c = 0.
void rot(int n, RealView x, RealView y, double c, double s) {
  if (s == 0.0) {
    if (c > 0.0) {
      for (int i = 1; i <= n; ++i) y(i) = -y(i);
    } else {
      for (int i = 1; i <= n; ++i) x(i) = -x(i);
    }
  } else if (c == 0.0) {
    if (s > 0.0) {
      for (int i = 1; i <= n; ++i) rexch(x(i), y(i));
    } else {
      for (int i = 1; i <= n; ++i) {
        const double t = x(i);
        x(i) = -y(i);
        y(i) = -t;
      }
    }
  } else {
    for (int i = 1; i <= n; ++i) {
      const double t = x(i);
      x(i) = c * t + s * y(i);
      y(i) = s * t - c * y(i);
    }
  }
}

// Backward sweep of reflections over rows k-1..1 of R; kk = pd(k) on entry.
void brots(int n, int nmax, int k, int kk, RealView r, RealView v) {
  int ip = kk;  // pd(i+1)
  for (int i = k - 1; i >= 1; --i) {
    const int ii = ip - (nmax - i + 1);  // pd(i)
    double c, s;
    angle(v(i), v(i + 1), c, s);
    const int len = n - i;
    if (len > 0) rot(len, r.sub(ii + 1, len), r.sub(ip, len), c, s);
    v(i + 1) = s * r(ii);
    r(ii) = c * r(ii);
    ip = ii;
  }
}

// Forward sweep folding the subdiagonal v(i+1) into R(i, i), i = 1..k.
void frots(int n, int k, int nmax, RealView r, RealView v) {
  int ii = 1;  // pd(i)
  for (int i = 1; i <= k; ++i) {
    double c, s;
    angle(r(ii), v(i + 1), c, s);
    const int ip = ii + nmax - i + 1;  // pd(i+1)
    const int len = n - i;
    if (len > 0) rot(len, r.sub(ii + 1, len), r.sub(ip, len), c, s);
    ii = ip;
  }
}

void mysaxpy(double a, CRealView x, RealView y, int n) {
  if (a == 0.0) return;
  for (int i = 1; i <= n; ++i) y(i) += a * x(i);
}

void saxpyx(double a, RealView x, CRealView y, int n) {
  if (a == 0.0) {
    for (int i = 1; i <= n; ++i) x(i) = y(i);
    return;
  }
  for (int i = 1; i <= n; ++i) x(i) = a * x(i) + y(i);
}

void saxpyz(double a, CRealView x, CRealView y, RealView z, int n) {
  if (a == 0.0) {
    for (int i = 1; i <= n; ++i) z(i) = y(i);
    return;
  }
  for (int i = 1; i <= n; ++i) z(i) = a * x(i) + y(i);
}

double scpr(double a, CRealView x, CRealView y, int n) {
  double sum = a;
  for (int i = 1; i <= n; ++i) sum += x(i) * y(i);
  return sum;
}

// Raw pointers: a shift by k < 0 reads the |k| elements in front of x(1).
void rshift(double* x, int n, int k) {
  if (k > 0) {
    for (int i = 0; i < n; ++i) x[i] = x[i + k];
  } else if (k < 0) {
    for (int i = n - 1; i >= 0; --i) x[i] = x[i + k];
  }
}

void ishift(int* l, int n, int k) {
  if (k > 0) {
    for (int i = 0; i < n; ++i) l[i] = l[i + k];
  } else if (k < 0) {
    for (int i = n - 1; i >= 0; --i) l[i] = l[i + k];
  }
}

}  // namespace tess
