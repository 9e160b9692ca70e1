// Cancellation as an answer: every batch and comparison call made inside a cancelled task group
// throws OperationCancelled, and the same call afterwards answers exactly as on meshes that never saw
// a cancellation; a cancel from another thread in the middle of a large batch; a progress callback's
// Stop; and the builds of the meshes' records, which stop only when every caller waiting for them
// has been cancelled and then publish nothing.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/spin_rw_mutex.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "MeshQueries/ClosestPoint.h"
#include "MeshQueries/ClosestPointAmongMeshes.h"
#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/HausdorffDistance.h"
#include "MeshQueries/InsideTest.h"
#include "MeshQueries/MeshVertexTable.h"
#include "MeshQueries/OperationCancelled.h"
#include "MeshQueries/PointClassification.h"
#include "MeshQueries/Progress.h"
#include "MeshQueries/QueryCache.h"
#include "MeshQueries/RayCast.h"
#include "MeshQueries/SignedClosestPoints.h"
#include "MeshQueries/SignedDistance.h"
#include "MeshQueries/SurfaceComparison.h"
#include "MeshQueries/SurfaceDistanceStatistics.h"
#include "MeshQueries/VertexDistances.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"
#include "tests/MeshQueries/TestMeshes.h"
#include "tests/MeshQueries/TreeChecks.h"
#include "tools/meshgen/MeshGenerators.h"

namespace {

using namespace MeshQueries;
using NoxMesh::StlBase::Handle::StlConstHandle;

// Every soup in these tests is turned into a mesh with this one value, so a scene and its
// reference twin get the same coordinates.
constexpr std::int32_t kIe = 1000;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The answers of a call, bit for bit, as one string.
class Digest {
public:
    // Writes the bit pattern as an unsigned integer, so equality of two digests means equal bits:
    // 0.0 and -0.0 differ, and a NaN equals itself when its bits match. Decimal text of the value
    // could hide a difference in the last bits.
    Digest& Add(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        text += std::to_string(bits) + ' ';
        return *this;
    }
    // The space ends the number, so that 1 followed by 23 cannot read like 12 followed by 3.
    // Callers cast enums and narrower integers to std::uint64_t themselves, because a plain int
    // would fit this overload and the double one equally well.
    Digest& Add(std::uint64_t v) {
        text += std::to_string(v) + ' ';
        return *this;
    }
    // Numbers are written unsigned, so a '-' can only mean an empty answer: an empty optional
    // followed by the count 5 gives "-5 ", which no single value produces.
    Digest& Add(const std::optional<double>& v) { return v ? Add(*v) : Mark('-'); }
    Digest& Add(const std::optional<ClosestPoint>& c) {
        if (!c) return Mark('-');
        Add(c->distance).Add(c->triangle).Add(std::uint64_t(c->feature));
        for (double x : c->point) Add(x);
        for (double x : c->barycentric) Add(x);
        for (double x : c->normal) Add(x);
        return *this;
    }
    Digest& Add(const std::optional<SignedClosestPoint>& c) {
        if (!c) return Mark('-');
        // Wrapping the inner point in an optional sends it to the overload above, so both kinds of
        // answer write a closest point in the same form. The wrapped value is present, so it adds
        // no '-' of its own.
        return Add(c->signedDistance).Add(std::optional<ClosestPoint>(c->closest));
    }
    Digest& Add(const std::optional<ClosestMeshPoint>& c) {
        if (!c) return Mark('-');
        return Add(std::uint64_t(c->mesh)).Add(std::optional<ClosestPoint>(c->closest));
    }
    Digest& Add(const std::optional<RayHit>& h) {
        if (!h) return Mark('-');
        Add(h->t).Add(h->triangle).Add(std::uint64_t(h->side));
        for (double x : h->point) Add(x);
        for (double x : h->barycentric) Add(x);
        for (double x : h->normal) Add(x);
        return *this;
    }
    // The measured point count and the witness go in beside the bounds, so a repeated call must
    // match in the work it reports as well as in its result.
    Digest& Add(const DirectedHausdorffDistance& h) {
        Add(h.lower).Add(h.upper).Add(h.tolerance).Add(h.measuredPoints);
        for (double x : h.witness) Add(x);
        return *this;
    }
    Digest& Add(const SurfaceDistanceStatistics& s) {
        return Add(s.mean).Add(s.rms).Add(s.median).Add(s.p95).Add(s.max).Add(s.area).Add(s.samples);
    }
    // Adds no separator, so it suits answers of one character: three inside tests answered yes,
    // no, yes become "101".
    Digest& Mark(char c) {
        text += c;
        return *this;
    }
    // Add returns a reference to the digest, so a chain on a temporary ends in .text, which is
    // copied out before the temporary dies.
    std::string text;
};

// Two overlapping closed meshes, the vertex table of the second, and points around them. Every
// scene made is the same, so a fresh scene's answers are the reference for another's.
struct Scene {
    // The initializers run in declaration order and depend on it: the soups come before the meshes
    // and points made from them, and b before tableB, whose initializer reads b through B().
    MeshGen::TriangleSoup soupA = MeshGen::BumpySphere(6000, 10.0f, 1);
    MeshGen::TriangleSoup soupB = MeshGen::BumpySphere(4000, 10.5f, 2);
    std::unique_ptr<MStlBase> a = MeshGen::ToMesh(soupA, kIe), b = MeshGen::ToMesh(soupB, kIe);
    std::vector<std::array<float, 3>> points = MeshGen::PointsInBox(soupA, 6000, 3);
    // Made with the scene, outside the cancelled group, so the vertex distance case meets the
    // cancellation in its own call and not while its input is prepared.
    MeshVertexTable tableB = GetMeshVertexTable(B());

