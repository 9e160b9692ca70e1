#pragma once
// The process-wide length unit: how many integer mesh units make one host length unit.

#include <cstdint>

class MUnit {
public:
    static std::int32_t GetIE();          // 1000 unless the host set another value
    static void SetIE(std::int32_t ie);   // throws std::invalid_argument unless ie > 0
};
