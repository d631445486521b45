// Complementarity layer: set-up, the complementarity forms, post-processing.
#pragma once

#include "common/span1.h"

namespace tess {

// ===== MPEC set-up =====


// ===== Complementarity forms and relaxation =====


// ===== MPEC post-processing =====


}  // namespace tess