    // The handles point into meshes owned by the scene, so they must not be used after it is gone.
    StlConstHandle A() const { return StlConstHandle(a.get()); }
    StlConstHandle B() const { return StlConstHandle(b.get()); }
    std::vector<StlConstHandle> Both() const { return {A(), B()}; }
    // Rays from the points, all one way.
    std::vector<std::array<double, 3>> Origins() const {
        std::vector<std::array<double, 3>> origins;
        for (const auto& p : points) origins.push_back({double(p[0]), double(p[1]), double(p[2])});
        return origins;
    }
    // The braces mean a count and a value here: one copy of the direction per point, which keeps
    // the list as long as Origins().
    std::vector<std::array<double, 3>> Directions() const { return {points.size(), {1.0, 0.3, -0.2}}; }
};

// What a progress callback is asked, and how it answers: Stop at the `stopAt`-th question (from 1;
// 0: never), and an exception instead when `throwAt` is reached.
struct ProgressProbe {
    // The tests fill these two by position, so ProgressProbe{1, 0} stops at the first question and
    // {0, 1} throws there. Swapping the members would swap the meaning without a compile error.
    int stopAt = 0, throwAt = 0;
    int asked = 0;
    std::uint64_t lastDone = 0;
    bool doneWentBack = false, doneBeyondTotal = false;

