#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "MeshQueries/MeshTriangles.h"
#include "MeshQueries/TriangleBox.h"
#include "MeshQueries/TriangleTreeBuild.h"
#include "MeshQueries/detail/tree/CollectObjectsAndBoxes.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"
#include "tests/MeshQueries/TestMeshes.h"

namespace {

using Box = NoxSDK::Math::boundingbox<int, 3>;
using NoxMesh::StlBase::Handle::StlConstHandle;
using NoxMesh::StlBase::Handle::Triangle;
using MeshQueries::detail::CollectObjectsAndBoxes;
using MeshQueries::detail::TriangleCursor;

// The two members of an object tree that the collection uses: a plain vector for the object array
// by default, or the tree's own array type.
template <class Objects = std::vector<Triangle>>
struct ObjectsAndAccessorIn {
    Objects objects;
    struct {
        std::function<Box(const Triangle&)> function = MeshQueries::GetTriangleBox;
    } accessor;
};
using ObjectsAndAccessor = ObjectsAndAccessorIn<>;

struct Collected {
    MeshQueries::detail::BoxArray<Box> boxes;
    TriangleCursor cursor, end;
};

// In an arena of `threads` threads (0: the default arena). One thread walks and computes the boxes
// chunk by chunk; several hand the boxes to the other threads while the calling thread walks.
template <class Tree>
Collected Collect(Tree& tree, const MeshQueries::SurfaceList& list, std::uint64_t count,
                  void* touch = nullptr, std::size_t touchBytes = 0, Box* unionOut = nullptr, int threads = 0) {
    Collected result{{}, TriangleCursor::Begin(list.surfaces.data()), TriangleCursor::End(&list.surfaces.back())};
    const auto collect = [&] {
        result.boxes = CollectObjectsAndBoxes(tree, result.cursor, result.end, count, touch, touchBytes, unionOut);
    };
    if (threads == 0) {
        collect();
    } else {
        tbb::task_arena arena(threads);
        arena.execute(collect);
    }
    return result;
}

// The arenas every gathering case runs in.
constexpr int kArenas[] = {1, 4};

// A buffer large enough that the collection touches its pages alongside the walk.
std::vector<unsigned char> TouchedAlongside() {
    return std::vector<unsigned char>(MeshQueries::detail::kParallelTouchThreshold + 12345, 7);
}

template <class Tree>
void ExpectBoxesBelongToHandles(const Tree& tree, const Box* boxes) {
    for (std::size_t i = 0; i < tree.objects.size(); ++i)
        ASSERT_EQ(boxes[i], MeshQueries::GetTriangleBox(tree.objects[i])) << "box " << i;
}

TEST(CollectObjectsAndBoxes, TakesTrianglesSurfaceBySurfaceSkippingEmptySurfaces) {
    const auto mesh = ozbl_test::MakeMesh({{}, ozbl_test::RandomTriangles(3, 1000, 1), {}, {},
                                        ozbl_test::RandomTriangles(2, 1000, 2), {}, ozbl_test::RandomTriangles(1, 1000, 3)});
    const auto list = MeshQueries::MakeSurfaceList(StlConstHandle(mesh.get()));
    ASSERT_EQ(list.surfaces.size(), 4u);  // three non-empty surfaces and the closing null entry
    EXPECT_EQ(list.surfaces.back(), nullptr);

    ObjectsAndAccessor tree;
    const Collected c = Collect(tree, list, 6);
    EXPECT_EQ(tree.objects, ozbl_test::MeshTriangles(*mesh));
    ExpectBoxesBelongToHandles(tree, c.boxes.first);
    EXPECT_EQ(c.cursor, c.end);
}

// "Triangle i of the mesh" (ForEachMeshTriangle) is the triangle a build gathers at index i, hidden
// surfaces included and empty ones passed over.
TEST(CollectObjectsAndBoxes, GathersInTheMeshOrderOfForEachMeshTriangle) {
    auto mesh = ozbl_test::MakeMesh({{}, ozbl_test::RandomTriangles(3, 1000, 11), {}, ozbl_test::RandomTriangles(2, 1000, 12),
                                     ozbl_test::RandomTriangles(4, 1000, 13)});
    mesh->SetSurfaceHidden(mesh->GetSurface(3), true);
    const auto list = MeshQueries::MakeSurfaceList(StlConstHandle(mesh.get()));
    ObjectsAndAccessor tree;
    Collect(tree, list, 9);
    ASSERT_EQ(tree.objects.size(), 9u);

    std::vector<std::uint64_t> indices;
    MeshQueries::ForEachMeshTriangle(*mesh, [&](std::uint64_t index, const Triangle& triangle) {
        ASSERT_LT(index, tree.objects.size());
        EXPECT_EQ(triangle, tree.objects[index]) << "triangle " << index;
        indices.push_back(index);
    });
    EXPECT_EQ(indices, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

// Chunks of 10000: none, one, one full, a full one and one of a single triangle, several; with and
// without the union of the boxes and memory touched alongside; on one thread and on several.
TEST(CollectObjectsAndBoxes, BoxIBelongsToHandleIWhateverTheChunking) {
    for (const int threads : kArenas)
    for (const bool extras : {false, true}) {
        for (const std::size_t count : {0u, 1u, 9999u, 10000u, 10001u, 35003u}) {
            SCOPED_TRACE(extras ? "with the union and memory touched alongside" : "plain");
            SCOPED_TRACE(threads);
            const auto mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(count / 2, 1 << 20, 7),
                                                ozbl_test::RandomTriangles(count - count / 2, 1 << 20, 8)});
            const auto list = MeshQueries::MakeSurfaceList(StlConstHandle(mesh.get()));
            ObjectsAndAccessor tree;
            std::vector<unsigned char> touched = extras ? TouchedAlongside() : std::vector<unsigned char>{};
            Box united{{1, 2, 3}, {0, 0, 0}};
            const Collected c = Collect(tree, list, count, extras ? touched.data() : nullptr, touched.size(),
                                        extras ? &united : nullptr, threads);
            ASSERT_NE(c.boxes.second, nullptr) << count;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c.boxes.first) % 4, 0u) << count;
            EXPECT_EQ(tree.objects, ozbl_test::MeshTriangles(*mesh)) << count;
            ExpectBoxesBelongToHandles(tree, c.boxes.first);
            EXPECT_EQ(c.cursor, c.end) << count;
            if (extras) {
                Box expected = Box::Empty();
                for (std::size_t i = 0; i < count; ++i) expected.Add(c.boxes.first[i]);
                EXPECT_EQ(united, expected) << count;
            }
        }
    }
}

