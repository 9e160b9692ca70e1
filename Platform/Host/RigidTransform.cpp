/*
 * Maps points through a rigid transform in both directions and tests it for exact identity,
 * without tolerance.
 */
#include "Platform/Host/RigidTransform.h"

namespace Vantor {

bool RigidTransform::IsIdentity() const {
    for (int r = 0; r < 3; ++r) {
        if (translation[r] != 0.0) return false;
        for (int c = 0; c < 3; ++c)
            if (rotation[r][c] != (r == c ? 1.0 : 0.0)) return false;
    }
    return true;
}

std::array<double, 3> RigidTransform::ToDocument(const std::array<double, 3>& local) const {
    std::array<double, 3> out{};
    for (int r = 0; r < 3; ++r)
        out[r] = rotation[r][0] * local[0] + rotation[r][1] * local[1] + rotation[r][2] * local[2] + translation[r];
    return out;
}

std::array<double, 3> RigidTransform::ToLocal(const std::array<double, 3>& document) const {
    const double d[3] = {document[0] - translation[0], document[1] - translation[1], document[2] - translation[2]};
    std::array<double, 3> out{};
    // The indices are swapped to multiply by the transpose. With rotation rows (0,-1,0), (1,0,0),
    // (0,0,1) and translation (5,0,0), local (1,0,0) goes to (5,1,0); back here d is (0,1,0) and
    // the result (1,0,0).
    for (int c = 0; c < 3; ++c) out[c] = rotation[0][c] * d[0] + rotation[1][c] * d[1] + rotation[2][c] * d[2];
    return out;
}

}  // namespace Vantor
