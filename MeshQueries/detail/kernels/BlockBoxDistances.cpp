#include "MeshQueries/detail/kernels/BlockBoxDistances.h"

// OZBL_PORTABLE_BOX_DISTANCES (the CMake option OZBL_WIDE_BOX_DISTANCES=OFF) leaves the wide form
// out, so that a build behaves alike on every processor: the fuzz targets use it, so that a seed
// takes the same path through their inputs on any machine.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(OZBL_PORTABLE_BOX_DISTANCES)
#define OZBL_WIDE_BOX_DISTANCES 1
#endif

namespace MeshQueries::detail {

#if defined(OZBL_WIDE_BOX_DISTANCES)

bool WideBoxDistancesAvailable() {
    // Checks the processor and that the system saves the wide registers; initialised once, also
    // when first asked before the program's constructors have run.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return available;
}

#else

bool WideBoxDistancesAvailable() { return false; }

#endif

}  // namespace MeshQueries::detail
