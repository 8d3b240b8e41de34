#include "Platform/Memory.h"

namespace Platform {

// The Windows heap gives large blocks back to the system on its own.
void ReturnLargeBlocksAtOnce() {}

} // namespace Platform
