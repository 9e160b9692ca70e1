#pragma once
// Which wide (SIMD) forms of the kernels run here: one probe of the processor, made once, and one
// build switch for all of them.
//
// Every wide form gives the same results as its portable form, to the last bit, so which one runs
// never changes an answer, only the time it takes. The build switch OZBL_PORTABLE_KERNELS (the
// CMake option OZBL_WIDE_KERNELS=OFF) makes the probe report none, so that such a build takes the
// same paths on every processor (the fuzz targets use it). The wide forms are compiled into every
// build for x86-64 all the same (inline, with target attributes), so that every translation unit
// sees the same definitions whatever the option.

namespace MeshQueries::detail {

// How the distances of the search are computed, each form adding to the one before: the portable
// forms; a leaf's triangles four at a time with AVX2 (what a processor with AVX2 but no AVX-512
// runs); also a block's boxes together with AVX-512 (and the ray crossings' box tests). `Fastest`
// asks for the widest this processor runs. All give the same distances to the last bit, so the
// search's outcome never depends on the choice; the choice is there so that tests can run each on
// the same inputs.
enum class DistanceForm { Portable, WideTriangles, WideBoxes, Fastest = WideBoxes };

// The widest form this processor and this build run (WideBoxes needs AVX-512 foundation
// instructions and AVX2, and a system that saves the wide registers; WideTriangles AVX2).
DistanceForm WidestDistanceForm();

// The form that runs when `asked` is: `asked`, or the widest that runs here where that is less.
inline DistanceForm RunnableDistanceForm(DistanceForm asked) {
    const DistanceForm widest = WidestDistanceForm();
    return asked < widest ? asked : widest;
}

// True when this processor runs the wide triangle distances (AVX2).
inline bool WideTriangleDistancesAvailable() { return WidestDistanceForm() >= DistanceForm::WideTriangles; }

// True when this processor runs the wide box distances and ray tests (AVX-512, with AVX2).
inline bool WideBoxDistancesAvailable() { return WidestDistanceForm() >= DistanceForm::WideBoxes; }

// True when this processor runs the construction's packed box unions (SSE4.1 32-bit minima and
// maxima).
bool PackedBoxUnionsRun();

}  // namespace MeshQueries::detail
