#pragma once
// The unit of the meshes a call works on, set process-wide for the call.
//
// The library reads the integer units per length unit from MUnit::GetIE(), one value for the
// process, while each Python mesh keeps the unit it was made with. A call holds a UnitScope for its
// mesh's unit while it works: calls with the same unit run at once; a call with another unit waits
// until those have finished, then sets its own.

#include <cstdint>

namespace ZorbelPython {

class UnitScope {
public:
    // Waits (the caller should not hold the interpreter lock) until no call of another unit runs,
    // then sets MUnit to `ie` if it is not that already.
    explicit UnitScope(std::int32_t ie);
    ~UnitScope();
    UnitScope(const UnitScope&) = delete;
    UnitScope& operator=(const UnitScope&) = delete;
};

}  // namespace ZorbelPython
