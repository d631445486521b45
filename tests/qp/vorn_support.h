// Small fixtures shared by the tests of vorn's routines: a column store
// built from dense columns, and one-based vectors that own their storage.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "common/channel_capture.h"
#include "common/span1.h"
#include "sparse/sparse.h"

namespace tess::testing {

// A one-based real or integer vector that owns its elements.
template <class T>
struct Vec {
  std::vector<T> data;
  explicit Vec(int n, T fill = T()) : data(n, fill) {}
  Vec(std::initializer_list<T> v) : data(v) {}
  T& operator()(int i) { return data[i - 1]; }
  T operator()(int i) const { return data[i - 1]; }
  int size() const { return static_cast<int>(data.size()); }
  Span1<T> view() { return Span1<T>(data.data(), size()); }
  Span1<const T> cview() const { return Span1<const T>(data.data(), size()); }
  operator Span1<T>() { return view(); }
  operator Span1<const T>() const { return cview(); }
};
using RVec = Vec<double>;
using IVec = Vec<int>;

// The matrix A of the QP in the column store: cols[0] is c (stored densely,
// zeros included), cols[1..m] the constraint normals (nonzeros only).  Every
// column has n entries in the dense description.
struct ColumnStore {
  int n = 0, m = 0;
  std::vector<std::vector<double>> dense;
  std::vector<double> a;
  std::vector<int> la;

  ColumnStore(int n_, std::vector<std::vector<double>> cols) : n(n_), dense(std::move(cols)) {
    m = static_cast<int>(dense.size()) - 1;
    std::vector<int> ptr, rows;
    for (int j = 0; j <= m; ++j) {
      ptr.push_back(static_cast<int>(a.size()) + 1);
      for (int r = 1; r <= n; ++r) {
        const double v = dense[j][r - 1];
        if (j == 0 || v != 0.0) {
          a.push_back(v);
          rows.push_back(r);
        }
      }
    }
    ptr.push_back(static_cast<int>(a.size()) + 1);
    const int cap = static_cast<int>(a.size());
    la.assign(cap + m + 3, 0);
    for (int k = 1; k <= cap; ++k) la[k] = rows[k - 1];
    la[0] = cap + 1;
    for (int j = 0; j <= m + 1; ++j) la[la[0] + j] = ptr[j];
  }
  CRealView av() const { return CRealView(a.data(), static_cast<int>(a.size())); }
  LaView lav() const { return LaView(la.data(), static_cast<int>(la.size())); }
  // Entry r of the normal of constraint i (1..n+m): e_i for a variable.
  double normal(int i, int r) const { return i <= n ? (r == i ? 1.0 : 0.0) : dense[i - n][r - 1]; }
  // a_i'x for constraint i.
  double value(int i, const RVec& x) const {
    double s = 0.0;
    for (int r = 1; r <= n; ++r) s += normal(i, r) * x(r);
    return s;
  }
};

}  // namespace tess::testing

namespace tess::testing {

// A dense symmetric G (row-major, n x n) stored as its upper triangle in the
// Hessian format at the front of ws and lws (no scale factors in front).
// On exit kk and ll are the numbers of reals and integers used.
inline void store_hessian(int n, const std::vector<double>& G, std::vector<double>& ws,
                          std::vector<int>& lws, int& kk, int& ll) {
  std::vector<double> vals;
  std::vector<int> rows, first;
  for (int j = 1; j <= n; ++j) {
    first.push_back(static_cast<int>(vals.size()) + 1);
    for (int r = 1; r <= j; ++r) {
      const double h = G[(r - 1) * n + (j - 1)];
      if (h != 0.0) {
        vals.push_back(h);
        rows.push_back(r);
      }
    }
  }
  const int nnz = static_cast<int>(vals.size());
  first.push_back(nnz + 1);
  const int b = nnz + 1;
  kk = nnz;
  ll = b + n + 1;
  if (static_cast<int>(ws.size()) < kk) ws.resize(kk);
  if (static_cast<int>(lws.size()) < ll) lws.resize(ll);
  for (int k = 1; k <= nnz; ++k) {
    ws[k - 1] = vals[k - 1];
    lws[k] = rows[k - 1];
  }
  lws[0] = b;
  for (int j = 1; j <= n + 1; ++j) lws[b + j - 1] = first[j - 1];
}

}  // namespace tess::testing
