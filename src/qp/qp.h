// QP solver vorn and its call interface.
#pragma once

#include "common/span1.h"

namespace tess {

// ===== QP call interface =====


// ===== Bounded QP method: contract and shared groups =====


// ===== Pricing and ratio test =====


// ===== Reduced Hessian =====


// ===== Warm start and refinement =====


// ===== Dense vector and plane-rotation kernels =====


// ===== Active-set iteration =====


// ===== Hessian storage and products =====


}  // namespace tess
