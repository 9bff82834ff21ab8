/*
 * Satisfies the SoundSystem interface without a sound device, so the rest of the game can make its
 * usual calls without asking whether sound is on. Calls that only start, move or tune a sound have
 * empty bodies here. The three Notify calls still do work, because somebody may be waiting for the
 * end of the sound: they post the message through the KRMessageManager. The state queries have
 * fixed answers, chosen so that no caller is left waiting.
 */
#pragma once

#include "audio/SoundSystem.h"

// The silent system, made when sound is switched off at start-up: it plays nothing, keeps the
// volume and the silent flag, and hands every completion message back at once.
class NullSoundSystem final : public SoundSystem {
public:
    void Update() override {}
    bool Init(ResourceDatabase* resources, CompositeFileSystem* files, void* window) override;
    void Term() override {}

    void PostGlobalEvent(const StringToken&, bool) override {}
    // Takes over one reference to the message and releases it after posting, so the caller must
    // have added that reference. A null message is ignored, and without a message manager the
    // message is released undelivered.
    void PostGlobalEventNotify(const StringToken& name, KRMessage* message) override;
    void PostEventAtWithRTPC(const StringToken&, const Vector3&, const Vector3&, const StringToken&,
                             float) override {}
    void PostEventAt(const StringToken&, const Vector3&, const Vector3&) override {}
    void PostEventOnEntity(const StringToken&, SoundEntityKey) override {}
    void PostEventIdAtWithRTPC(uint32_t, const Vector3&, const Vector3&, const StringToken&,
                               float) override {}
    void PostEventIdAt(uint32_t, const Vector3&, const Vector3&) override {}
    void PostEventIdOnEntity(uint32_t, SoundEntityKey) override {}
    void PostEventAtNotify(const StringToken& name, const Vector3& position,
                           const Vector3& orientation, KRMessage* message) override;
    void PostEventIdAtNotify(uint32_t eventId, const Vector3& position, const Vector3& orientation,
                             KRMessage* message) override;
    // No entity is kept here, so no position is ever taken.
    bool SetEntityPosition(SoundEntityKey, const Vector3&, const Vector3&) override {
        return false;
    }
    void PauseAll(bool) override {}
    void StopAll() override {}
    void FadeOffSoundsBeforeLoad() override {}
    void MuteAll(bool) override {}
    void MuteMusic(bool) override {}
    bool IsMusicMuted() const override { return false; }
    void PostGlobalSoundEvent(const StringToken&) override {}
    void SetListenerPosition(const Vector3&) override {}
    void SetListenerOrientation(const Vector3&, const Vector3&) override {}
    void SetEntityObstructionOcclusion(SoundEntityKey, uint32_t, float, float) override {}
    void SetEntityEnvironment(SoundEntityKey, const StringToken&, float) override {}
    void ClearEntityEnvironments(SoundEntityKey) override {}
    void SetSwitch(const StringToken&, const StringToken&, SoundEntityKey) override {}
    void SetRTPC(const StringToken&, float, SoundEntityKey) override {}
    void SetState(const StringToken&, const StringToken&) override {}
    void SetGlobalRTPC(const StringToken&, float) override {}
    void PrecacheBanks(const std::vector<StringToken>&) override {}
    void UnloadBanks(const std::vector<StringToken>&) override {}
    // PrecacheBanks loads nothing, so nothing can be pending; with false, code that waits for the
    // banks would wait forever.
    bool IsPrecacheComplete() const override { return true; }
};
