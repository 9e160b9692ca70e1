#pragma once
/// @file
/// The interface of document objects that can give a triangle mesh.

class MStlBase;

/// Interfaces through which the library sees document objects.
namespace Vantor::DataPolymorphism {

/// What an object gives when asked for its mesh.
struct StlRepresentation {
    /// The object's mesh; null when the object has no mesh at the moment.
    MStlBase* stl = nullptr;
    /// Opaque to the library: handed to UIZorbelPointBase::GetPosition to get a point in the
    /// mesh's frame.
    const void* context = nullptr;
};

/// A document object that can give a triangle mesh.
class IHasStlRepresentation {
public:
    virtual ~IHasStlRepresentation();
    /// The object's mesh and the context for positions in its frame. Safe to call from any
    /// thread while the object is not changed.
    virtual StlRepresentation GetStlRepresentation() const = 0;
};

}  // namespace Vantor::DataPolymorphism