    // The defaults serve callbacks whose progress carries no done and total in these tests: done
    // stays 0 and total is the largest value, so neither flag can be raised. The members are
    // plain, unsynchronized variables, so the questions have to come one at a time.
    ProgressAnswer Ask(std::uint64_t done = 0, std::uint64_t total = ~std::uint64_t{0}) {
        ++asked;
        doneWentBack = doneWentBack || done < lastDone;
        doneBeyondTotal = doneBeyondTotal || done > total;
        lastDone = done;
        // The question is counted before the throw and compared from 1 on, so a 0 in either field
        // never matches. If both fields name the same question, the exception wins over the Stop.
        if (asked == throwAt) throw std::domain_error("the callback failed on purpose");
        return asked == stopAt ? ProgressAnswer::Stop : ProgressAnswer::Continue;
    }
    BatchProgressCallback Batch() {
        // The callback keeps a pointer to the probe, so the probe must outlive the call it is
        // passed to.
        return [this](const BatchProgress& p) { return Ask(p.done, p.total); };
    }
};

// How an entry point takes a progress callback.
enum class Progress { None, Answers, Observes };

// One entry point: how to call it on a scene and digest its answer; with a probe, through its
// progress callback. `parallel`: it runs parallel work of its own, so that a cancelled group makes
// it throw; the single queries answer there as anywhere.
struct Case {
    const char* name;
    bool parallel;
    Progress progress;
    // A null probe means the call is made without a callback. Both forms must use the same
    // arguments otherwise, since the tests compare their digests with each other.
    std::function<std::string(const Scene&, ProgressProbe*)> run;
};

std::vector<Case> Cases() {
    // Being a compile-time constant, it can be read in the rows' lambdas although they capture
    // nothing.
    constexpr double kSamplesPerArea = 8.0;
    return {
        {"FindClosestPoints", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             std::vector<std::optional<ClosestPoint>> results(s.points.size());
             if (probe) FindClosestPoints(s.A(), s.points, 2.0, results, probe->Batch());
             else FindClosestPoints(s.A(), s.points, 2.0, results);
             Digest d;
             for (const auto& r : results) d.Add(r);
             return d.text;
         }},
        {"FindClosestPoints, handing the answers over", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             std::vector<std::optional<ClosestPoint>> results(s.points.size());
             // The answers arrive in blocks together with the indices of their points, so they are
             // put back by index: for indices {4, 9}, answers[0] goes to results[4] and answers[1]
             // to results[9]. The digest then does not depend on the order in which blocks are
             // handed over.
             const MeshQueries::ClosestPointReceiver receive = [&](std::span<const std::size_t> indices,
                                                                   std::span<const std::optional<ClosestPoint>> answers) {
                 for (std::size_t k = 0; k < indices.size(); ++k) results[indices[k]] = answers[k];
             };
             if (probe) FindClosestPoints(s.A(), s.points, 2.0, receive, probe->Batch());
             else FindClosestPoints(s.A(), s.points, 2.0, receive);
             Digest d;
             for (const auto& r : results) d.Add(r);
             return d.text;
         }},
        {"FindClosestPointAmong", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             std::vector<std::optional<ClosestMeshPoint>> results(s.points.size());
             if (probe) FindClosestPointAmong(s.Both(), s.points, 2.0, results, probe->Batch());
             else FindClosestPointAmong(s.Both(), s.points, 2.0, results);
             Digest d;
             for (const auto& r : results) d.Add(r);
             return d.text;
         }},
        {"CastRays", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             std::vector<std::optional<RayHit>> results(s.points.size());
             if (probe) CastRays(s.A(), s.Origins(), s.Directions(), 20.0, results, probe->Batch());
             else CastRays(s.A(), s.Origins(), s.Directions(), 20.0, results);
             Digest d;
             for (const auto& r : results) d.Add(r);
             return d.text;
         }},
        {"GetSignedDistances", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             std::vector<std::optional<double>> results(s.points.size());
             // The sign method is spelled out only to reach the callback parameter behind it. The
             // other branch takes the default, and the observer test expects equal digests from
             // both.
             if (probe) GetSignedDistances(s.A(), s.points, 50.0, results, SignMethod::Auto, probe->Batch());
             else GetSignedDistances(s.A(), s.points, 50.0, results);
             Digest d;
             for (const auto& r : results) d.Add(r);
             return d.text;
         }},
        {"GetSignedClosestPoints", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             std::vector<std::optional<SignedClosestPoint>> results(s.points.size());
             if (probe) GetSignedClosestPoints(s.A(), s.points, 50.0, results, SignMethod::Auto, probe->Batch());
             else GetSignedClosestPoints(s.A(), s.points, 50.0, results);
             Digest d;
             for (const auto& r : results) d.Add(r);
             return d.text;
         }},
        {"AreInside", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             // A std::vector<bool> packs its elements and cannot be viewed as a std::span<bool>,
             // hence the plain array. new bool[n] leaves the elements unset, so the digest relies
             // on the call writing every one of them before it returns.
             std::unique_ptr<bool[]> results(new bool[s.points.size()]);
             const std::span<bool> out(results.get(), s.points.size());
             if (probe) AreInside(s.A(), s.points, out, SignMethod::Auto, probe->Batch());
             else AreInside(s.A(), s.points, out);
             Digest d;
             for (bool r : out) d.Mark(r ? '1' : '0');
             return d.text;
         }},
        {"ClassifyPoints", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             std::vector<Side> results(s.points.size());
             if (probe) ClassifyPoints(s.A(), s.points, 0.1, results, SignMethod::Auto, probe->Batch());
             else ClassifyPoints(s.A(), s.points, 0.1, results);
             Digest d;
             for (const Side r : results) d.Mark(static_cast<char>('0' + static_cast<int>(r)));
             return d.text;
         }},
        {"PrepareMeshQueries", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             if (probe) PrepareMeshQueries(s.A(), Prepared::All, probe->Batch());
             else PrepareMeshQueries(s.A(), Prepared::All);
             // The call returns no answer to digest, so the case reports only whether the mesh now
             // holds cached data. A cancelled call leaves by its exception before this line.
             return std::string(GetCachedQueryBytes(s.A()) > 0 ? "prepared" : "nothing");
         }},
        {"GetVertexDistances", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             const std::vector<double> distances =
                 probe ? GetVertexDistances(s.tableB, s.A(), probe->Batch()) : GetVertexDistances(s.tableB, s.A());
             Digest d;
             for (double v : distances) d.Add(v);
             return d.text;
         }},
        {"GetMeshVertexTable", true, Progress::None,
         [](const Scene& s, ProgressProbe*) {
             const MeshVertexTable table = GetMeshVertexTable(s.A());
             Digest d;
             // The vertices are digested by coordinates because their addresses differ from one
             // scene to the next. The cast through std::uint32_t keeps negative coordinates
             // distinct, -1 becoming 4294967295.
             for (const MStlVertex* v : table.vertices)
                 d.Add(std::uint64_t(std::uint32_t(v->x))).Add(std::uint64_t(std::uint32_t(v->y))).Add(std::uint64_t(std::uint32_t(v->z)));
             for (const auto& t : table.triangles) d.Add(std::uint64_t(t[0])).Add(std::uint64_t(t[1])).Add(std::uint64_t(t[2]));
             return d.text;
         }},
        {"GetSurfaceDistanceStatistics", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             return Digest()
                 .Add(probe ? GetSurfaceDistanceStatistics(s.A(), s.B(), kSamplesPerArea, probe->Batch())
                            : GetSurfaceDistanceStatistics(s.A(), s.B(), kSamplesPerArea))
                 .text;
         }},
        {"GetDirectedHausdorffDistance", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             HausdorffOptions options;
             // The callback asks without done and total, so for this case the probe checks the
             // number of questions and the Stop, not the order of the progress values.
             if (probe) options.progress = [probe](const HausdorffProgress&) { return probe->Ask(); };
             return Digest().Add(GetDirectedHausdorffDistance(s.A(), s.B(), options)).text;
         }},
        {"GetHausdorffDistance", true, Progress::Observes,
         [](const Scene& s, ProgressProbe* probe) {
             // The lambda below drops the probe's answer and returns nothing, which is why this
             // row is marked Observes: even a probe set to stop must leave the result whole.
             HausdorffOptions options;
             // A plain observer, as callbacks were written before they could answer.
             if (probe) options.progress = [probe](const HausdorffProgress&) { probe->Ask(); };
             const HausdorffDistance h = GetHausdorffDistance(s.A(), s.B(), options);
             return Digest().Add(h.ab).Add(h.ba).Add(h.lower).Add(h.upper).text;
         }},
        {"CompareSurfaces", true, Progress::Answers,
         [](const Scene& s, ProgressProbe* probe) {
             SurfaceComparisonOptions options;
             options.samplesPerArea = kSamplesPerArea;
             if (probe)
                 options.progress = [probe](ComparisonStage, const HausdorffProgress&) { return probe->Ask(); };
             const SurfaceComparison c = CompareSurfaces(s.A(), s.B(), options);
             return Digest().Add(c.hausdorff.ab).Add(c.hausdorff.ba).Add(c.ab).Add(c.ba).Add(c.meanSymmetric).text;
         }},
        {"FindClosestPoint", false, Progress::None,
         [](const Scene& s, ProgressProbe*) { return Digest().Add(FindClosestPoint(s.A(), s.points[7], 2.0)).text; }},
        {"FindClosestPointAmong, one point", false, Progress::None,
         [](const Scene& s, ProgressProbe*) {
             return Digest().Add(FindClosestPointAmong(s.Both(), s.points[7], 2.0)).text;
         }},
        {"CastRay", false, Progress::None,
         [](const Scene& s, ProgressProbe*) {
             // The direction and length repeat those of the CastRays case, for the one ray that
             // starts at point 7.
             return Digest().Add(CastRay(s.A(), s.Origins()[7], {1.0, 0.3, -0.2}, 20.0)).text;
         }},
        {"GetSignedDistance", false, Progress::None,
         [](const Scene& s, ProgressProbe*) { return Digest().Add(GetSignedDistance(s.A(), s.points[7], 50.0)).text; }},
        {"ClassifyPoint", false, Progress::None,
         [](const Scene& s, ProgressProbe*) {
             return std::string(SideName(ClassifyPoint(s.A(), {0.5f, 0.25f, 1.0f}, 0.1)));
         }},
        {"IsInside", false, Progress::None,
         [](const Scene& s, ProgressProbe*) { return std::string(IsInside(s.A(), {0.5f, 0.25f, 1.0f}) ? "in" : "out"); }},
    };
}

