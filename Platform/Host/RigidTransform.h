#pragma once
// A rigid transform from an object's own frame to the document frame: p_doc = R * p + t.

#include <array>

namespace Vantor {

struct RigidTransform {
    double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double translation[3] = {0, 0, 0};

    bool IsIdentity() const;
    std::array<double, 3> ToDocument(const std::array<double, 3>& local) const;
    // Inverse: R^T * (p - t).
    std::array<double, 3> ToLocal(const std::array<double, 3>& document) const;
};

}  // namespace Vantor
