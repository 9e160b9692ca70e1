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
#include "MeshQueries/PointClassification.h"
#include "MeshQueries/QueryCache.h"
#include "MeshQueries/SignedClosestPoints.h"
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
// Characters of a side's name in the result's '<U9' array ("undefined" the longest).
constexpr std::size_t kSideChars = 9;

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

namespace {

// The arrays of a result for n points, not yet filled.
ClosestPointsResult MakeClosestPointsResult(std::size_t n) {
    const auto rows = static_cast<py::ssize_t>(n);
    return ClosestPointsResult{py::array_t<double>(rows),
                               py::array_t<std::int64_t>(rows),
                               py::array_t<double>({rows, py::ssize_t{3}}),
                               py::array(py::dtype("<U7"), std::vector<py::ssize_t>{rows}),
                               py::array_t<double>({rows, py::ssize_t{3}}),
                               py::array_t<double>({rows, py::ssize_t{3}})};
}

// Where the rows of a result go, taken while the interpreter lock is held.
class ClosestPointRows {
public:
    explicit ClosestPointRows(ClosestPointsResult& result)
        : distance(result.distance.mutable_data()),
          triangle(result.triangle.mutable_data()),
          point(result.point.mutable_data()),
          feature(static_cast<char32_t*>(result.feature.mutable_data())),
          barycentric(result.barycentric.mutable_data()),
          normal(result.normal.mutable_data()) {}

    // Row i: the answer, or NaN, -1 and '' without one.
    void Set(std::size_t i, const std::optional<MeshQueries::ClosestPoint>& answer) const {
        SetFeature(i, SetNumbers(i, answer));
    }

    // Row i but its feature, whose code it gives (kNoFeature without an answer).
    std::uint8_t SetNumbers(std::size_t i, const std::optional<MeshQueries::ClosestPoint>& answer) const {
        if (answer) {
            distance[i] = answer->distance;
            triangle[i] = static_cast<std::int64_t>(answer->triangle);
            for (int c = 0; c < 3; ++c) {
                point[3 * i + c] = answer->point[c];
                barycentric[3 * i + c] = answer->barycentric[c];
                normal[3 * i + c] = answer->normal[c];
            }
            return static_cast<std::uint8_t>(answer->feature);
        }
        distance[i] = kNaN;
        triangle[i] = -1;
        for (int c = 0; c < 3; ++c) point[3 * i + c] = barycentric[3 * i + c] = normal[3 * i + c] = kNaN;
        return kNoFeature;
    }

    // The feature of row i, from its code.
    void SetFeature(std::size_t i, std::uint8_t code) const {
        std::memcpy(feature + kFeatureChars * i, names.Of(code), sizeof(char32_t) * kFeatureChars);
    }

    // Asks for the cache lines of row i's numbers, to be written soon.
    void Prefetch(std::size_t i) const {
        __builtin_prefetch(distance + i, 1);
        __builtin_prefetch(triangle + i, 1);
        for (double* column : {point, barycentric, normal}) {
            __builtin_prefetch(column + 3 * i, 1);
            __builtin_prefetch(column + 3 * i + 2, 1);
        }
    }

private:
    double* distance;
    std::int64_t* triangle;
    double* point;
    char32_t* feature;
    double* barycentric;
    double* normal;
    FeatureNames names;
};

// Calls row(k) for k in [0, count) on the threads of the current arena.
template <class Row>
void ForEachRow(std::size_t count, const Row& row) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 4096), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t k = r.begin(); k != r.end(); ++k) row(k);
    });
}

}  // namespace

void PrepareQueries(const PythonMesh& mesh, std::optional<int> threads) {
    CheckThreads(threads);
    Interruptible([&](Interruption&, const MeshQueries::BatchProgressCallback& progress) {
        RunOnThreads(threads, [&] {
            MeshQueries::PrepareMeshQueries(mesh.Handle(), MeshQueries::Prepared::Tree | MeshQueries::Prepared::WideView,
                                            progress);
        });
    });
}

ClosestPointsResult ClosestPoints(const PythonMesh& mesh, py::handle pointsArgument, double maxDistance,
                                  std::optional<int> threads) {
    CheckThreads(threads);
    const PointsArgument points = TakePoints(pointsArgument, "points");
    const std::size_t n = points.points.size();
    ClosestPointsResult result = MakeClosestPointsResult(n);
    const ClosestPointRows rows(result);
    // The answers go straight into their rows of the arrays, a group at a time, from the thread
    // that found them: no answers for the whole batch are held and copied. Only the feature goes
    // first into a byte per point, a small array that stays mostly in cache, and is spelt out
    // afterwards, in order: fewer scattered writes per answer, which compete with the searches for
    // memory.
    std::vector<std::uint8_t> code(n);
    const MeshQueries::ClosestPointReceiver receive = [&](std::span<const std::size_t> indices,
                                                          std::span<const std::optional<MeshQueries::ClosestPoint>> answers) {
        // The rows lie scattered: those a few answers ahead are requested while these are written.
        constexpr std::size_t kAhead = 8;
        for (std::size_t k = 0; k < indices.size(); ++k) {
            if (k + kAhead < indices.size()) rows.Prefetch(indices[k + kAhead]);
            code[indices[k]] = rows.SetNumbers(indices[k], answers[k]);
        }
    };
    Interruptible([&](Interruption&, const MeshQueries::BatchProgressCallback& progress) {
        RunOnThreads(threads, [&] {
            CheckPointsFinite(points.points, "points");
            const UnitScope unit(mesh.Ie());
            MeshQueries::FindClosestPoints(mesh.Handle(), points.points, maxDistance, receive, progress);
            ForEachRow(n, [&](std::size_t i) { rows.SetFeature(i, code[i]); });
        });
    });
    return result;
}

SignedClosestPointsResult SignedClosestPoints(const PythonMesh& mesh, py::handle pointsArgument, const std::string& sign,
                                              double maxDistance, std::optional<int> threads) {
    CheckThreads(threads);
    const MeshQueries::SignMethod method = ParseSign(sign);
    const PointsArgument points = TakePoints(pointsArgument, "points");
    const std::size_t n = points.points.size();
    SignedClosestPointsResult result{MakeClosestPointsResult(n), py::array_t<double>(static_cast<py::ssize_t>(n))};
    const ClosestPointRows rows(result);
    double* signedDistance = result.signedDistance.mutable_data();
    Interruptible([&](Interruption&, const MeshQueries::BatchProgressCallback& progress) {
        RunOnThreads(threads, [&] {
            CheckPointsFinite(points.points, "points");
            const UnitScope unit(mesh.Ie());
            std::vector<std::optional<MeshQueries::SignedClosestPoint>> answers(std::min(n, kPointsPerBlock));
            ForEachBlock(n, [&](std::size_t first, std::size_t count) {
                const std::span<std::optional<MeshQueries::SignedClosestPoint>> block(answers.data(), count);
                MeshQueries::GetSignedClosestPoints(mesh.Handle(), points.points.subspan(first, count), maxDistance, block,
                                                    method, progress);
                ForEachRow(count, [&](std::size_t k) {
                    const auto& answer = block[k];
                    signedDistance[first + k] = answer ? answer->signedDistance : kNaN;
                    rows.Set(first + k, answer ? std::optional<MeshQueries::ClosestPoint>(answer->closest) : std::nullopt);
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
