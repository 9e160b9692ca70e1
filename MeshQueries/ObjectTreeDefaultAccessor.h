#pragma once
// The accessor of an object tree: how the tree obtains the box of one of its objects.

#include <functional>

namespace MeshQueries {

// Holds the function that gives an object's box. The tree calls it only while the object boxes
// are collected before a construction, possibly from several threads at once, so the function
// must only read the object.
template <class Object, class Box>
struct ObjectTreeDefaultAccessor {
    std::function<Box(const Object&)> function;
};

}  // namespace MeshQueries