// Enough triangles for an object array of more than kParallelTouchThreshold bytes, whose fresh
// pages the tree's own array type has touched with all threads, on several threads. The plain
// vector is written only through its interface: in the AddressSanitizer build, whose vectors mark
// their storage beyond size() as off limits, a store there would be reported.
TEST(CollectObjectsAndBoxes, LargeGatheringsOnSeveralThreadsInEitherArrayType) {
    const std::size_t count = MeshQueries::detail::kParallelTouchThreshold / sizeof(Triangle) + 10001;
    const auto mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(count, 1 << 20, 10)});
    const auto list = MeshQueries::MakeSurfaceList(StlConstHandle(mesh.get()));
    const std::vector<Triangle> expected = ozbl_test::MeshTriangles(*mesh);
    const auto check = [&](auto& tree) {
        Box united = Box::Empty();
        const Collected c = Collect(tree, list, count, nullptr, 0, &united, 4);
        ASSERT_TRUE(std::equal(tree.objects.begin(), tree.objects.end(), expected.begin(), expected.end()));
        ExpectBoxesBelongToHandles(tree, c.boxes.first);
        Box all = Box::Empty();
        for (std::size_t i = 0; i < count; ++i) all.Add(c.boxes.first[i]);
        EXPECT_EQ(united, all);
    };
    ObjectsAndAccessor plain;
    check(plain);
    ObjectsAndAccessorIn<MeshQueries::detail::TriangleHandleArray> own;
    check(own);
}

TEST(CollectObjectsAndBoxes, AFeatureWithoutSurfacesGivesNoObjects) {
    const MStlBase mesh;
    const auto list = MeshQueries::MakeSurfaceList(StlConstHandle(&mesh));
    ASSERT_EQ(list.surfaces, std::vector<const MStlSurface*>{nullptr});
    ObjectsAndAccessor tree;
    const Collected c = Collect(tree, list, 0);
    EXPECT_TRUE(tree.objects.empty());
    EXPECT_NE(c.boxes.second, nullptr);
}

