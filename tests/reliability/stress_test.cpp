// Many threads querying several meshes while the host edits other meshes, and between rounds the
// queried ones; every answer is checked against a scan of all triangles. Each round's first queries
// on a changed mesh race to rebuild it, and exactly one build per mesh and round may run.
// Bounded in rounds and in time: it stops starting rounds after kTimeBudget.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "MeshQueries/GetTriangleTree.h"
#include "MeshQueries/MeshTriangles.h"
#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Platform/Mesh/MStlBase.h"
#include "Platform/Mesh/MUnit.h"
#include "Platform/Mesh/ThreadSafePropertyBase.h"
#include "Utils/PointUtils.h"
#include "tests/reliability/TestMeshes.h"
#include "tests/support/BruteForceDistance.h"

namespace {

using ozbl_test::GridShape;

constexpr int kQueryThreads = 8;
constexpr int kQueriesPerThread = 400;
constexpr int kRounds = 8;
constexpr auto kTimeBudget = std::chrono::seconds(60);

// A mesh of the test with the number of builds it has seen (each build reads the count once).
struct Subject {
    std::unique_ptr<Vantor::MeshObject> object;
    std::vector<MStlVertex*> vertices;
    std::atomic<int> builds{0};

    MStlBase& Mesh() const { return *object->GetMesh(); }
};

std::unique_ptr<Subject> MakeSubject(const GridShape& grid, const std::wstring& name) {
    auto subject = std::make_unique<Subject>();
    auto mesh = ozbl_test::MakeGridMesh(grid, name);
    // The grid's vertices, found through its triangles, for the edits below.
    MeshQueries::ForEachMeshTriangle(*mesh, [&](std::uint64_t, const NoxMesh::StlBase::Handle::Triangle& t) {
        subject->vertices.push_back(const_cast<MStlVertex*>(t->GetVertexPtr(0)));
    });
    Subject* raw = subject.get();
    mesh->TestHooks().onRead = [raw](const char* read) {
        if (std::string(read) == "GetNumberOfTriangles") raw->builds.fetch_add(1);
    };
    subject->object = std::make_unique<Vantor::MeshObject>(name, std::move(mesh));
    return subject;
}

// An edit of the kind the host makes: moves some vertices, adds a triangle, removes another.
void Edit(Subject& subject, std::mt19937& random) {
    MStlBase& mesh = subject.Mesh();
    std::uniform_int_distribution<std::size_t> pick(0, subject.vertices.size() - 1);
    std::uniform_int_distribution<std::int32_t> shift(-400, 400);
    for (int i = 0; i < 5; ++i) {
        MStlVertex* v = subject.vertices[pick(random)];
        mesh.MoveVertex(v, v->x + shift(random), v->y + shift(random), v->z + shift(random));
    }
    MStlSurface* surface = mesh.GetSurface(0);
    mesh.AddTriangle(surface, subject.vertices[pick(random)], subject.vertices[pick(random)],
                     subject.vertices[pick(random)]);
    // Removes the first triangle; its first corner stays in the vertex list, still used elsewhere
    // or not, which the mesh allows.
    mesh.RemoveTriangle(surface, const_cast<MStlBase::TriangleElement*>(surface->GetFirstTriangle()));
}

std::array<float, 3> RandomPoint(std::mt19937& random, float extent) {
    std::uniform_real_distribution<float> c(-2.0f, extent + 2.0f);
    std::uniform_real_distribution<float> z(-3.0f, 4.0f);
    return {c(random), c(random), z(random)};
}

double RandomBound(std::mt19937& random) {
    static constexpr double kBounds[] = {0.5, 1.0, 2.0, 4.0, 1e9};
    return kBounds[std::uniform_int_distribution<std::size_t>(0, std::size(kBounds) - 1)(random)];
}

// Collects the first few wrong answers of all threads.
class Mismatches {
public:
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> lock(mutex);
        if (++count <= 5) first << what << '\n';
    }
    int Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
    std::string First() {
        std::lock_guard<std::mutex> lock(mutex);
        return first.str();
    }

private:
    std::mutex mutex;
    int count = 0;
    std::ostringstream first;
};

