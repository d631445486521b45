// AMPL driver: options, problem arrays, evaluation callbacks.
#pragma once

#include "common/span1.h"

namespace tess {

// ===== Driver main =====


// ===== Evaluation callbacks and error recovery =====


}  // namespace tess