// Runs `body` inside a one-task loop whose task group is cancelled first, as a host's Cancel
// button cancels its running work.
template <class Body>
void InCancelledGroup(const Body& body) {
    // The parallel work that the body starts is bound to this context by default, so the
    // cancellation reaches it without being passed along.
    tbb::task_group_context host;
    bool ran = false;
    tbb::parallel_for(
        tbb::blocked_range<int>(0, 1, 1),
        [&](const tbb::blocked_range<int>&) {
            // The cancel has to come from inside the task: cancelled before the loop, the group
            // would never start the task and the body would not run. A task that is already
            // running is not interrupted, so the body still runs to its end.
            host.cancel_group_execution();
            ran = true;
            body();
        },
        tbb::simple_partitioner(), host);
    // Without this check a body that was skipped would pass, as none of its expectations would
    // have been evaluated.
    ASSERT_TRUE(ran);
}

TEST(Cancellation, EveryBatchAndComparisonInACancelledGroupThrowsAndTheNextCallAnswers) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The reference comes from a scene of its own, which lives until the end of this statement
        // and never meets a cancellation.
        const std::string expected = c.run(Scene(), nullptr);
        // A fresh scene: its records are first built inside the cancelled group.
        const Scene scene;
        InCancelledGroup([&] {
            if (c.parallel) {
                EXPECT_THROW(c.run(scene, nullptr), OperationCancelled);
            } else {
                EXPECT_EQ(c.run(scene, nullptr), expected) << "a single query answers inside a cancelled group";
            }
        });
        // The same scene is used again, now outside the group, so anything a cancelled build left
        // behind would show as a different digest or an exception.
        EXPECT_EQ(c.run(scene, nullptr), expected) << "after the cancelled call";
    }
}

