#pragma once
// One mesh's points placed in the other mesh's frame by a rigid motion, in the integer unit, with
// bounds on what the placement's rounding and the motion's distance from a true rotation can cost a
// distance measured there.

#include <cmath>
#include <cstdint>
#include <limits>

#include "MeshQueries/RigidTransform.h"
#include "MeshQueries/detail/geometry/Point3.h"

namespace MeshQueries::detail {

// The motion T(x) = R x + IE t takes B's frame to A's (R, t of the RigidTransform, t in the host
// unit). Placed the B-to-A way a point of B goes to fl(R x + fl(IE t)); placed the A-to-B way a
// point of A goes to fl(R^T (x - fl(IE t))), R^T standing in for R^-1. B placed in A's frame is
// T(B) itself, up to the rounding; A placed in B's frame is T^-1(A) up to the rounding and to
// R^T - R^-1, and distances there are those of A's frame up to the factors Stretch() and Shrink()
// (the singular values of R lie between them).
class FramePlacement {
public:
    enum class Way { BToA, AToB };

    // The identity: no placement at all.
    FramePlacement() = default;

    FramePlacement(const RigidTransform& bToA, std::int32_t ie, Way way) : way_(way), identity_(bToA.IsIdentity()) {
        const RigidTransform::Rotation& r = bToA.GetRotation();
        bool permutation = true;
        for (int i = 0; i < 3; ++i) {
            // +0.0 turns a -0 into +0, so that an exact placement gives the very doubles of the
            // integers it lands on.
            shift_[i] = static_cast<double>(ie) * bToA.GetTranslation()[i] + 0.0;
            exactShift_ = exactShift_ && std::fma(static_cast<double>(ie), bToA.GetTranslation()[i], -shift_[i]) == 0.0 &&
                          shift_[i] == std::nearbyint(shift_[i]) && std::fabs(shift_[i]) <= 0x1p52;
            shiftReach_ = std::fmax(shiftReach_, std::fabs(shift_[i]));
            int nonZero = 0;
            for (int j = 0; j < 3; ++j) {
                m_[i][j] = way == Way::BToA ? r[i][j] : r[j][i];
                if (r[i][j] != 0.0) ++nonZero;
                if (r[i][j] != 0.0 && r[i][j] != 1.0 && r[i][j] != -1.0) permutation = false;
            }
            permutation = permutation && nonZero == 1;
        }
        exact_ = permutation && exactShift_;
        if (!exact_ && !identity_) {
            // eta bounds the spectral norm of R^T R - I by its Frobenius norm, with a margin for
            // the rounding of the products (entries of R are at most 1 + 1e-9 in magnitude).
            double sum = 0.0;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    const double e = r[0][i] * r[0][j] + r[1][i] * r[1][j] + r[2][i] * r[2][j] - (i == j ? 1.0 : 0.0);
                    sum += e * e;
                }
            eta_ = std::sqrt(sum) + 64.0 * kUnitRoundoff;
        }
    }

    bool IsIdentity() const { return identity_; }
    // Integer points land on integer points, exactly: R is a signed permutation and IE t whole
    // units. Such a placement rounds nothing.
    bool IsExact() const { return identity_ || exact_; }

    Point3 Place(const Point3& x) const {
        if (identity_) return x;
        Point3 y;
        if (way_ == Way::BToA) {
            for (int i = 0; i < 3; ++i) y[i] = m_[i][0] * x[0] + m_[i][1] * x[1] + m_[i][2] * x[2] + shift_[i] + 0.0;
        } else {
            const Point3 w{x[0] - shift_[0], x[1] - shift_[1], x[2] - shift_[2]};
            for (int i = 0; i < 3; ++i) y[i] = m_[i][0] * w[0] + m_[i][1] * w[1] + m_[i][2] * w[2] + 0.0;
        }
        return y;
    }

    // For points whose coordinates are at most `reach` in magnitude before placement (integer
    // unit): a bound on the distance from the placed point to the point's true image (T x the
    // B-to-A way, T^-1 x the A-to-B way). Every rounding of Place is below 2^-53 of its operands,
    // and there are at most four on the way to a coordinate: 16 * 2^-53 * (reach + 2 |IE t|)
    // covers them and the rounding of IE t with room to spare. The A-to-B way adds
    // |(R^T - R^-1) w| <= eta / (1 - eta) * sqrt(3) * (reach + |IE t|) <= 2 eta (reach + |IE t|).
    double Slack(double reach) const {
        if (IsExact()) return 0.0;
        double slack = 16.0 * kUnitRoundoff * (reach + 2.0 * shiftReach_);
        if (way_ == Way::AToB) slack += 2.0 * eta_ * (reach + shiftReach_);
        // One more relative rounding of the sum itself, upwards.
        return slack * (1.0 + 4.0 * kUnitRoundoff);
    }
    // Distances measured in the placed frame, times Stretch(), bound those of A's frame from above;
    // times Shrink(), from below. 1 for the B-to-A way, whose placed frame is A's.
    double Stretch() const { return way_ == Way::AToB ? 1.0 + eta_ : 1.0; }
    double Shrink() const { return way_ == Way::AToB ? 1.0 - eta_ : 1.0; }

    // A placed point in A's frame: the A-to-B way placed back (by T, in double), the B-to-A way as
    // it is; for reports, not for bounds.
    Point3 InFrameOfA(const Point3& y) const {
        if (identity_ || way_ == Way::BToA) return y;
        Point3 x;
        for (int i = 0; i < 3; ++i) x[i] = m_[0][i] * y[0] + m_[1][i] * y[1] + m_[2][i] * y[2] + shift_[i] + 0.0;
        return x;
    }

private:
    static constexpr double kUnitRoundoff = 0x1p-53;

    Way way_ = Way::BToA;
    bool identity_ = true;
    bool exact_ = false;
    bool exactShift_ = true;
    double m_[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};  // R the B-to-A way, R^T the other
    double shift_[3] = {0.0, 0.0, 0.0};                                     // fl(IE t)
    double shiftReach_ = 0.0;                                               // max |fl(IE t)|
    double eta_ = 0.0;  // bound on |R^T R - I|, 0 for an exact placement
};

}  // namespace MeshQueries::detail
