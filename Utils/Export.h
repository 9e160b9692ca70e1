#pragma once
/// @file
/// Symbol visibility of ObjectsZorbel.BL: the library is built with hidden visibility, and only
/// what is marked OZBL_EXPORT becomes a dynamic symbol of the shared library.

/// Marks a declaration as exported from the shared library (default visibility). Hosts see it on
/// the library's operations; it has no effect on their own code.
#define OZBL_EXPORT __attribute__((visibility("default")))
