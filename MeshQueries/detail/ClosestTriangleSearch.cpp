#include "MeshQueries/detail/ClosestTriangleSearch.h"

#include "MeshQueries/M3DTriangleTree.h"

namespace MeshQueries::detail {

namespace {

ClosestTriangleResult Search(const TriangleObjectTree& tree, const ClosestTriangleQuery& query, double squaredBound) {
    ClosestTriangleSearch search{tree.objects, &query, squaredBound, nullptr};
    SearchWholeTree(search, tree);
    return ClosestTriangleResult{search.best, search.bestSquaredDistance};
}

Point3 Corner(const MStlTriangle& triangle, int i) {
    const MStlVertex& v = triangle.GetVertex(i);
    return Point3{static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

}  // namespace

void FindClosest(ClosestTriangleSearch& search, const TriangleObjectTree::Node* block, std::uint64_t begin,
                 std::uint64_t end) {
    const ClosestTriangleQuery& query = *search.query;
    // Only the nodes visited before the last one in a block recurse; the last one continues in
    // this loop, so the recursion is never deeper than the tree.
    while (block != nullptr) {
        const bool three = ChildBlockSize(block) == 3;
        const ChildBlockRanges ranges = DecodeChildBlock(block, begin, end);
        // Arrays of their own rather than pointers into `ranges`: g++ then keeps them apart from the
        // decoded record, which takes a few instructions off every block entered.
        const std::uint64_t starts[3] = {ranges.begin[0], ranges.begin[1], ranges.begin[2]};
        const std::uint64_t ends[3] = {ranges.end[0], ranges.end[1], ranges.end[2]};
        const double d0 = SquaredDistanceToBox(query, block[0].box);
        const double d1 = SquaredDistanceToBox(query, block[1].box);

        int order[3];
        double dist[3];
        int count;
        if (!three) {
            count = 2;
            if (d1 > d0) {
                order[0] = 0, order[1] = 1, dist[0] = d0, dist[1] = d1;
            } else {
                order[0] = 1, order[1] = 0, dist[0] = d1, dist[1] = d0;
            }
        } else {
            count = 3;
            const double d2 = SquaredDistanceToBox(query, block[2].box);
            // Ascending box distance, ties broken by this fixed table rather than by a sort: which
            // of two equally near boxes is entered first decides which of two equally near
            // triangles is met first, and so which one the search returns. The table keeps that
            // order the same on every machine and in every release (all three equal: 1, 2, 0, as
            // node 1 goes first in a block of two), at the cost of two or three comparisons.
            if (d1 > d0) {
                if (d2 > d1) {
                    order[0] = 0, order[1] = 1, order[2] = 2;
                } else if (d2 >= d0) {
                    order[0] = 0, order[1] = 2, order[2] = 1;
                } else {
                    order[0] = 2, order[1] = 0, order[2] = 1;
                }
            } else {
                if (d2 < d1) {
                    order[0] = 2, order[1] = 1, order[2] = 0;
                } else if (d2 > d0) {
                    order[0] = 1, order[1] = 0, order[2] = 2;
                } else {
                    order[0] = 1, order[1] = 2, order[2] = 0;
                }
            }
            const double d[3] = {d0, d1, d2};
            for (int j = 0; j < 3; ++j) dist[j] = d[order[j]];
        }

        // Start loading what the nodes to be visited lead to, their child blocks or the handles of
        // their triangles, so that those memory accesses overlap instead of following each other.
        for (int j = 0; j < count && search.bestSquaredDistance > dist[j]; ++j) {
            const TriangleObjectTree::Node* const children = block[order[j]].children;
            if (children != nullptr) {
                __builtin_prefetch(children);
                __builtin_prefetch(reinterpret_cast<const char*>(children) + 64);
            } else {
                __builtin_prefetch(search.objects.data() + starts[order[j]]);
            }
        }

        const TriangleObjectTree::Node* next = nullptr;
        for (int j = 0; j < count; ++j) {
            // The remaining nodes are no nearer than this one.
            if (!(search.bestSquaredDistance > dist[j])) return;
            const int node = order[j];
            if (j + 1 < count) {
                FindClosest(search, block[node].children, starts[node], ends[node]);
            } else {
                next = block[node].children;
                begin = starts[node];
                end = ends[node];
            }
        }
        block = next;
    }

    const Point3 P{query.point[0], query.point[1], query.point[2]};
    const NoxMesh::StlBase::Handle::Triangle* const objects = search.objects.data();
    // The triangle records of a leaf, then their corners, are requested together before any is
    // measured.
    for (std::uint64_t i = begin; i < end; ++i) __builtin_prefetch(objects[i].triangle);
    for (std::uint64_t i = begin; i < end; ++i)
        for (int k = 0; k < 3; ++k) __builtin_prefetch(objects[i].triangle->GetVertexPtr(k));
    for (std::uint64_t i = begin; i < end; ++i) {
        const MStlTriangle& triangle = *objects[i].triangle;
        const double d = SquaredDistanceToTriangle(P, Corner(triangle, 0), Corner(triangle, 1), Corner(triangle, 2));
        if (search.bestSquaredDistance > d) {
            search.bestSquaredDistance = d;
            search.best = objects + i;
        }
    }
}

ClosestTriangleResult FindClosestTriangle(const M3DTriangleTree& tree, const Point3& point, double squaredBound) {
    const ClosestTriangleQuery query{tree.mesh, {point[0], point[1], point[2]}};
    return Search(tree.objectTree, query, squaredBound);
}

ClosestTriangleResult FindClosestTriangle(const TriangleObjectTree& tree, const Point3& point, double squaredBound) {
    const ClosestTriangleQuery query{{}, {point[0], point[1], point[2]}};
    return Search(tree, query, squaredBound);
}

}  // namespace MeshQueries::detail
