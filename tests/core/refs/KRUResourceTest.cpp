/*
 * Checks the reference counts around a resource: it starts at zero, so the first intrusive pointer
 * becomes its sole owner, and it holds its name token until it is deleted.
 */
#include "core/refs/KRUResource.h"
#include "core/refs/KRIntrusivePointer.h"

#include <gtest/gtest.h>

TEST(KRUResource, HoldsOneReferenceToItsNameAndStartsUncounted) {
    const UnicodeStringToken name(u"textures/giraffe.dds");
    // Counts are compared with this starting value, not with a fixed number.
    const int32_t before = name.GetRefCount();
    {
        KRUResource* resource = new KRUResource(name, 15);
        EXPECT_EQ(resource->GetRefCount(), 0);
        EXPECT_EQ(name.GetRefCount(), before + 1);

        KRIntrusivePointer<KRUResource> handle(resource);
        const IKRUResource& identity = *handle;
        EXPECT_EQ(identity.GetName(), name);
        EXPECT_EQ(identity.GetType(), 15);
        EXPECT_EQ(identity.GetSize(), 0u);
        EXPECT_EQ(handle->GetRefCount(), 1);
    }
    // The last handle deleted the resource, and the resource its name.
    EXPECT_EQ(name.GetRefCount(), before);
}
