#include "audio/NullSoundSystem.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"

namespace {

// Nothing plays, so every sound has ended at once: its completion message goes out with the
// next delivery, as the kit's would, and whoever waits for it (the one-time emitters' pool)
// gets its own back.
void FinishNow(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (KRMessageManager* manager = KRMessageManager::GetInstance()) {
        manager->Post(message);
    }
    message->Release();
}

} // namespace

bool NullSoundSystem::Init(ResourceDatabase* /*resources*/, CompositeFileSystem* /*files*/,
                           void* /*window*/) {
    ResetPackageTable();
    return true;
}

void NullSoundSystem::PostGlobalEventNotify(const StringToken& /*name*/, KRMessage* message) {
    FinishNow(message);
}

void NullSoundSystem::PostEventAtNotify(const StringToken& /*name*/, const Vector3& /*position*/,
                                        const Vector3& /*orientation*/, KRMessage* message) {
    FinishNow(message);
}

void NullSoundSystem::PostEventIdAtNotify(uint32_t /*eventId*/, const Vector3& /*position*/,
                                          const Vector3& /*orientation*/, KRMessage* message) {
    FinishNow(message);
}
