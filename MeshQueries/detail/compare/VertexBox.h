/*
 * Grows an axis-aligned box point by point, from vertex records or from points, and measures its
 * diagonal. Adding more only widens it, so several meshes can share one box.
 */
#pragma once
// The box around the vertices of one or more meshes.

#include <algorithm>
#include <cmath>
#include <limits>

#include <span>

#include "MeshQueries/detail/geometry/Point3.h"
#include "Platform/Mesh/MStlTriangle.h"

namespace MeshQueries::detail {

struct VertexBox {
    // Starting inverted, at +infinity below and -infinity above, lets the first finite point set
    // both ends without a special case.
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};

    void Add(std::span<const MStlVertex* const> vertices) {
        for (const MStlVertex* v : vertices) {
            const Point3 p = VertexPoint(*v);
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], p[a]);
                hi[a] = std::max(hi[a], p[a]);
            }
        }
    }
    void Add(std::span<const Point3> points) {
        for (const Point3& p : points) Add(p);
    }
    void Add(const Point3& p) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
        }
    }
    // The length of the diagonal; 0 for an empty box.
    double Diagonal() const {
        // An empty box still has hi below lo; without this test the infinite differences would
        // give an infinite length. A single point passes and also gives 0.
        if (!(hi[0] >= lo[0])) return 0.0;
        const double x = hi[0] - lo[0], y = hi[1] - lo[1], z = hi[2] - lo[2];
        return std::sqrt(x * x + y * y + z * z);
    }
};

}  // namespace MeshQueries::detail
