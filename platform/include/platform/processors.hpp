#pragma once

namespace platform {

// Processors this process may run on (its affinity mask), at least 1.
unsigned usable_processors();

}  // namespace platform
