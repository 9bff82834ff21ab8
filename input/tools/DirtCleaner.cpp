/*
 * Keeps a paintable dirt texture for one animal and publishes how dirty it is as a fraction in
 * "PctDirty". The dirt is measured by sums of texture bytes: the current sum divided by the sum of
 * the fully dirty texture gives the fraction. Changes to the whole surface rewrite every byte and
 * sum again, while brush strokes book only the difference they made. Either way the textures are
 * locked, edited and unlocked before messages go out, because a stroke that passes the clean
 * threshold locks them a second time to wipe the rest.
 */
#include "input/tools/DirtCleaner.h"

#include "input/tools/TextureBrush.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/xml/IErrorSink.h"
#include "render/scene/ProceduralTexture.h"
#include "resources/database/ResourceHandle.h"
#include "resources/system/ResourceRequests.h"
#include "world/Entity.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <new>

namespace {

struct DirtKeys {
    StringToken pctDirty{"PctDirty"};
    StringToken threshold{"PctCleanThreshold"};
    StringToken dirtyTexture{"DirtyTexture"};
    StringToken guid{"GUID"};
    StringToken removed{"PercentDirtRemoved"};
};

const DirtKeys& CleanerKeyTable() {
    static const DirtKeys keys;
    return keys;
}

// Create applies this test to each texture, since Lock accepts no other format for the full and
// dirty ones.
bool CarriesDirt(ProceduralTexture* texture) {
    return texture != nullptr && texture->GetTexture() != nullptr &&
           texture->GetDesc().format == RALFormat::A8R8G8B8;
}

void Report(IErrorSink* errors, const char* text) {
    if (errors != nullptr) {
        errors->Report(text);
    }
}

} // namespace

// What one lock yields. A pointer that is not null means its texture is locked, and Unlock goes by
// that alone.
struct DirtCleaner::Locked {
    uint8_t* full = nullptr;
    uint8_t* dirty = nullptr;
    uint8_t* limit = nullptr;
    int32_t pitch = 0;
    uint64_t bytes = 0;
};

// The limit texture is optional, but one that is given must pass the same test as the full one.
// The new texture starts from the full texture's description, so that size and format match, as
// Lock demands. Null is returned on any failure.
KRIntrusivePointer<DirtCleaner> DirtCleaner::Create(const UnicodeStringToken& name,
                                                    KRMessageManager* messages,
                                                    const EntityHandle& animal,
                                                    KRIntrusivePointer<ProceduralTexture> full,
                                                    KRIntrusivePointer<ProceduralTexture> limit,
                                                    IRALDevice* device, IErrorSink* errors) {
    if (animal.Get() == nullptr) {
        return nullptr;
    }
    if (!CarriesDirt(full.Get()) || (limit != nullptr && !CarriesDirt(limit.Get()))) {
        Report(errors, "Dirt cleaner: the dirt textures must be loaded A8R8G8B8 textures");
        return nullptr;
    }
    // Managed, so that a device reset keeps the dirt; one level, since only level 0 is
    // painted.
    RALTextureDesc desc = full->GetDesc();
    desc.name = name;
    desc.levels = 1;
    desc.managed = true;
    desc.dynamic = false;
    desc.systemMemory = false;
    desc.cubeMap = false;
    KRIntrusivePointer<ProceduralTexture> dirty(new (std::nothrow)
                                                    ProceduralTexture(name, messages));
    if (dirty == nullptr) {
        return nullptr;
    }
    dirty->SetDesc(desc);
    if (!dirty->Create(device) || !CarriesDirt(dirty.Get())) {
        Report(errors, "Dirt cleaner: the dirty texture could not be made");
        return nullptr;
    }
    return KRIntrusivePointer<DirtCleaner>(new (std::nothrow) DirtCleaner(
        messages, animal, std::move(full), std::move(limit), std::move(dirty), errors));
}

