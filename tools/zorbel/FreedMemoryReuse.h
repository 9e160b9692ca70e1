#pragma once
// How zorbel's process keeps the memory it frees.

namespace Zorbel {

// Asks the C library to keep freed memory in the process for the next allocations instead of
// handing it back to the system. A run allocates and frees buffers of tens of megabytes one
// after the other (the STL file, the import's work arrays, the tree's build arrays); given back,
// each is unmapped on one thread and faulted in again page by page, which on all cores costed about
// a fifth of a `distance` run on a million triangles. The peak stays that of the largest live set.
// Does nothing where the C library has no such setting.
void KeepFreedMemoryForReuse();

}  // namespace Zorbel