void QueryAndCheck(const Subject& subject, std::mt19937& random, float extent, Mismatches& mismatches,
                   const char* who) {
    const std::array<float, 3> position = RandomPoint(random, extent);
    const double bound = RandomBound(random);
    const UIZorbelPointBase point(L"p", position);
    std::optional<double> answer;
    try {
        answer = Vantor::Utils::GetDistanceToStl(point, *subject.object, bound);
    } catch (const std::exception& e) {
        mismatches.Add(std::string(who) + ": threw " + e.what());
        return;
    }
    const std::optional<double> expected = ozbl_test::BruteForceDistanceToStl(subject.Mesh(), position, bound);
    if (answer != expected) {
        std::ostringstream what;
        what << who << ": point (" << position[0] << ", " << position[1] << ", " << position[2] << ") bound "
             << bound << ": got " << (answer ? std::to_string(*answer) : "none") << ", expected "
             << (expected ? std::to_string(*expected) : "none");
        mismatches.Add(what.str());
    }
}

std::size_t StoredEntries(const MStlBase& mesh) {
    tbb::spin_rw_mutex::scoped_lock lock(MeshQueries::ThreadSafePropertyBase::GetSharedMutex(), false);
    const auto& slots = mesh.GetDependencySlots();
    std::size_t entries = 0;
    for (IStlDependency* slot : slots) {
        if (auto* wrapper = dynamic_cast<MeshQueries::TriangleTreeDependencyWrapper*>(slot)) entries += wrapper->size();
    }
    return entries;
}

TEST(Stress, ConcurrentQueriesAgreeWithAScanWhileOtherMeshesAreEdited) {
    ASSERT_EQ(MUnit::GetIE(), 1000);
    // Queried meshes: two built by the parallel schedule, one by the serial one. Edited meshes: the
    // host's editor thread changes and queries them on its own while the round runs.
    const GridShape queriedGrids[] = {{24, 24, 3, 1000, 0, 1}, {30, 20, 2, 1000, 0, 2}, {12, 10, 2, 1000, 0, 3}};
    const GridShape editedGrids[] = {{22, 24, 2, 1000, 0, 4}, {8, 8, 1, 1000, 0, 5}};
    std::vector<std::unique_ptr<Subject>> queried;
    std::vector<std::unique_ptr<Subject>> edited;
    for (const GridShape& g : queriedGrids) queried.push_back(MakeSubject(g, L"queried"));
    for (const GridShape& g : editedGrids) edited.push_back(MakeSubject(g, L"edited"));
    const float extent = 30.0f;

    Mismatches mismatches;
    std::mt19937 hostRandom(2024);
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    for (; rounds < kRounds; ++rounds) {
        if (rounds >= 2 && std::chrono::steady_clock::now() - start > kTimeBudget) break;
        for (auto& s : queried) s->builds.store(0);

        std::atomic<bool> queriesDone{false};
        std::latch go(kQueryThreads + 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kQueryThreads; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 random(static_cast<std::uint32_t>(rounds * 100 + t));
                go.arrive_and_wait();
                for (int q = 0; q < kQueriesPerThread; ++q) {
                    const Subject& subject = *queried[static_cast<std::size_t>(q + t) % queried.size()];
                    QueryAndCheck(subject, random, extent, mismatches, "query thread");
                }
            });
        }
        std::thread editor([&] {
            std::mt19937 random(static_cast<std::uint32_t>(rounds * 100 + 99));
            go.arrive_and_wait();
            // Edits and queries its own meshes until the query threads are done, at least once each;
            // now and then it deletes one and loads a new one in its place, as a user closing and
            // opening an object does, so that a property and its arena go away while others work.
            for (int i = 0; i == 0 || !queriesDone.load(); ++i) {
                const std::size_t k = static_cast<std::size_t>(i) % edited.size();
                if (i % 7 == 6) edited[k] = MakeSubject(editedGrids[k], L"reloaded");
                Subject& subject = *edited[k];
                Edit(subject, random);
                QueryAndCheck(subject, random, extent, mismatches, "editor");
            }
        });
        for (std::thread& t : threads) t.join();
        queriesDone.store(true);
        editor.join();

        for (std::size_t i = 0; i < queried.size(); ++i) {
            EXPECT_EQ(queried[i]->builds.load(), 1) << "round " << rounds << ", queried mesh " << i
                                                    << ": one build per change, shared by all threads";
        }
        // Between rounds the host edits the queried meshes too; the next round must rebuild them.
        for (auto& s : queried) Edit(*s, hostRandom);
    }
    EXPECT_EQ(mismatches.Count(), 0) << mismatches.First();
    for (const auto& s : queried) EXPECT_EQ(StoredEntries(s->Mesh()), 1u);
    for (const auto& s : edited) EXPECT_EQ(StoredEntries(s->Mesh()), 1u);
    EXPECT_GE(rounds, 2);
}

}  // namespace
