#pragma once
// Base of every object of a host document, and the host's generic object interface.

#include <string>

namespace NAF {
// The host's object interface: what actions and links refer to.
class IObject {
public:
    virtual ~IObject();
    virtual std::wstring GetObjectName() const = 0;
};
}  // namespace NAF

class BaseObject {
public:
    virtual ~BaseObject();
    const std::wstring& GetName() const { return name; }
    void SetName(std::wstring n) { name = std::move(n); }
    virtual bool IsVisible() const { return visible; }
    void SetVisible(bool v) { visible = v; }

protected:
    explicit BaseObject(std::wstring objectName) : name(std::move(objectName)) {}

private:
    std::wstring name;
    bool visible = true;
};

// Accepts the objects that are visible.
class ObjectFilterVisible {
public:
    ObjectFilterVisible() = default;
    bool IsAccepted(BaseObject* object) const { return object != nullptr && object->IsVisible(); }
};
