#include "resources/system/ResourceRequests.h"

#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"

void RequestResourceRef(ResourceDatabase& database, ResourceHandle& out,
                        const UnicodeStringToken& name, bool cacheFlag, int32_t type) {
    // The name may be the one the held resource carries, which may go with the reset.
    const UnicodeStringToken held(name);
    // A handle that held something before the call must not keep it after a failure.
    out.Reset();
    database.Lookup(out, held, cacheFlag, type, nullptr);
}

KRIntrusivePointer<IKRPropertyContainer>
RequestPropertyMapRef(ResourceDatabase& database, const UnicodeStringToken& name, bool cacheFlag) {
    ResourceHandle handle;
    RequestResourceRef(database, handle, name, cacheFlag, kPropertyMapResourceType);
    return KRIntrusivePointer<IKRPropertyContainer>(handle.AsPropertyContainer());
}
