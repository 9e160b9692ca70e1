#pragma once
/// @file
/// A rigid motion between two meshes' frames, as the comparisons take it: which place in A's frame
/// each point of B's frame stands at. Header only.

#include <array>
#include <cmath>
#include <span>
#include <stdexcept>

namespace MeshQueries {

/// The rigid motion x -> rotation * x + translation, in the host's length unit. A default-made one
/// is the identity. The rotation must be orthonormal with determinant +1 within kTolerance: every
/// entry of rotationᵀ rotation within kTolerance of the identity's and the determinant within
/// kTolerance of 1; the motion is then the one these doubles give, exactly (the comparisons account
/// for the rest of the way to a true rotation). Pure; any thread.
class RigidTransform {
public:
    /// The rotation's three rows.
    using Rotation = std::array<std::array<double, 3>, 3>;
    /// The translation, host length unit.
    using Translation = std::array<double, 3>;

    /// How far from orthonormal with determinant +1 a rotation may be.
    static constexpr double kTolerance = 1e-9;

    RigidTransform() = default;

    /// Throws std::invalid_argument when an entry is not finite or the rotation is not a rotation
    /// within kTolerance.
    RigidTransform(const Rotation& rotation, const Translation& translation)
        : rotation_(rotation), translation_(translation) {
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(translation[i])) throw std::invalid_argument("the translation is not finite");
            for (int j = 0; j < 3; ++j)
                if (!std::isfinite(rotation[i][j])) throw std::invalid_argument("the rotation is not finite");
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double product = rotation[0][i] * rotation[0][j] + rotation[1][i] * rotation[1][j] +
                                       rotation[2][i] * rotation[2][j];
                if (!(std::fabs(product - (i == j ? 1.0 : 0.0)) <= kTolerance))
                    throw std::invalid_argument("the rotation is not orthonormal within 1e-9");
            }
        if (!(std::fabs(Determinant() - 1.0) <= kTolerance))
            throw std::invalid_argument("the rotation's determinant is not 1 within 1e-9 (a reflection?)");
    }

    /// A 4x4 matrix of 16 numbers in row order: the rotation's rows each followed by a translation
    /// entry, then the last row, which must be exactly 0 0 0 1 (std::invalid_argument otherwise,
    /// and as the constructor above).
    static RigidTransform FromRowMajor(std::span<const double, 16> m) {
        if (m[12] != 0.0 || m[13] != 0.0 || m[14] != 0.0 || m[15] != 1.0)
            throw std::invalid_argument("the last row of a rigid motion's matrix must be 0 0 0 1");
        return RigidTransform({{{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}}}, {m[3], m[7], m[11]});
    }

    /// The rotation as given.
    const Rotation& GetRotation() const { return rotation_; }
    /// The translation as given.
    const Translation& GetTranslation() const { return translation_; }

    /// Exactly the identity (as a default-made one): the comparisons then take their way without a
    /// transform, bit for bit.
    bool IsIdentity() const {
        for (int i = 0; i < 3; ++i) {
            if (translation_[i] != 0.0) return false;
            for (int j = 0; j < 3; ++j)
                if (rotation_[i][j] != (i == j ? 1.0 : 0.0)) return false;
        }
        return true;
    }

    /// rotation * x + translation, in double.
    std::array<double, 3> Apply(const std::array<double, 3>& x) const {
        std::array<double, 3> y;
        for (int i = 0; i < 3; ++i)
            y[i] = rotation_[i][0] * x[0] + rotation_[i][1] * x[1] + rotation_[i][2] * x[2] + translation_[i];
        return y;
    }

private:
    double Determinant() const {
        const Rotation& r = rotation_;
        return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
               r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    }

    Rotation rotation_{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
    Translation translation_{0.0, 0.0, 0.0};
};

}  // namespace MeshQueries
