#pragma once
/// @file
/// Base of every object of a host document, and the host's generic object interface.
///
/// Threading: objects belong to their document's thread; reading a name or the visibility from
/// other threads is safe only while nobody changes them.

#include <string>

/// The host's application framework.
namespace NAF {
/// The host's object interface: what actions and links refer to.
class IObject {
public:
    virtual ~IObject();
    /// The object's name as the user sees it.
    virtual std::wstring GetObjectName() const = 0;
};
}  // namespace NAF

/// Base of every object of a document: a name and a visibility flag.
class BaseObject {
public:
    virtual ~BaseObject();
    /// The object's name.
    const std::wstring& GetName() const { return name; }
    /// Renames the object.
    void SetName(std::wstring n) { name = std::move(n); }
    /// Whether the object is shown (new objects are).
    virtual bool IsVisible() const { return visible; }
    /// Shows or hides the object.
    void SetVisible(bool v) { visible = v; }

protected:
    /// A visible object named `objectName`.
    explicit BaseObject(std::wstring objectName) : name(std::move(objectName)) {}

private:
    std::wstring name;
    bool visible = true;
};

/// Accepts the objects that are visible.
class ObjectFilterVisible {
public:
    ObjectFilterVisible() = default;
    /// True for a non-null object that is visible.
    bool IsAccepted(BaseObject* object) const { return object != nullptr && object->IsVisible(); }
};
