// The engine's reads sort by the same merge of ordered stretches as the
// pairing library (session-core/ordered_stretches.hpp).
#pragma once

#include "session-core/ordered_stretches.hpp"

namespace mt::engine {

using session_core::sort_by_ordered_stretches;

}  // namespace mt::engine
