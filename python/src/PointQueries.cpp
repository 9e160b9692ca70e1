#include "python/src/PointQueries.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/PointClassification.h"
#include "MeshQueries/SignedDistance.h"
#include "python/src/ArrayArguments.h"
#include "python/src/Interruption.h"
#include "python/src/ThreadLimit.h"
#include "python/src/UnitScope.h"

namespace py = pybind11;

namespace ZorbelPython {

namespace {

// Points are answered this many at a time, so that the library's answers held at once stay small
// next to the arrays given and returned.
constexpr std::size_t kPointsPerBlock = std::size_t{1} << 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Characters of a feature name in the result's '<U7' array ("vertex0" the longest).
constexpr std::size_t kFeatureChars = 7;
// Characters of a side's name in the result's '<U9' array ("undefined" the longest).
constexpr std::size_t kSideChars = 9;

MeshQueries::SignMethod ParseSign(const std::string& sign) {
    if (sign == "auto") return MeshQueries::SignMethod::Auto;
    if (sign == "normal") return MeshQueries::SignMethod::Normal;
    if (sign == "winding") return MeshQueries::SignMethod::Winding;
    throw std::invalid_argument("sign: expected 'auto', 'normal' or 'winding', got '" + sign + "'");
}

// Calls answer(first, count) for the points in blocks, in order.
template <class Answer>
void ForEachBlock(std::size_t n, const Answer& answer) {
    for (std::size_t first = 0; first < n; first += kPointsPerBlock) answer(first, std::min(kPointsPerBlock, n - first));
}

}  // namespace

void CheckThreads(std::optional<int> threads) {
    if (threads && (*threads < 1 || *threads > kMaxThreads))
        throw std::invalid_argument("threads: expected 1 to " + std::to_string(kMaxThreads) + " or None, got " + std::to_string(*threads));
}

ClosestPointsResult ClosestPoints(const PythonMesh& mesh, py::handle pointsArgument, double maxDistance,
                                  std::optional<int> threads) {
    CheckThreads(threads);
    const PointsArgument points = TakePoints(pointsArgument, "points");
    const std::size_t n = points.points.size();
    ClosestPointsResult result{py::array_t<double>(static_cast<py::ssize_t>(n)),
                               py::array_t<std::int64_t>(static_cast<py::ssize_t>(n)),
                               py::array_t<double>({static_cast<py::ssize_t>(n), py::ssize_t{3}}),
                               py::array(py::dtype("<U7"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)})};
    double* distance = result.distance.mutable_data();
    std::int64_t* triangle = result.triangle.mutable_data();
    double* point = result.point.mutable_data();
    auto* feature = static_cast<char32_t*>(result.feature.mutable_data());
    Interruptible([&](Interruption&, const MeshQueries::BatchProgressCallback& progress) {
        RunOnThreads(threads, [&] {
            CheckPointsFinite(points.points, "points");
            const UnitScope unit(mesh.Ie());
            std::vector<std::optional<MeshQueries::ClosestPoint>> answers(std::min(n, kPointsPerBlock));
            ForEachBlock(n, [&](std::size_t first, std::size_t count) {
                const std::span<std::optional<MeshQueries::ClosestPoint>> block(answers.data(), count);
                MeshQueries::FindClosestPoints(mesh.Handle(), points.points.subspan(first, count), maxDistance, block, progress);
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
                    for (std::size_t k = r.begin(); k != r.end(); ++k) {
                        const std::size_t i = first + k;
                        char32_t* name = feature + kFeatureChars * i;
                        std::fill(name, name + kFeatureChars, U'\0');
                        if (const auto& a = block[k]) {
                            distance[i] = a->distance;
                            triangle[i] = static_cast<std::int64_t>(a->triangle);
                            for (int c = 0; c < 3; ++c) point[3 * i + c] = a->point[c];
                            const char* text = MeshQueries::TriangleFeatureName(a->feature);
                            for (std::size_t c = 0; c < kFeatureChars && text[c] != '\0'; ++c) name[c] = static_cast<char32_t>(text[c]);
                        } else {
                            distance[i] = kNaN;
                            triangle[i] = -1;
                            for (int c = 0; c < 3; ++c) point[3 * i + c] = kNaN;
                        }
                    }
                });
            });
        });
    });
    return result;
}

