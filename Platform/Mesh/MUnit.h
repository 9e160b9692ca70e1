#pragma once
/// @file
/// The process-wide length unit: how many integer mesh units make one host length unit.

#include <cstdint>

/// The process-wide unit scale IE. Reading and setting are atomic; set it before meshes are built
/// and queried, since it changes the meaning of every mesh's coordinates.
class MUnit {
public:
    /// Integer units per host length unit: 1000 unless the host set another value.
    static std::int32_t GetIE();
    /// Sets the scale. Throws std::invalid_argument unless ie > 0.
    static void SetIE(std::int32_t ie);
};
