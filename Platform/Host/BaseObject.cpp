/*
 * Anchors the virtual destructors of three polymorphic bases in one translation unit.
 */
#include "Platform/Host/BaseObject.h"

#include "Platform/Host/IHasStlRepresentation.h"

NAF::IObject::~IObject() = default;
BaseObject::~BaseObject() = default;
Vantor::DataPolymorphism::IHasStlRepresentation::~IHasStlRepresentation() = default;
