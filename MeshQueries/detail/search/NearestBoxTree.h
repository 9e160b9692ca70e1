#pragma once
// A small object tree over a few boxes (one per mesh of a scene, say), walked nearest box first
// from a point, for queries that look at the boxes near a point and not at the others.

#include <cstdint>
#include <vector>

#include "MeshQueries/ObjectTreeDefaultAccessor.h"
#include "MeshQueries/detail/geometry/TriangleDistance.h"
#include "MeshQueries/detail/tree/M3DObjectTree.h"
#include "MeshQueries/detail/tree/TriangleObjectTree.h"

namespace MeshQueries::detail {

class NearestBoxTree {
public:
    // The tree over `boxes` (integer unit; item i has boxes[i]), built as every object tree is (on
    // the calling thread alone below a thousand boxes). Throws what an allocation throws.
    explicit NearestBoxTree(std::vector<TriangleBox> boxes);

    // Calls visit(i) for every item whose box's squared distance to `point` (SquaredDistanceToBox)
    // is below `squaredLimit` when the walk reaches it, nearer boxes mostly first; `visit` may
    // lower the limit (through the reference it shares with the caller), and the walk skips from
    // then on whatever is no longer below it. Nothing for a NaN point. Allocates nothing, takes no
    // lock; any number of walks may run on one tree at once.
    template <class Visit>
    void VisitNearestFirst(const Point3& point, const double& squaredLimit, Visit&& visit) const;

private:
    using Tree = M3DObjectTree<M3DObjectTreeParams<std::uint32_t, int, 3,
                                                   ObjectTreeDefaultAccessor<std::uint32_t, TriangleBox>,
                                                   std::vector<std::uint32_t>>>;

    template <class Visit>
    void VisitLeaf(const Point3& point, const double& squaredLimit, Visit& visit, std::uint64_t begin,
                   std::uint64_t end) const;
    template <class Visit>
    void VisitBlock(const Point3& point, const double& squaredLimit, Visit& visit, const Tree::Node* block,
                    std::uint64_t begin, std::uint64_t end) const;

    std::vector<TriangleBox> itemBoxes;
    Tree tree;
};

// A leaf's items in the tree's order (a leaf holds more than one only where boxes overlap too much
// to be split apart), each tested on its own box.
template <class Visit>
void NearestBoxTree::VisitLeaf(const Point3& point, const double& squaredLimit, Visit& visit, std::uint64_t begin,
                               std::uint64_t end) const {
    for (std::uint64_t i = begin; i < end; ++i) {
        const std::uint32_t item = tree.objects[i];
        if (SquaredDistanceToBox(point, itemBoxes[item]) < squaredLimit) visit(item);
    }
}

template <class Visit>
void NearestBoxTree::VisitBlock(const Point3& point, const double& squaredLimit, Visit& visit,
                                const Tree::Node* block, std::uint64_t begin, std::uint64_t end) const {
    const ChildBlockRanges children = DecodeChildBlock(block, begin, end);
    double distance[3];
    unsigned order[3];
    unsigned near = 0;
    for (unsigned j = 0; j < children.count; ++j) {
        const double d = SquaredDistanceToBox(point, block[j].box);
        if (!(d < squaredLimit)) continue;
        unsigned k = near++;
        for (; k > 0 && distance[k - 1] > d; --k) {
            distance[k] = distance[k - 1];
            order[k] = order[k - 1];
        }
        distance[k] = d;
        order[k] = j;
    }
    for (unsigned k = 0; k < near; ++k) {
        if (!(distance[k] < squaredLimit)) return;  // and so are the boxes after it
        const unsigned j = order[k];
        if (block[j].children != nullptr) {
            VisitBlock(point, squaredLimit, visit, block[j].children, children.begin[j], children.end[j]);
        } else {
            VisitLeaf(point, squaredLimit, visit, children.begin[j], children.end[j]);
        }
    }
}

template <class Visit>
void NearestBoxTree::VisitNearestFirst(const Point3& point, const double& squaredLimit, Visit&& visit) const {
    if (!(SquaredDistanceToBox(point, tree.root.box) < squaredLimit)) return;
    if (tree.root.children == nullptr) {
        VisitLeaf(point, squaredLimit, visit, 0, tree.objects.size());
    } else {
        VisitBlock(point, squaredLimit, visit, tree.root.children, 0, tree.objects.size());
    }
}

}  // namespace MeshQueries::detail