// A mesh whose triangle count disagrees with its lists fails clearly instead of walking past the
// end of the lists or leaving triangles out of the tree.
TEST(CollectObjectsAndBoxes, ACountThatDisagreesWithTheListsFails) {
    const auto mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(5, 1000, 4), ozbl_test::RandomTriangles(10003, 1000, 5)});
    const auto list = MeshQueries::MakeSurfaceList(StlConstHandle(mesh.get()));
    // The failure reaches the caller only once the memory touched alongside the walk is done with
    // (it is freed right after: a late touch would write freed memory), and the union is not written.
    for (const int threads : kArenas)
    for (const std::uint64_t count : {0u, 1u, 10007u, 10009u, 20008u, 40000u}) {
        SCOPED_TRACE(threads);
        std::vector<unsigned char> touched = TouchedAlongside();
        ObjectsAndAccessor tree;
        TriangleCursor cursor = TriangleCursor::Begin(list.surfaces.data());
        const TriangleCursor end = TriangleCursor::End(&list.surfaces.back());
        const Box unwritten{{1, 2, 3}, {0, 0, 0}};
        Box united = unwritten;
        tbb::task_arena arena(threads);
        try {
            arena.execute(
                [&] { CollectObjectsAndBoxes(tree, cursor, end, count, touched.data(), touched.size(), &united); });
            ADD_FAILURE() << "count " << count << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), MeshQueries::detail::kTriangleCountMismatch) << count;
        }
        EXPECT_EQ(united, unwritten) << count;
        // The array keeps every handle taken before the failure, in walk order.
        std::vector<Triangle> taken = ozbl_test::MeshTriangles(*mesh);
        taken.resize(std::min<std::size_t>(taken.size(), count));
        EXPECT_EQ(tree.objects, taken) << count;
    }
}

TEST(CollectObjectsAndBoxes, StorageIsReleasedOnlyWhenMoreThanTwiceTheCount) {
    const auto mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(100, 1000, 6)});
    const auto list = MeshQueries::MakeSurfaceList(StlConstHandle(mesh.get()));
    struct StorageCase {
        std::size_t capacity;
        bool kept;
    };
    for (const StorageCase s : {StorageCase{200, true}, StorageCase{201, false}, StorageCase{50, false}}) {
        ObjectsAndAccessor tree;
        tree.objects.reserve(s.capacity);
        const Triangle* before = tree.objects.data();
        Collect(tree, list, 100);
        if (s.kept) {
            EXPECT_EQ(tree.objects.data(), before) << s.capacity;
            EXPECT_EQ(tree.objects.capacity(), s.capacity);
        } else {
            EXPECT_EQ(tree.objects.capacity(), 100u) << s.capacity;
        }
        EXPECT_EQ(tree.objects, ozbl_test::MeshTriangles(*mesh));
    }
}

TEST(CollectObjectsAndBoxes, ErrorsOfTheAccessorAndOfTheSizeReachTheCaller) {
    const auto mesh = ozbl_test::MakeMesh({ozbl_test::RandomTriangles(25000, 1000, 9)});
    const auto list = MeshQueries::MakeSurfaceList(StlConstHandle(mesh.get()));

    ObjectsAndAccessor empty;
    empty.accessor.function = nullptr;
    EXPECT_THROW(Collect(empty, list, 25000), std::bad_function_call);
    EXPECT_LE(empty.objects.size(), 25000u);

    struct AccessorFailure {};
    for (const int threads : kArenas) {
        ObjectsAndAccessor failing;
        failing.accessor.function = [](const Triangle& t) -> Box {
            if (t.triangle->GetVertex(0).x % 97 == 0) throw AccessorFailure{};
            return MeshQueries::GetTriangleBox(t);
        };
        EXPECT_THROW(Collect(failing, list, 25000, nullptr, 0, nullptr, threads), AccessorFailure) << threads;
    }

    ObjectsAndAccessor tooMany;
    try {
        Collect(tooMany, list, tooMany.objects.max_size() + 1);
        ADD_FAILURE() << "an impossible count was accepted";
    } catch (const std::length_error& e) {
        EXPECT_STREQ(e.what(), "vector too long");
    }
    EXPECT_TRUE(tooMany.objects.empty());
    EXPECT_THROW(Collect(tooMany, list, tooMany.objects.max_size()), std::bad_alloc);
}

}  // namespace
