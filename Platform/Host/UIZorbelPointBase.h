#pragma once
// A landmark point of a document: a position in the document frame, the object whose position it
// follows (if any), and whether the user lets it change that link.

#include <array>
#include <string>

#include "Platform/Host/BaseObject.h"

class UIZorbelPointBase : public BaseObject, public NAF::IObject {
public:
    UIZorbelPointBase(std::wstring name, std::array<float, 3> documentPosition);
    ~UIZorbelPointBase() override;

    std::wstring GetObjectName() const override { return GetName(); }

    // The position in the frame of the mesh whose representation gave `context` (a null context is
    // the document frame). With an identity transform the floats come back unchanged.
    std::array<float, 3> GetPosition(const void* context) const;
    const std::array<float, 3>& GetDocumentPosition() const { return position; }
    void SetDocumentPosition(const std::array<float, 3>& p) { position = p; }

    NAF::IObject* GetFollowPositionObject() const { return followed; }
    void SetFollowPositionObject(NAF::IObject* object) { followed = object; }
    bool IsAllowedToChangeFollowPosition() const { return allowedToChange; }
    void SetAllowedToChangeFollowPosition(bool allowed) { allowedToChange = allowed; }

private:
    std::array<float, 3> position;
    NAF::IObject* followed = nullptr;
    bool allowedToChange = true;
};
