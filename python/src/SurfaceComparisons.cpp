/*
 * Runs the library's two-mesh comparisons and turns their results into Python values. The calls
 * share one path: arguments are checked and converted first, then the library runs inside three
 * layers, Interruptible outermost, RunOnThreads next and a UnitScope innermost, and the result
 * becomes a Python object only after Interruptible has returned. Both meshes must have one unit,
 * because the UnitScope sets a single process-wide value. Refused arguments throw
 * std::invalid_argument, which pybind11 raises as ValueError.
 */
#include "python/src/SurfaceComparisons.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/SegmentationMetrics.h"
#include "MeshQueries/VertexDistances.h"
#include "python/src/ArrayArguments.h"
#include "python/src/Interruption.h"
#include "python/src/PointQueries.h"
#include "python/src/ThreadLimit.h"
#include "python/src/UnitScope.h"

namespace py = pybind11;

namespace ZorbelPython {

namespace {

// Equal integers mean different lengths in different units: 1000 is 1.0 at ie=1000 but 10.0 at
// ie=100, so the integer coordinates of two such meshes cannot be measured against each other.
void CheckSameUnit(const PythonMesh& a, const PythonMesh& b) {
    if (a.Ie() != b.Ie()) {
        throw std::invalid_argument("the meshes have different units (ie=" + std::to_string(a.Ie()) + " and ie=" +
                                    std::to_string(b.Ie()) + "); compare meshes made with one ie");
    }
}

double Tolerance(std::optional<double> tolerance) {
    if (!tolerance) return 0.0;  // the library's default
    // Written as !(x > 0) so that NaN, for which the comparison is false, is refused too; infinity
    // passes that half and is caught by isfinite. An explicit 0 is refused as well, so it cannot
    // pass for the default above.
    if (!(*tolerance > 0.0) || !std::isfinite(*tolerance))
        throw std::invalid_argument("tolerance: expected a positive number or None, got " + std::to_string(*tolerance));
    return *tolerance;
}

}  // namespace

MeshQueries::HausdorffDistance Hausdorff(const PythonMesh& a, const PythonMesh& b, std::optional<double> tolerance,
                                         std::optional<int> threads, py::handle bToA) {
    CheckThreads(threads);
    CheckSameUnit(a, b);
    MeshQueries::HausdorffOptions options;
    options.bToA = TakeRigidTransform(bToA, "b_to_a");
    options.tolerance = Tolerance(tolerance);
    return Interruptible([&](Interruption& interruption, const MeshQueries::BatchProgressCallback&) {
        // The progress figures go unused: the callback serves to hand the outcome of
        // interruption.Check() back to the library while it runs. It refers to Interruptible's
        // object, so it can be set only in here.
        options.progress = [&interruption](const MeshQueries::HausdorffProgress&) { return interruption.Check(); };
        return RunOnThreads(threads, [&] {
            const UnitScope unit(a.Ie());
            return MeshQueries::GetHausdorffDistance(a.Handle(), b.Handle(), options);
        });
    });
}

py::dict Compare(const PythonMesh& a, const PythonMesh& b, std::optional<double> tolerance,
                 std::optional<double> samplesPerArea, std::optional<int> threads,
                 const std::vector<double>& nsdTolerances, py::handle bToA) {
    CheckThreads(threads);
    CheckSameUnit(a, b);
    MeshQueries::SegmentationMetricsOptions metricsOptions;
    // A reference, not a copy: the settings below, and the progress callback set later, must land
    // in metricsOptions, which is what the library call receives.
    MeshQueries::SurfaceComparisonOptions& options = metricsOptions.comparison;
    options.bToA = TakeRigidTransform(bToA, "b_to_a");
    std::vector<std::string> nsdNames;
    for (const double t : nsdTolerances) {
        if (!(t >= 0.0) || !std::isfinite(t))
            throw std::invalid_argument("nsd_tolerances: expected numbers of 0 or more, got " + std::to_string(t));
        // The shortest text that reads back as t: 1.0 gives nsd_1, 0.5 nsd_0.5.
        char text[32];
        // No double needs more than 24 characters in its shortest form, so 32 always hold it.
        // to_chars writes no terminating zero, hence the string built from the two pointers.
        const auto end = std::to_chars(text, text + sizeof text, t).ptr;
        nsdNames.push_back("nsd_" + std::string(text, end));
        // The new name is compared with those before it, since a repeated key would overwrite the
        // earlier figure in the dict: for 1, 2, 1 the third name, nsd_1, matches entry 0.
        for (std::size_t i = 0; i + 1 < nsdNames.size(); ++i)
            if (nsdNames[i] == nsdNames.back()) throw std::invalid_argument("nsd_tolerances: " + nsdNames.back() + " twice");
    }
    metricsOptions.nsdTolerances = nsdTolerances;
    options.tolerance = Tolerance(tolerance);
    if (samplesPerArea) {
        if (!(*samplesPerArea >= 0.0) || !std::isfinite(*samplesPerArea))
            throw std::invalid_argument("samples_per_area: expected a number of 0 or more or None, got " +
                                        std::to_string(*samplesPerArea));
        options.samplesPerArea = *samplesPerArea;
    }
    const MeshQueries::SegmentationMetrics metrics =
        Interruptible([&](Interruption& interruption, const MeshQueries::BatchProgressCallback&) {
            options.progress = [&interruption](MeshQueries::ComparisonStage, const MeshQueries::HausdorffProgress&) {
                return interruption.Check();
            };
            return RunOnThreads(threads, [&] {
                const UnitScope unit(a.Ie());
                return MeshQueries::GetSegmentationMetrics(a.Handle(), b.Handle(), metricsOptions);
            });
        });
    const MeshQueries::SurfaceComparison& c = metrics.comparison;
    const std::pair<const char*, double> figures[] = {
        {"hausdorff_lower", c.hausdorff.lower},       {"hausdorff_upper", c.hausdorff.upper},
        {"hausdorff_ab_lower", c.hausdorff.ab.lower}, {"hausdorff_ab_upper", c.hausdorff.ab.upper},
        {"hausdorff_ba_lower", c.hausdorff.ba.lower}, {"hausdorff_ba_upper", c.hausdorff.ba.upper},
        {"witness_ab_x", c.hausdorff.ab.witness[0]},  {"witness_ab_y", c.hausdorff.ab.witness[1]},
        {"witness_ab_z", c.hausdorff.ab.witness[2]},  {"witness_ba_x", c.hausdorff.ba.witness[0]},
        {"witness_ba_y", c.hausdorff.ba.witness[1]},  {"witness_ba_z", c.hausdorff.ba.witness[2]},
        {"mean_ab", c.ab.mean},                       {"mean_ba", c.ba.mean},
        {"mean_symmetric", c.meanSymmetric},          {"rms_ab", c.ab.rms},
        {"rms_ba", c.ba.rms},                         {"median_ab", c.ab.median},
        {"median_ba", c.ba.median},                   {"p95_ab", c.ab.p95},
        {"p95_ba", c.ba.p95},                         {"hd95_pooled", metrics.hd95Pooled},
        {"hd95_max", metrics.hd95Max},                {"masd", metrics.masd},
    };
    py::dict result;
    for (const auto& [name, value] : figures) result[name] = value;
    for (std::size_t i = 0; i < nsdNames.size(); ++i) result[py::str(nsdNames[i])] = metrics.nsd[i];
    return result;
}

py::array_t<double> VertexDistances(const PythonMesh& a, const PythonMesh& b, std::optional<int> threads) {
    CheckThreads(threads);
    CheckSameUnit(a, b);
    const std::vector<double> distances =
        Interruptible([&](Interruption&, const MeshQueries::BatchProgressCallback& progress) {
            return RunOnThreads(threads, [&] {
                MeshQueries::MeshVertexTable table;
                // Makes the table here if this is its first use, before the unit is held, so that
                // calls of other units need not wait for it. Distance i belongs to row i.
                table.vertices = a.Rows();
                const UnitScope unit(a.Ie());
                return MeshQueries::GetVertexDistances(table, b.Handle(), progress);
            });
        });
    // The array is made only now, as creating a numpy array needs the interpreter lock, which the
    // work above ran without.
    py::array_t<double> result(static_cast<py::ssize_t>(distances.size()));
    std::copy(distances.begin(), distances.end(), result.mutable_data());
    return result;
}

}  // namespace ZorbelPython