TEST(Cancellation, AProgressStopEndsTheCallAndAnObserverChangesNothing) {
    for (const Case& c : Cases()) {
        if (c.progress == Progress::None) continue;
        SCOPED_TRACE(c.name);
        const std::string expected = c.run(Scene(), nullptr);
        // The second value lets one question pass with Continue first, so the Stop comes after the
        // call has already gone on once.
        for (const int stopAt : {1, 2}) {
            const Scene scene;
            ProgressProbe stopping{stopAt, 0};
            if (c.progress == Progress::Observes) {
                EXPECT_EQ(c.run(scene, &stopping), expected) << "a callback that returns nothing stopped the call";
                continue;
            }
            try {
                c.run(scene, &stopping);
                // A call may finish before it reaches question stopAt. With stopAt 2 and a call
                // that asks once, asked is 1 and returning is right; with stopAt 1, a return is
                // accepted only if nobody was asked at all.
                EXPECT_LT(stopping.asked, stopAt) << "returned after a Stop at question " << stopAt;
            } catch (const OperationCancelled&) {
                // An equal count shows two things: the exception came from the Stop and not from
                // an earlier question, and no further question followed it.
                EXPECT_EQ(stopping.asked, stopAt) << "nobody is asked again after a Stop";
            }
            EXPECT_EQ(c.run(scene, nullptr), expected) << "after a Stop at question " << stopAt;
        }
        const Scene scene;
        ProgressProbe observer;
        // A default probe has 0 in both fields and so answers Continue throughout. The digest must
        // match the one made without a callback.
        EXPECT_EQ(c.run(scene, &observer), expected);
        EXPECT_GE(observer.asked, 1);
        EXPECT_FALSE(observer.doneWentBack);
        EXPECT_FALSE(observer.doneBeyondTotal);

        // The thrown type has nothing to do with cancellation, so the check fails if the call
        // swallows the exception or turns it into OperationCancelled.
        ProgressProbe failing{0, 1};
        EXPECT_THROW(c.run(Scene(), &failing), std::domain_error) << "the callback's own exception leaves the call";
    }
}

