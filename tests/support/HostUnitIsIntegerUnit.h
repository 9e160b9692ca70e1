#pragma once
// A test fixture whose host length unit is the mesh's integer unit (IE = 1), so that positions go
// into the mesh unchanged; the previous unit is restored after each test.

#include <cstdint>

#include <gtest/gtest.h>

#include "Platform/Mesh/MUnit.h"

namespace ozbl_test {

class HostUnitIsIntegerUnit : public ::testing::Test {
protected:
    void SetUp() override {
        savedIe = MUnit::GetIE();
        MUnit::SetIE(1);
    }
    void TearDown() override { MUnit::SetIE(savedIe); }
    std::int32_t savedIe = 1000;
};

}  // namespace ozbl_test