py::array_t<double> SignedDistances(const PythonMesh& mesh, py::handle pointsArgument, const std::string& sign,
                                    double maxDistance, std::optional<int> threads) {
    CheckThreads(threads);
    const MeshQueries::SignMethod method = ParseSign(sign);
    const PointsArgument points = TakePoints(pointsArgument, "points");
    const std::size_t n = points.points.size();
    py::array_t<double> result(static_cast<py::ssize_t>(n));
    double* out = result.mutable_data();
    Interruptible([&](Interruption&, const MeshQueries::BatchProgressCallback& progress) {
        RunOnThreads(threads, [&] {
            CheckPointsFinite(points.points, "points");
            const UnitScope unit(mesh.Ie());
            std::vector<std::optional<double>> answers(std::min(n, kPointsPerBlock));
            ForEachBlock(n, [&](std::size_t first, std::size_t count) {
                const std::span<std::optional<double>> block(answers.data(), count);
                MeshQueries::GetSignedDistances(mesh.Handle(), points.points.subspan(first, count), maxDistance, block, method, progress);
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
                    for (std::size_t k = r.begin(); k != r.end(); ++k) out[first + k] = block[k].value_or(kNaN);
                });
            });
        });
    });
    return result;
}

py::array_t<bool> Inside(const PythonMesh& mesh, py::handle pointsArgument, const std::string& sign,
                         std::optional<int> threads) {
    CheckThreads(threads);
    const MeshQueries::SignMethod method = ParseSign(sign);
    const PointsArgument points = TakePoints(pointsArgument, "points");
    const std::size_t n = points.points.size();
    py::array_t<bool> result(static_cast<py::ssize_t>(n));
    bool* out = result.mutable_data();
    Interruptible([&](Interruption&, const MeshQueries::BatchProgressCallback& progress) {
        RunOnThreads(threads, [&] {
            CheckPointsFinite(points.points, "points");
            const UnitScope unit(mesh.Ie());
            MeshQueries::AreInside(mesh.Handle(), points.points, std::span<bool>(out, n), method, progress);
        });
    });
    return result;
}

py::array Classify(const PythonMesh& mesh, py::handle pointsArgument, double tolerance, const std::string& sign,
                   std::optional<int> threads) {
    CheckThreads(threads);
    const MeshQueries::SignMethod method = ParseSign(sign);
    const PointsArgument points = TakePoints(pointsArgument, "points");
    const std::size_t n = points.points.size();
    py::array result(py::dtype("<U9"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(n)});
    auto* names = static_cast<char32_t*>(result.mutable_data());
    Interruptible([&](Interruption&, const MeshQueries::BatchProgressCallback& progress) {
        RunOnThreads(threads, [&] {
            // A point that is not finite is a question without an answer: "undefined", not an error.
            const UnitScope unit(mesh.Ie());
            std::vector<MeshQueries::Side> answers(std::min(n, kPointsPerBlock));
            ForEachBlock(n, [&](std::size_t first, std::size_t count) {
                const std::span<MeshQueries::Side> block(answers.data(), count);
                MeshQueries::ClassifyPoints(mesh.Handle(), points.points.subspan(first, count), tolerance, block, method,
                                            progress);
                for (std::size_t k = 0; k < count; ++k) {
                    char32_t* name = names + kSideChars * (first + k);
                    std::fill(name, name + kSideChars, U'\0');
                    const char* text = MeshQueries::SideName(block[k]);
                    for (std::size_t c = 0; c < kSideChars && text[c] != '\0'; ++c) name[c] = static_cast<char32_t>(text[c]);
                }
            });
        });
    });
    return result;
}

}  // namespace ZorbelPython
