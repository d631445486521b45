// Trust-region filter SQP method.
#pragma once

#include "common/span1.h"

namespace tess {

// ===== Solver entry and workspace =====


// ===== SQP iteration =====


// ===== Filter =====


// ===== QP subproblem and trust region =====


// ===== Feasibility restoration =====


// ===== Restoration QP =====


// ===== Convergence tests and penalty estimates =====


// ===== Scaling =====


// ===== Final statistics =====


}  // namespace tess
