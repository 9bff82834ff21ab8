#pragma once

#include "audio/SoundEmitter.h"
#include "messages/KRUListener.h"

#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <vector>

class FrameClock;
class IIdSource;
class KRMessageManager;

// Orders groups and emitters by their text, so that the order is the same in every run.
struct SoundNameLess {
    bool operator()(const StringToken& a, const StringToken& b) const {
        return std::strcmp(a.CStr(), b.CStr()) < 0;
    }
};

// The world's sound emitters in named groups, updated every frame, and the pool of 50
// one-time spot emitters that single positioned sounds borrow.
class SoundEmitterManager : public KRUListener {
public:
    using Group = std::map<StringToken, std::unique_ptr<SoundEmitter>, SoundNameLess>;
    using Groups = std::map<StringToken, Group, SoundNameLess>;

    static constexpr int32_t kPoolSize = 50;
    static const StringToken& DefaultGroup();
    static const StringToken& OneTimeGroup();

    SoundEmitterManager(SoundSystem* system, KRMessageManager* messages, IIdSource* ids,
                        SoundEmitterFactory* factory, const FrameClock* clock);
    ~SoundEmitterManager() override;

    // Every emitter's Update with the frame time, then ApplyEmitterState.
    void Update();
    // Takes the emitter. One of the same name in the group goes, unless it is this very one.
    void AddEmitter(SoundEmitter* emitter, const StringToken& group);
    void AddEmitter(SoundEmitter* emitter) { AddEmitter(emitter, DefaultGroup()); }
    // That very emitter, from the group that holds it.
    void RemoveEmitter(SoundEmitter* emitter);
    // The first group holding the name decides.
    void RemoveEmitterByName(const StringToken& name);
    bool CreateGroup(const StringToken& group);
    void DeleteGroup(const StringToken& group);
    // The last free one, lent until its "SoundFinishedPlaying"; null when none is free.
    SoundEmitter* AcquireOneTimeEmitter();
    void AddReleaseListener(SoundEmitterReleaseListener* listener);
    void RemoveReleaseListener(SoundEmitterReleaseListener* listener);
    // Listener 0's obstruction and occlusion, and the environment, of every emitter.
    void ApplyEmitterState();
    void SetEmitterActive(const StringToken& name, bool active);
    void SetGroupActive(const StringToken& group, bool active);
    SoundEmitter* FindEmitter(const StringToken& name) const;
    const Groups& GetGroups() const { return m_groups; }
    const Group* GetGroup(const StringToken& group) const;
    bool IsEmitterInGroup(const StringToken& name, const StringToken& group) const;

    SoundSystem* GetSoundSystem() const { return m_system; }
    SoundEmitterFactory* GetFactory() const { return m_factory; }
    IIdSource* GetIdSource() const { return m_ids; }
    size_t FreeOneTimeCount() const { return m_free.size(); }

    void OnMessage(KRMessage* message) override;

private:
    SoundSystem* m_system;
    KRMessageManager* m_messages;
    Groups m_groups;
    std::vector<std::unique_ptr<SoundEmitter>> m_free;
    std::vector<SoundEmitterReleaseListener*> m_releaseListeners;
    SoundEmitterFactory* m_factory;
    IIdSource* m_ids;
    const FrameClock* m_clock;
    // The system's StopAll count when the emitters last (re)started.
    uint32_t m_stopsSeen = 0;
};
