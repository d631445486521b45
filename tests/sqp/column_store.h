// A small column store (gradient column 0 dense, constraint columns
// sparse) in the layout the solver uses, for tests of the SQP routines.
#pragma once

#include <utility>
#include <vector>

#include "common/span1.h"

namespace tess::testing_sqp {

struct ColumnStore {
  std::vector<double> a;
  std::vector<int> la;
  // g: the n entries of column 0; cols[j-1]: (row, value) of column j.
  ColumnStore(const std::vector<double>& g,
              const std::vector<std::vector<std::pair<int, double>>>& cols) {
    const int n = static_cast<int>(g.size());
    const int m = static_cast<int>(cols.size());
    int nnz = n;
    for (const auto& c : cols) nnz += static_cast<int>(c.size());
    a.assign(nnz > 0 ? nnz : 1, 0.0);
    la.assign(nnz + m + 3, 0);
    const int base = nnz + 1;
    la[0] = base;
    int k = 1;
    la[base] = 1;
    for (int i = 1; i <= n; ++i, ++k) {
      a[k - 1] = g[i - 1];
      la[k] = i;
    }
    for (int j = 1; j <= m; ++j) {
      la[base + j] = k;
      for (auto [row, v] : cols[j - 1]) {
        a[k - 1] = v;
        la[k] = row;
        ++k;
      }
    }
    la[base + m + 1] = k;
  }
  RealView av() { return RealView(a.data(), static_cast<int>(a.size())); }
  Span0<int> lav() { return Span0<int>(la.data(), static_cast<int>(la.size())); }
};

inline RealView view(std::vector<double>& v) {
  return RealView(v.data(), static_cast<int>(v.size()));
}
inline IntView view(std::vector<int>& v) { return IntView(v.data(), static_cast<int>(v.size())); }

}  // namespace tess::testing_sqp
