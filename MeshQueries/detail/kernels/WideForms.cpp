#include "MeshQueries/detail/kernels/WideForms.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(OZBL_PORTABLE_KERNELS)
#define OZBL_PROBES_PROCESSOR 1
#endif

namespace MeshQueries::detail {

namespace {

struct ProcessorForms {
    DistanceForm widest = DistanceForm::Portable;
    bool packedBoxUnions = false;
};

const ProcessorForms& ThisProcessor() {
    // Initialised once, also when first asked before the program's constructors have run.
    // __builtin_cpu_supports checks the processor and, for the wide registers, that the system
    // saves them.
    static const ProcessorForms forms = [] {
        ProcessorForms probed;
#if defined(OZBL_PROBES_PROCESSOR)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2") != 0)
            probed.widest =
                __builtin_cpu_supports("avx512f") != 0 ? DistanceForm::WideBoxes : DistanceForm::WideTriangles;
        probed.packedBoxUnions = __builtin_cpu_supports("sse4.1") != 0;
#endif
        return probed;
    }();
    return forms;
}

}  // namespace

DistanceForm WidestDistanceForm() { return ThisProcessor().widest; }

bool PackedBoxUnionsRun() { return ThisProcessor().packedBoxUnions; }

}  // namespace MeshQueries::detail