// The starting level is read from the animal before SetDirtLevel writes "PctDirty" back in whole
// percent: a start of 0.555 becomes 55 and is stored as 0.55. An animal without a threshold keeps
// the member's default.
DirtCleaner::DirtCleaner(KRMessageManager* messages, const EntityHandle& animal,
                         KRIntrusivePointer<ProceduralTexture> full,
                         KRIntrusivePointer<ProceduralTexture> limit,
                         KRIntrusivePointer<ProceduralTexture> dirty, IErrorSink* errors)
    : m_messages(messages), m_animal(animal), m_full(std::move(full)), m_limit(std::move(limit)),
      m_dirty(std::move(dirty)), m_errors(errors), m_message(new KRPropertyMap()) {
    const DirtKeys& keys = CleanerKeyTable();
    Entity* entity = m_animal.Get();
    float start = 0.0f;
    if (entity != nullptr) {
        if (m_message != nullptr) {
            KRPropertyMap::SetInt(*m_message, keys.guid, static_cast<int32_t>(entity->GetGUID()));
        }
        entity->Set(keys.dirtyTexture,
                    KRPropertyValueRef::Make(new (std::nothrow) TexturePropertyValue(
                        static_cast<KRURefCounted*>(m_dirty.Get()))));
        start = owner_reads::Float(*entity, keys.pctDirty, 0.0f);
        m_cleanThreshold = owner_reads::Float(*entity, keys.threshold, m_cleanThreshold);
    }
    // Data may hold anything here; the level must be a percentage.
    start = std::isnan(start) ? 0.0f : std::clamp(start, 0.0f, 1.0f);
    // Forced, because the animal's "PctDirty" often equals this level already, and the early
    // return would then leave the new texture unfilled.
    SetDirtLevel(static_cast<uint8_t>(start * 100.0f), true);
}

DirtCleaner::~DirtCleaner() = default;

// The animal's property wins over the stored copy, so a level changed by a rule is noticed. The
// copy answers once the animal is gone.
float DirtCleaner::GetFraction() const {
    const Entity* entity = m_animal.Get();
    return entity != nullptr ? owner_reads::Float(*entity, CleanerKeyTable().pctDirty, m_fraction)
                             : m_fraction;
}

// Both the copy and the property are set, so a level that something else wrote to the animal lasts
// only until the next booked change.
void DirtCleaner::SetFraction(float fraction) {
    m_fraction = fraction;
    // Written through the map by key, in place: a rule may have replaced the value since.
    if (Entity* entity = m_animal.Get()) {
        KRPropertyMap::SetFloat(*entity, CleanerKeyTable().pctDirty, fraction);
    }
}

// A fully dirty texture whose bytes are all 0 would mean dividing by zero; it counts as 0, not
// dirty.
float DirtCleaner::Ratio(int64_t part) const {
    return m_fullSum > 0
               ? static_cast<float>(static_cast<double>(part) / static_cast<double>(m_fullSum))
               : 0.0f;
}

// Reports only the first refusal of each cleaner, since a stroke could otherwise repeat the same
// line every frame.
void DirtCleaner::Refuse(const char* why) {
    if (m_reported) {
        return;
    }
    m_reported = true;
    char line[160];
    const Entity* entity = m_animal.Get();
    std::snprintf(line, sizeof(line), "Dirt cleaner of animal %u: %s; its dirt stays as it is",
                  entity != nullptr ? entity->GetGUID() : 0u, why);
    Report(m_errors, line);
}

// On success the full and dirty buffers share size, format and pitch, so one byte index fits both.
// On failure nothing stays locked and the dirt is unchanged. The limit is locked only on request
// and must match in the same way.
bool DirtCleaner::Lock(Locked& locked, bool withLimit) {
    locked = Locked();
    const RALTextureDesc& fullDesc = m_full->GetDesc();
    const RALTextureDesc& dirtyDesc = m_dirty->GetDesc();
    // Checked before the first lock, so this exit has nothing to release.
    if (fullDesc.width != dirtyDesc.width || fullDesc.height != dirtyDesc.height ||
        fullDesc.format != dirtyDesc.format || fullDesc.format != RALFormat::A8R8G8B8) {
        Refuse("its textures differ in size or format");
        return false;
    }
    int32_t fullPitch = 0;
    int32_t dirtyPitch = 0;
    locked.full = static_cast<uint8_t*>(m_full->Lock(0, &fullPitch));
    locked.dirty = static_cast<uint8_t*>(m_dirty->Lock(0, &dirtyPitch));
    bool usable = locked.full != nullptr && locked.dirty != nullptr && fullPitch == dirtyPitch &&
                  fullPitch > 0;
    if (usable && withLimit && m_limit != nullptr) {
        int32_t limitPitch = 0;
        const RALTextureDesc& limitDesc = m_limit->GetDesc();
        locked.limit = static_cast<uint8_t*>(m_limit->Lock(0, &limitPitch));
        usable = locked.limit != nullptr && limitPitch == fullPitch &&
                 limitDesc.width == fullDesc.width && limitDesc.height == fullDesc.height;
    }
    if (!usable) {
        // Some of the textures may be locked by now; Unlock releases just those.
        Unlock(locked);
        Refuse("its textures cannot be locked alike");
        return false;
    }
    locked.pitch = fullPitch;
    // Covers whole rows, with all four channels and any padding. A pitch of 1024 and a height of
    // 256 give 262144 bytes.
    locked.bytes = static_cast<uint64_t>(fullPitch) * fullDesc.height;
    return true;
}

