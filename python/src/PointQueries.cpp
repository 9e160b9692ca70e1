#include "python/src/PointQueries.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/SignedDistance.h"
#include "python/src/ArrayArguments.h"
#include "python/src/Interruption.h"
#include "python/src/ThreadLimit.h"
#include "python/src/UnitScope.h"

namespace py = pybind11;

namespace ZorbelPython {

namespace {

// Signed distances are answered this many points at a time, so that the library's answers held at
// once stay small next to the arrays given and returned.
constexpr std::size_t kPointsPerBlock = std::size_t{1} << 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Characters of a feature name in the result's '<U7' array ("vertex0" the longest).
constexpr std::size_t kFeatureChars = 7;

MeshQueries::SignMethod ParseSign(const std::string& sign) {
    if (sign == "auto") return MeshQueries::SignMethod::Auto;
    if (sign == "normal") return MeshQueries::SignMethod::Normal;
    if (sign == "winding") return MeshQueries::SignMethod::Winding;
    throw std::invalid_argument("sign: expected 'auto', 'normal' or 'winding', got '" + sign + "'");
}

// The code of "no feature" where no triangle lies within the bound.
constexpr std::uint8_t kNoFeature = 0xFF;

// The feature names as the rows of a '<U7' array hold them: UCS-4, padded with zeros.
class FeatureNames {
public:
    FeatureNames() {
        for (std::size_t f = 0; f < kFeatures; ++f) {
            const char* text = MeshQueries::TriangleFeatureName(static_cast<MeshQueries::TriangleFeature>(f));
            for (std::size_t c = 0; c < kFeatureChars && text[c] != '\0'; ++c) rows[f][c] = static_cast<char32_t>(text[c]);
        }
    }
    // The row for a feature's code, or the empty row for kNoFeature.
    const char32_t* Of(std::uint8_t code) const { return rows[std::min<std::size_t>(code, kFeatures)].data(); }

private:
    static constexpr std::size_t kFeatures = static_cast<std::size_t>(MeshQueries::TriangleFeature::Vertex2) + 1;
    std::array<std::array<char32_t, kFeatureChars>, kFeatures + 1> rows{};
};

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
    // The answers go straight into their rows of the arrays, a group at a time, from the thread
    // that found them: no answers for the whole batch are held and copied. Only the feature goes
    // first into a byte per point, a small array that stays mostly in cache, and is spelled out afterwards, in order:
    // fewer scattered writes per answer, which compete with the searches for memory.
    const FeatureNames names;
    std::vector<std::uint8_t> code(n);
    const auto write = [&](std::size_t i, const std::optional<MeshQueries::ClosestPoint>& a) {
        if (a) {
            distance[i] = a->distance;
            triangle[i] = static_cast<std::int64_t>(a->triangle);
            for (int c = 0; c < 3; ++c) point[3 * i + c] = a->point[c];
            code[i] = static_cast<std::uint8_t>(a->feature);
        } else {
            distance[i] = kNaN;
            triangle[i] = -1;
            for (int c = 0; c < 3; ++c) point[3 * i + c] = kNaN;
            code[i] = kNoFeature;
        }
    };
    const MeshQueries::ClosestPointReceiver receive = [&](std::span<const std::size_t> indices,
                                                          std::span<const std::optional<MeshQueries::ClosestPoint>> answers) {
        // The rows lie scattered: those a few answers ahead are requested while these are written.
        constexpr std::size_t kAhead = 8;
        for (std::size_t k = 0; k < indices.size(); ++k) {
            if (k + kAhead < indices.size()) {
                const std::size_t j = indices[k + kAhead];
                __builtin_prefetch(distance + j, 1);
                __builtin_prefetch(triangle + j, 1);
                __builtin_prefetch(point + 3 * j, 1);
                __builtin_prefetch(point + 3 * j + 2, 1);
            }
            write(indices[k], answers[k]);
        }
    };
    Interruptible([&](Interruption&, const MeshQueries::BatchProgressCallback& progress) {
        RunOnThreads(threads, [&] {
            CheckPointsFinite(points.points, "points");
            const UnitScope unit(mesh.Ie());
            MeshQueries::FindClosestPoints(mesh.Handle(), points.points, maxDistance, receive, progress);
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
                for (std::size_t i = r.begin(); i != r.end(); ++i)
                    std::memcpy(feature + kFeatureChars * i, names.Of(code[i]), sizeof(char32_t) * kFeatureChars);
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

}  // namespace ZorbelPython