TEST(Cancellation, ACancelFromAnotherThreadStopsALargeBatchAndTheMeshStaysUsable) {
    const MeshGen::TriangleSoup soup = MeshGen::BumpySphere(200000, 10.0f, 5);
    const auto mesh = MeshGen::ToMesh(soup, kIe);
    const StlConstHandle handle(mesh.get());
    const std::vector<std::array<float, 3>> points = MeshGen::PointsInBox(soup, 2000000, 6);
    std::vector<std::optional<ClosestPoint>> results(points.size());
    // Ten points are enough to have the records built now, so that the cancel further down lands
    // in the batch and not in a build.
    FindClosestPoints(handle, std::span(points).first(10), kInf, std::span(results).first(10));  // the records

    tbb::task_group_context host;
    std::atomic<bool> started{false}, cancelled{false};
    std::uint64_t doneWhenCancelled = 0;
    // This thread waits for the first progress question before it cancels, so the join below needs
    // the batch to ask at least once.
    std::thread canceller([&] {
        while (!started.load()) std::this_thread::yield();
        host.cancel_group_execution();
        // Set only after the cancel call has returned. The callback waits for this flag, so when
        // it lets the batch go on, the group is already cancelled.
        cancelled = true;
    });
    bool threw = false;
    tbb::parallel_for(
        tbb::blocked_range<int>(0, 1, 1),
        [&](const tbb::blocked_range<int>&) {
            try {
                FindClosestPoints(handle, points, kInf, results, [&](const BatchProgress& p) {
                    // The first question holds the batch until the cancel is in: it lands mid-batch.
                    if (!started.exchange(true)) {
                        // Only the first question gets here, because exchange returns false just
                        // once. The plain variable is read after the loop has ended, so it needs
                        // no atomic.
                        doneWhenCancelled = p.done;
                        while (!cancelled.load()) std::this_thread::yield();
                    }
                    // The callback never asks for a Stop, so an OperationCancelled can come only
                    // from the cancelled group.
                    return ProgressAnswer::Continue;
                });
            } catch (const OperationCancelled&) {
                threw = true;
            }
        },
        tbb::simple_partitioner(), host);
    canceller.join();
    EXPECT_TRUE(threw) << "the batch returned as if complete";
    EXPECT_LT(doneWhenCancelled, points.size());

    // Runs into the same results vector, so whatever the cancelled batch had written must be
    // replaced by the full answers.
    FindClosestPoints(handle, points, kInf, results);
    // The step samples 2007 of the 2000000 points, the last at index 1999982, and spares a single
    // query for each of them.
    for (std::size_t i = 0; i < points.size(); i += 997) {
        const std::optional<ClosestPoint> single = FindClosestPoint(handle, points[i], kInf);
        EXPECT_EQ(Digest().Add(results[i]).text, Digest().Add(single).text) << i;
    }
}

// The builds of a mesh's records, shared by every caller that needs them meanwhile.
class CancelledBuild : public ::testing::Test {
protected:
    static double kBound() { return 3.0; }

