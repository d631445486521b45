// Sparse linear algebra: the column store and the basis factorization.
#pragma once

#include "common/span1.h"

namespace tess {

// ===== Sparse matrix storage =====


// ===== Basis factorization =====


// ===== Solves and updates =====


// ===== Refactorization of the current basis =====


}  // namespace tess