void DirtCleaner::Unlock(Locked& locked) {
    if (locked.full != nullptr) {
        m_full->Unlock();
    }
    if (locked.dirty != nullptr) {
        m_dirty->Unlock();
    }
    if (locked.limit != nullptr) {
        m_limit->Unlock();
    }
    locked = Locked();
}

// The animal's GUID was put into the map by the constructor; only the two changing values are
// refilled here. A message id of 0 sends nothing.
void DirtCleaner::SendRemoved(float percent) {
    if (m_messages == nullptr || m_message == nullptr || MsgType::DirtRemovedFromAnimal == 0) {
        return;
    }
    const DirtKeys& keys = CleanerKeyTable();
    KRPropertyMap::SetFloat(*m_message, keys.pctDirty, m_fraction);
    KRPropertyMap::SetFloat(*m_message, keys.removed, percent);
    KRIntrusivePointer<KRMessage> message(
        new (std::nothrow) KRPropertyMapMessage(MsgType::DirtRemovedFromAnimal, m_message.Get()));
    if (message != nullptr) {
        m_messages->Send(message.Get());
    }
}

void DirtCleaner::SetDirtLevel(uint8_t percent, bool forced) {
    // Above 100 the bytes would wrap.
    const float fraction = static_cast<float>(std::min<uint8_t>(percent, 100)) / 100.0f;
    // The comparison uses the animal's property, so a level overwritten from outside triggers a
    // refill even if the texture already matches.
    if (!forced && fraction == GetFraction()) {
        return;
    }
    Locked locked;
    if (!Lock(locked, false)) {
        return;
    }
    SetFraction(fraction);
    int64_t current = 0;
    int64_t full = 0;
    for (uint64_t i = 0; i < locked.bytes; ++i) {
        // Each byte is a share of the full texture's byte, rounded down: at 50 percent, 201
        // becomes 100. Earlier brush marks are lost.
        const uint8_t value = static_cast<uint8_t>(fraction * static_cast<float>(locked.full[i]));
        locked.dirty[i] = value;
        current += value;
        full += locked.full[i];
    }
    m_currentSum = current;
    // The full sum is taken again only when asked for. This undoes a sum that ChangeUniformly or
    // BookChange raised.
    if (m_recount) {
        m_fullSum = full;
        m_recount = false;
    }
    Unlock(locked);
    SendRemoved(0.0f);
}

void DirtCleaner::AddDirt(uint8_t percent) {
    ChangeUniformly(percent, true);
}

void DirtCleaner::RemoveDirt(uint8_t percent) {
    ChangeUniformly(percent, false);
}

// The step is a share of the full texture's byte, not of the present one, so repeated calls change
// a byte by equal steps. With 25 percent and a full byte of 200 the step is 50: removing takes 30
// to 0, and adding takes 230 to 255.
void DirtCleaner::ChangeUniformly(uint8_t percent, bool add) {
    if (percent == 0) {
        return;
    }
    Locked locked;
    if (!Lock(locked, false)) {
        return;
    }
    const float f = static_cast<float>(percent) / 100.0f;
    int64_t current = 0;
    for (uint64_t i = 0; i < locked.bytes; ++i) {
        const auto m = static_cast<int32_t>(static_cast<float>(locked.full[i]) * f);
        const int32_t now = locked.dirty[i];
        const int32_t next = add ? std::min(now + m, 255) : std::max(now - m, 0);
        locked.dirty[i] = static_cast<uint8_t>(next);
        current += next;
    }
    m_currentSum = current;
    // Adding can go beyond the full texture, as only 255 stops it. Raising the full sum keeps the
    // fraction at 1 or below, and the flag has the next SetDirtLevel count the true sum.
    if (m_fullSum < m_currentSum) {
        m_fullSum = m_currentSum;
        m_recount = true;
    }
    Unlock(locked);
    SetFraction(Ratio(m_currentSum));
    SendRemoved(0.0f);
}

