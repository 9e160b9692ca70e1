#pragma once
// Symbol visibility of ObjectsZorbel.BL: everything is hidden unless marked with OZBL_EXPORT.

#define OZBL_EXPORT __attribute__((visibility("default")))
