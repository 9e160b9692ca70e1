#pragma once
// The interface of document objects that can give a triangle mesh.

class MStlBase;

namespace Vantor::DataPolymorphism {

struct StlRepresentation {
    MStlBase* stl = nullptr;        // null when the object has no mesh at the moment
    const void* context = nullptr;  // opaque; hand it to UIZorbelPointBase::GetPosition
};

class IHasStlRepresentation {
public:
    virtual ~IHasStlRepresentation();
    virtual StlRepresentation GetStlRepresentation() const = 0;
};

}  // namespace Vantor::DataPolymorphism
