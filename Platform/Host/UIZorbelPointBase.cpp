#include "Platform/Host/UIZorbelPointBase.h"

#include "Platform/Host/RigidTransform.h"

UIZorbelPointBase::UIZorbelPointBase(std::wstring pointName, std::array<float, 3> documentPosition)
    : BaseObject(std::move(pointName)), position(documentPosition) {}

UIZorbelPointBase::~UIZorbelPointBase() = default;

std::array<float, 3> UIZorbelPointBase::GetPosition(const void* context) const {
    // The context handed out by a mesh object is its transform from mesh frame to document frame.
    const auto* transform = static_cast<const Vantor::RigidTransform*>(context);
    if (transform == nullptr || transform->IsIdentity()) return position;
    const auto local = transform->ToLocal({double(position[0]), double(position[1]), double(position[2])});
    return {float(local[0]), float(local[1]), float(local[2])};
}
