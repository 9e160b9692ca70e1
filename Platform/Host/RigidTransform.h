#pragma once
/// @file
/// A rigid transform from an object's own frame to the document frame: p_doc = R * p + t.

#include <array>

namespace Vantor {

/// A rotation and a translation, in the host's length unit. A plain value: copy it freely, read it
/// from any thread.
struct RigidTransform {
    /// The rotation R, row by row; orthonormal (the inverse uses its transpose).
    double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    /// The translation t, in the host's length unit.
    double translation[3] = {0, 0, 0};

    /// True when R is the identity and t is zero, exactly.
    bool IsIdentity() const;
    /// R * local + t: a point of the object's frame in the document frame.
    std::array<double, 3> ToDocument(const std::array<double, 3>& local) const;
    /// R^T * (document - t): a point of the document frame in the object's frame.
    std::array<double, 3> ToLocal(const std::array<double, 3>& document) const;
};

}  // namespace Vantor
