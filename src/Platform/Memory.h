#pragma once

namespace Platform {

// Large blocks (from 256 KiB) come straight from the system and go back to it
// when freed. glibc otherwise raises that threshold to the largest block
// freed so far, and after a few large files every fetch buffer would come
// from the threads' heaps, which keep what is freed: the process would stay
// at its highest mark. For the whole process: call once, at start.
void ReturnLargeBlocksAtOnce();

} // namespace Platform
