// One-based views over storage that someone else owns.
//
// The solver's arrays are counted from 1 (x(1)..x(n), bl(1)..bl(n+m)); a view
// is a pointer and a length with that indexing, checked in debug builds and
// cheap to slice, so routines can take pieces of the workspaces exactly as the
// partition tables describe them.
#pragma once

#include <cassert>

namespace tess {

template <class T>
class Span1 {
 public:
  Span1() = default;
  Span1(T* data, int n) : data_(data), n_(n) { assert(n >= 0); }
  // A view of non-const elements converts to a view of const ones.
  template <class U>
  Span1(const Span1<U>& other) : data_(other.data()), n_(other.size()) {}

  T& operator()(int i) const {
    assert(1 <= i && i <= n_);
    return data_[i - 1];
  }
  int size() const { return n_; }
  T* data() const { return data_; }
  // Elements first .. first+len-1, renumbered from 1.
  Span1 sub(int first, int len) const {
    assert(len >= 0 && first >= 1 && first - 1 + len <= n_);
    return Span1(data_ + (first - 1), len);
  }

 private:
  T* data_ = nullptr;
  int n_ = 0;
};

// Zero-based view, for the arrays that also have an element 0 (the sparse
// index array la, whose la(0) points at the column-start section).
template <class T>
class Span0 {
 public:
  Span0() = default;
  Span0(T* data, int n) : data_(data), n_(n) { assert(n >= 0); }
  template <class U>
  Span0(const Span0<U>& other) : data_(other.data()), n_(other.size()) {}

  T& operator()(int i) const {
    assert(0 <= i && i < n_);
    return data_[i];
  }
  int size() const { return n_; }
  T* data() const { return data_; }

 private:
  T* data_ = nullptr;
  int n_ = 0;
};

using RealView = Span1<double>;
using IntView = Span1<int>;
using CRealView = Span1<const double>;
using CIntView = Span1<const int>;

}  // namespace tess