    // Takes the shared mutex as a reader (false means not a writer) for the lookup alone; the
    // returned pointer is used after the lock is released. It is null while the mesh has no such
    // property, and the mesh keeps the ownership.
    TriangleTreeThreadSafeProperty* Stored() const {
        tbb::spin_rw_mutex::scoped_lock lock(ThreadSafePropertyBase::GetSharedMutex(), false);
        return FindTriangleTreeProperty(mesh.get());
    }
    std::string Answers(const MStlBase& of) const {
        std::vector<std::optional<ClosestPoint>> results(points.size());
        FindClosestPoints(StlConstHandle(&of), points, kBound(), results);
        Digest d;
        for (const auto& r : results) d.Add(r);
        return d.text;
    }
    std::string Answers() const { return Answers(*mesh); }
    // Calls FindClosestPoints on a thread of its own, inside `group`; counts the call in
    // `cancelledCalls` when it ends in OperationCancelled.
    std::thread CancellableCaller(tbb::task_group_context& group, std::atomic<int>& cancelledCalls) {
        // The thread holds references to the group, the counter and the fixture, so a test must
        // join it before any of them goes out of scope.
        return std::thread([this, &group, &cancelledCalls] {
            tbb::parallel_for(
                tbb::blocked_range<int>(0, 1, 1),
                [&](const tbb::blocked_range<int>&) {
                    try {
                        Answers();
                    } catch (const OperationCancelled&) {
                        // Counted inside the task, so the exception does not leave the loop. The
                        // counter is atomic because two callers can end at the same time on
                        // different threads.
                        ++cancelledCalls;
                    }
                },
                tbb::simple_partitioner(), group);
        });
    }
    // Holds the first build until `waiters` callers wait for it, then cancels `groups`.
    void HoldFirstBuild(std::uint64_t waiters, std::vector<tbb::task_group_context*> groups) {
        // std::function needs a callable that can be copied, and an atomic cannot be, so the flag
        // sits behind a shared pointer. All copies of the callable then share one flag.
        probe.beforeBuild = [this, waiters, groups, held = std::make_shared<std::atomic<bool>>(false)] {
            // Only the first build is held. The rebuild that a test asks for after a cancellation
            // passes straight through.
            if (held->exchange(true)) return;
            // If too few callers arrive, the build goes on after 20 seconds and the test fails on
            // waitersSeen instead of hanging.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (Stored()->GetWaiterCount() < waiters && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            // Recorded before the groups are cancelled, since a cancelled caller may stop waiting
            // and lower the count.
            waitersSeen = Stored()->GetWaiterCount();
            for (tbb::task_group_context* group : groups) group->cancel_group_execution();
        };
    }

    // The order of these members matters: the soup feeds the mesh and the points, and the
    // initializer of expected calls Answers, which already reads points.
    MeshGen::TriangleSoup soup = MeshGen::BumpySphere(60000, 10.0f, 9);
    std::unique_ptr<MStlBase> mesh = MeshGen::ToMesh(soup, kIe);
    std::vector<std::array<float, 3>> points = MeshGen::PointsNearSurface(soup, 3000, 1.0f, 10);
    // The answers on a twin of the mesh that no cancellation ever touched.
    std::string expected = Answers(*MeshGen::ToMesh(soup, kIe));
    // Declared after mesh, so it is destroyed first and its destructor can still reset the hook.
    // It watches this mesh only; the builds of the twin are not counted.
    ozbl_test::BuildProbe probe{*mesh};
    std::atomic<std::uint64_t> waitersSeen{0};
};

// The only caller stops the first build: its arena has one thread, so the build runs on the
// caller's thread and its checkpoint asks the caller's progress callback.
TEST_F(CancelledBuild, AStopDuringTheFirstBuildPublishesNothingAndTheNextCallBuildsAgain) {
    tbb::task_arena one(1);
    one.execute([&] {
        std::vector<std::optional<ClosestPoint>> results(points.size());
        ProgressProbe stopping{1, 0};
        EXPECT_THROW(FindClosestPoints(StlConstHandle(mesh.get()), points, kBound(), results, stopping.Batch()),
                     OperationCancelled);
        EXPECT_EQ(stopping.lastDone, 0u) << "asked before any point was answered";
    });
    // The property object stays on the mesh after the stopped build. What must be missing is a
    // valid record inside it, so the two are checked separately.
    ASSERT_NE(Stored(), nullptr);
    EXPECT_FALSE(Stored()->GetProperty().IsValid()) << "a stopped build published its record";
    // The probe counts a build when it begins, so the stopped one counts too, and the rebuild
    // below brings the number to 2.
    EXPECT_EQ(probe.Builds(), 1);

    EXPECT_EQ(Answers(), expected);
    EXPECT_EQ(probe.Builds(), 2);
    ozbl_test::ExpectTreeDescribesMesh(*Stored()->GetProperty().GetTree(), *mesh);
}