// A positive value removes dirt and a negative one adds it; the change returned has the sign that
// BookChange subtracts. Returns 0, with no booking or message, if the lock fails or nothing
// changed.
int64_t DirtCleaner::Paint(float u, float v, float radius, float value, bool withLimit) {
    Locked locked;
    if (!Lock(locked, withLimit)) {
        return 0;
    }
    const RALTextureDesc& desc = m_dirty->GetDesc();
    TextureBrush brush(m_dirty->GetTexture(), locked.dirty, locked.pitch, desc.format, desc.width,
                       desc.height, locked.limit);
    const int64_t change = brush.PaintDisc(u, v, radius, value, kSnapFloor);
    // Must come before BookChange, which may call SetDirtLevel and lock the same textures again.
    Unlock(locked);
    if (change != 0) {
        BookChange(change);
    }
    return change;
}

int64_t DirtCleaner::RemoveDirtAtPoint(float u, float v, float radius, float amount) {
    return Paint(u, v, radius, amount, false);
}

// Adding passes the limit texture to the brush, if there is one; removing does without it.
int64_t DirtCleaner::AddDirtAtPoint(float u, float v, float radius, float amount) {
    return Paint(u, v, radius, -amount, true);
}

void DirtCleaner::BookChange(int64_t change) {
    m_currentSum -= change;
    // With a full sum of 1000, going from 900 to 1200 raises the full sum to 1200, and the
    // fraction is 1.
    if (m_fullSum < m_currentSum) {
        m_fullSum = m_currentSum;
        m_recount = true;
    }
    // Set before the threshold test, which reads m_fraction.
    SetFraction(Ratio(m_currentSum));
    const float removed = Ratio(change) * 100.0f;
    // With a threshold of 0.9, a fraction of 0.08 passes, since 0.92 is above it. Only removal
    // counts, so adding a little dirt to a nearly clean animal does not announce it as clean.
    if (change > 0 && 1.0f - m_fraction > m_cleanThreshold) {
        if (m_messages != nullptr && MsgType::EntityIsClean != 0) {
            EntityHandleMessage clean(MsgType::EntityIsClean, m_animal);
            m_messages->Send(&clean);
        }
        // What little is left is wiped at once.
        SetDirtLevel(0, false);
        // The stroke's own share is not sent here; SetDirtLevel sends a message with 0 removed,
        // unless the level already reads 0.
        return;
    }
    SendRemoved(removed);
}

KRIntrusivePointer<IDirtCleaner>
DirtCleanerMaker::Make(KRMessageManager* messages, const EntityHandle& owner,
                       const UnicodeStringToken& fullyDirtyTexture,
                       const UnicodeStringToken& completelyDirtyTexture) {
    if (m_textures == nullptr || owner.Get() == nullptr) {
        return nullptr;
    }
    // An empty name, or a resource that is not a ProceduralTexture, gives null. Create refuses a
    // null full texture but takes a null limit as no limit.
    const auto request = [this](const UnicodeStringToken& name) {
        ResourceHandle handle;
        if (!name.IsEmpty()) {
            RequestResourceRef(*m_textures, handle, name, true, kTextureResourceType);
        }
        return KRIntrusivePointer<ProceduralTexture>(
            dynamic_cast<ProceduralTexture*>(handle.AsResource()));
    };
    KRIntrusivePointer<ProceduralTexture> full = request(fullyDirtyTexture);
    KRIntrusivePointer<ProceduralTexture> limit = request(completelyDirtyTexture);
    char text[48];
    // The GUID gives each animal its own texture name, such as "DirtyTexture_42".
    std::snprintf(text, sizeof(text), "DirtyTexture_%u", owner.Get()->GetGUID());
    char16_t name[48] = {};
    // Widening char by char is enough for these ASCII letters and digits. The loop stops one short
    // of the end, so the zero-filled array keeps its terminator.
    for (size_t i = 0; i + 1 < std::size(name) && text[i] != '\0'; ++i) {
        name[i] = static_cast<char16_t>(text[i]);
    }
    KRIntrusivePointer<DirtCleaner> cleaner =
        DirtCleaner::Create(UnicodeStringToken(name), messages, owner, std::move(full),
                            std::move(limit), m_device, m_errors);
    // A failed Create comes out as a null pointer here too.
    return KRIntrusivePointer<IDirtCleaner>(cleaner.Get());
}
