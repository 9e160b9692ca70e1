#pragma once
// The order in which the nearest-first search visits the nodes of a child block.

namespace MeshQueries::detail {

// `order` gets the block's nodes by ascending box distance `d` (two or three of them), ties
// broken by a fixed table rather than by a sort: which of two equally near boxes is entered first
// decides which of two equally near triangles is met first, and so which one the search returns.
// The table keeps that order the same on every machine and in every release (all three equal:
// 1, 2, 0, as node 1 goes first in a block of two), at the cost of two or three comparisons.
inline void BlockVisitOrder(const double (&d)[3], bool three, int (&order)[3]) {
    const double d0 = d[0], d1 = d[1];
    if (!three) {
        if (d1 > d0) {
            order[0] = 0, order[1] = 1;
        } else {
            order[0] = 1, order[1] = 0;
        }
        return;
    }
    const double d2 = d[2];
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
}

}  // namespace MeshQueries::detail
