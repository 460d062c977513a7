// How many more files the process may open at once, for sizing a batch.
#pragma once

#include <cstdint>

namespace platform {

// The open-file limit (`ulimit -n`) less the descriptors open now; a large
// number where the system sets no such limit.
std::uint64_t free_descriptors();

}  // namespace platform