// One caller's cancellation is not another's answer: the build goes on while a caller that cannot
// be cancelled (as the three point operations) waits for it.
TEST_F(CancelledBuild, ABuildGoesOnWhileACallerThatWasNotCancelledWaits) {
    tbb::task_group_context group;
    std::atomic<int> cancelledCalls{0};
    // Either thread may be the one that starts the build. The hold keeps it there until both are
    // waiting, and only then cancels the group of one.
    HoldFirstBuild(2, {&group});
    M3DTriangleTree* tree = nullptr;
    // This call belongs to none of the test's groups, so no cancel reaches it. The tree pointer is
    // written on this thread and read only after the join.
    std::thread plain([&] { tree = GetTriangleTree(StlConstHandle(mesh.get())); });
    std::thread cancellable = CancellableCaller(group, cancelledCalls);
    plain.join();
    cancellable.join();

    EXPECT_EQ(waitersSeen.load(), 2u) << "both callers joined the one build";
    // The cancelled caller gets its exception even though the build it waited for is completed for
    // the other one.
    EXPECT_EQ(cancelledCalls.load(), 1);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(Stored()->GetProperty().IsValid());
    EXPECT_EQ(probe.Builds(), 1);
    ozbl_test::ExpectTreeDescribesMesh(*tree, *mesh);
    EXPECT_EQ(Answers(), expected);
}

TEST_F(CancelledBuild, ABuildStopsWhenEveryCallerWaitingForItIsCancelled) {
    // Two separate contexts, so that each caller is cancelled on its own account; with both gone,
    // nobody is left for whom the build should go on.
    tbb::task_group_context first, second;
    std::atomic<int> cancelledCalls{0};
    HoldFirstBuild(2, {&first, &second});
    std::thread a = CancellableCaller(first, cancelledCalls), b = CancellableCaller(second, cancelledCalls);
    a.join();
    b.join();

    EXPECT_EQ(waitersSeen.load(), 2u);
    EXPECT_EQ(cancelledCalls.load(), 2);
    EXPECT_FALSE(Stored()->GetProperty().IsValid()) << "a stopped build published its record";
    EXPECT_EQ(probe.Builds(), 1);
    EXPECT_EQ(Answers(), expected);
    // The first, stopped build and the one made by the call above: nothing of the first was reused
    // as a finished record.
    EXPECT_EQ(probe.Builds(), 2);
}

}  // namespace

namespace {

// Callbacks written before they could answer still fit, and an empty one is no callback at all
// (calling it would throw std::bad_function_call deep inside a query).
TEST(ProgressCallback, TakesObserversAndAnswerersAndNothingFromEmptyCallables) {
    int observed = 0;
    // The callable returns nothing, and the wrapper supplies Continue in its place, as the next
    // check shows.
    const MeshQueries::BatchProgressCallback observer = [&](const MeshQueries::BatchProgress&) { ++observed; };
    EXPECT_EQ(observer({1, 2}), MeshQueries::ProgressAnswer::Continue);
    EXPECT_EQ(observed, 1);
    const MeshQueries::BatchProgressCallback answerer = [](const MeshQueries::BatchProgress& p) {
        // Compares the two fields of the progress it is given: {2, 2} is a finished batch and
        // gives Stop.
        return p.done == p.total ? MeshQueries::ProgressAnswer::Stop : MeshQueries::ProgressAnswer::Continue;
    };
    EXPECT_EQ(answerer({2, 2}), MeshQueries::ProgressAnswer::Stop);

    EXPECT_FALSE(MeshQueries::BatchProgressCallback());
    // The std::function passed in is itself an object, but it holds no target. The wrapper has to
    // look inside it to report itself as empty.
    EXPECT_FALSE(MeshQueries::BatchProgressCallback(std::function<void(const MeshQueries::BatchProgress&)>()));
    MeshQueries::ProgressAnswer (*none)(const MeshQueries::BatchProgress&) = nullptr;
    EXPECT_FALSE(MeshQueries::BatchProgressCallback(none));
    MeshQueries::HausdorffOptions options;
    // The same rule has to hold for a callback assigned to the options after they were made, not
    // only for one given at construction.
    options.progress = std::function<void(const MeshQueries::HausdorffProgress&)>();
    EXPECT_FALSE(options.progress);
}

}  // namespace
