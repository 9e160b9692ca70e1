#include "MeshQueries/detail/kernels/LeafTriangleDistances.h"

// OZBL_PORTABLE_BOX_DISTANCES (the CMake option OZBL_WIDE_BOX_DISTANCES=OFF) leaves the wide forms
// out, so that a build behaves alike on every processor.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(OZBL_PORTABLE_BOX_DISTANCES)
#define OZBL_WIDE_TRIANGLE_DISTANCES 1
#endif

namespace MeshQueries::detail {

#if defined(OZBL_WIDE_TRIANGLE_DISTANCES)

bool WideTriangleDistancesAvailable() {
    // Initialised once, also when first asked before the program's constructors have run.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}

#else

bool WideTriangleDistancesAvailable() { return false; }

#endif

}  // namespace MeshQueries::detail
