#include <memory>

#include <gtest/gtest.h>

#include "Platform/Mesh/MRegisteredHandle.h"
#include "Platform/Mesh/MStlBase.h"

namespace {

// A handle resolves to its mesh while the mesh lives, and to null when it is null or the mesh is gone.
TEST(RegisteredMeshHandle, ResolvesToTheLiveMeshOrNull) {
    auto mesh = std::make_unique<MStlBase>(L"mesh");
    MStlHandle handle = mesh->GetHandle();
    const MStlHandle constHandle = handle;
    MStlHandle none;
    const MStlHandle constNone;

    EXPECT_EQ(static_cast<MStlBase*>(handle), mesh.get());
    EXPECT_EQ(static_cast<MStlBase*>(constHandle), mesh.get());
    EXPECT_EQ(static_cast<MStlBase*>(none), nullptr);
    EXPECT_EQ(static_cast<MStlBase*>(constNone), nullptr);

    mesh.reset();
    EXPECT_EQ(static_cast<MStlBase*>(handle), nullptr);
    EXPECT_EQ(static_cast<MStlBase*>(constHandle), nullptr);
}

}  // namespace
