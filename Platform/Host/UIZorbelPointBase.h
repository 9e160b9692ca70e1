#pragma once
/// @file
/// A landmark point of a document: a position in the document frame, the object whose position it
/// follows (if any), and whether the user lets it change that link.

#include <array>
#include <string>

#include "Platform/Host/BaseObject.h"

/// A landmark point. Its position is three floats in the host's length unit, in the document frame.
/// Threading: reading from many threads is safe while nobody changes the point; changes (position,
/// link) happen on the document's thread.
class UIZorbelPointBase : public BaseObject, public NAF::IObject {
public:
    /// A point named `name` at `documentPosition`, following nothing, allowed to change its link.
    UIZorbelPointBase(std::wstring name, std::array<float, 3> documentPosition);
    ~UIZorbelPointBase() override;

    /// The point's name.
    std::wstring GetObjectName() const override { return GetName(); }

    /// The position, in the host's length unit, in the frame of the mesh whose representation gave
    /// `context` (a null context is the document frame). With an identity transform the floats come
    /// back unchanged; otherwise they are transformed in double and rounded to float.
    std::array<float, 3> GetPosition(const void* context) const;
    /// The position in the document frame, as stored.
    const std::array<float, 3>& GetDocumentPosition() const { return position; }
    /// Moves the point (document frame, host's length unit).
    void SetDocumentPosition(const std::array<float, 3>& p) { position = p; }

    /// The object whose position the point follows; null when it follows none.
    NAF::IObject* GetFollowPositionObject() const { return followed; }
    /// Sets the followed object directly, outside the undo history (actions use this).
    void SetFollowPositionObject(NAF::IObject* object) { followed = object; }
    /// Whether the user lets the point change its link.
    bool IsAllowedToChangeFollowPosition() const { return allowedToChange; }
    /// Lets the point change its link, or not.
    void SetAllowedToChangeFollowPosition(bool allowed) { allowedToChange = allowed; }

private:
    std::array<float, 3> position;
    NAF::IObject* followed = nullptr;
    bool allowedToChange = true;
};
