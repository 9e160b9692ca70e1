#include "tools/zorbel/FreedMemoryReuse.h"

#include <cstdlib>  // defines __GLIBC__ with the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Zorbel {

void KeepFreedMemoryForReuse() {
#if defined(__GLIBC__)
    // Large blocks come from the heap too (not from mappings of their own), and the heap's free top
    // is never trimmed.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 0x7fffffff);
#endif
}

}  // namespace Zorbel
