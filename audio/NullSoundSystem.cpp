#include "audio/NullSoundSystem.h"

#include "messages/KRMessage.h"

namespace {

void DropMessage(KRMessage* message) {
    if (message != nullptr) {
        message->Release();
    }
}

} // namespace

bool NullSoundSystem::Init(ResourceDatabase* /*resources*/, CompositeFileSystem* /*files*/,
                           void* /*window*/) {
    ResetPackageTable();
    return true;
}

// Nothing plays, so nothing would ever deliver these: they are released rather than leaked.
void NullSoundSystem::PostGlobalEventNotify(const StringToken& /*name*/, KRMessage* message) {
    DropMessage(message);
}

void NullSoundSystem::PostEventAtNotify(const StringToken& /*name*/, const Vector3& /*position*/,
                                        const Vector3& /*orientation*/, KRMessage* message) {
    DropMessage(message);
}

void NullSoundSystem::PostEventIdAtNotify(uint32_t /*eventId*/, const Vector3& /*position*/,
                                          const Vector3& /*orientation*/, KRMessage* message) {
    DropMessage(message);
}
