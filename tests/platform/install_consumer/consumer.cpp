// Calls the installed library on an object without a mesh: no distance, and no crash.
#include <array>
#include <memory>

#include "Platform/Host/MeshObject.h"
#include "Platform/Host/UIZorbelPointBase.h"
#include "Utils/PointUtils.h"

int main() {
    Vantor::MeshObject object(L"empty", nullptr);
    UIZorbelPointBase point(L"p", std::array<float, 3>{0, 0, 0});
    return Vantor::Utils::GetDistanceToStl(point, object, 1.0).has_value() ? 1 : 0;
}
