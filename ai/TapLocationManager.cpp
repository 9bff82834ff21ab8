/*
 * Turns taps and newly built entities into the position of one of two proxy entities and announces
 * each placement with a message. OnMessage passes the payload to OnTapped or OnBuilt, which get a
 * transform from ComputeTapTransform and hand it to PlaceProxy. PlaceProxy does nothing until
 * OnActivated has run and set the ready flag. Both proxies share one history of time stamps, from
 * which the announced count is taken.
 */
#include "ai/TapLocationManager.h"

#include "app/flow/StoryDataReads.h"
#include "core/math/Vector3.h"
#include "core/platform/TextConversion.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "core/util/IRandomGenerator.h"
#include "messages/AnimalMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "world/Entity.h"
#include "world/EntitySpawner.h"
#include "world/EntityWorldServices.h"
#include "world/attach/AttachmentManager.h"
#include "world/attach/IAttachment.h"

#include <cstdio>
#include <cstdlib>

namespace {

const StringToken kTapKeyAnimalClick("AnimalClick");
const StringToken kTapKeySwipeMagnitude("SwipeMagnitude");
const StringToken kTapKeyDescriptionName("DescriptionName");
const StringToken kTapKeyClickTransform("ClickTransform");
const StringToken kTapKeyTransform("Transform");
const StringToken kTapKeyGUID("GUID");
const StringToken kTapKeyEntityHandle("EntityHandle");
const StringToken kTapKeyInvestigationOnTap("InvestigationOnTap");
const StringToken kTapKeyTapTranslationType("TapTranslationType");
const StringToken kTapKeyPerceptionInfoTypeList("PerceptionInfoTypeList");
const StringToken kTapKeyPerceptionInfoType("PerceptionInfoType");
const StringToken kTapKeyAssociatedEntityType("AssociatedEntityType");
const StringToken kTapKeyInteractionDisabled("InteractionDisabled");
const StringToken kTapKeyInteractable("Interactable");
const StringToken kTapGeneral("general");
// No perception type.
constexpr int32_t kTapNoPerceptionType = 31;

// The caller decides what a missing value means: "AnimalClick" falls back to false,
// "InvestigationOnTap" to true.
bool ReadTapBool(const IKRPropertyContainer& map, const StringToken& key, bool fallback) {
    const bool* value = story_data::BoolOf(map.Get(key));
    return value != nullptr ? *value : fallback;
}

float ReadTapFloat(const IKRPropertyContainer& map, const StringToken& key, float fallback) {
    const float* value = map.GetValueOrDefault<float>(key, nullptr);
    return value != nullptr ? *value : fallback;
}

// A GUID written as a number of any width, or as text holding one; 0 for none.
uint32_t ReadTapGuid(const IKRPropertyContainer& map) {
    if (const uint32_t* value = map.GetValueOrDefault<uint32_t>(kTapKeyGUID, nullptr)) {
        return *value;
    }
    if (const int32_t* value = story_data::IntAt(map, kTapKeyGUID)) {
        // The bits are kept, so a stored -1 becomes 4294967295.
        return static_cast<uint32_t>(*value);
    }
    StringToken text;
    if (story_data::NameOf(map.Get(kTapKeyGUID), text) && !text.IsEmpty()) {
        char* end = nullptr;
        const unsigned long value = std::strtoul(text.CStr(), &end, 10);
        // The number has to reach the end of the text: "123" gives 123, while "12a" stops at the
        // letter and gives 0.
        return end != nullptr && *end == 0 ? static_cast<uint32_t>(value) : 0;
    }
    return 0;
}

// The payload's "DescriptionName" as wide text, whichever text type data wrote it in: the
// proxy carries it as the unicode string that its readers expect.
KRUnicodeString ReadTapName(const IKRPropertyContainer& map) {
    const KRPropertyValueRef* holder = map.Get(kTapKeyDescriptionName);
    KRUnicodeString wide;
    if (story_data::WideTextOf(holder, wide)) {
        return wide;
    }
    StringToken name;
    if (story_data::NameOf(holder, name)) {
        wide.AssignNarrow(name.CStr());
    }
    return wide;
}

} // namespace

uint32_t TimedEventHistory::Now() const {
    // Without a clock the time stands still at 0, so recorded events do not age and keep counting
    // as recent.
    return m_clock != nullptr ? m_clock->GetRunningMilliseconds() : 0;
}

void TimedEventHistory::Record() {
    // A stamp of 4294967290 read when the clock has wrapped to 4 is 10 milliseconds old. With a
    // window of 10000, a stamp aged 9999 stays and one aged 10000 goes.
    const uint32_t now = Now();
    // Newest first: the old ones are at the back.
    while (!m_stamps.empty() && now - m_stamps.back() >= m_window) {
        m_stamps.pop_back();
    }
    m_stamps.push_front(now);
}

int32_t TimedEventHistory::CountWithin(uint32_t milliseconds) const {
    const uint32_t now = Now();
    int32_t count = 0;
    for (const uint32_t stamp : m_stamps) {
        // The limit is included here, so with 2000 an event exactly 2000 milliseconds old still
        // counts. Ages beyond the window may be missing, as Record drops those stamps.
        if (now - stamp <= milliseconds) {
            ++count;
        }
    }
    return count;
}

LocationProxy::LocationProxy(const char16_t* description, const char* name)
    : m_description(description), m_name(name) {}

// Defined here because the header only forward-declares SpawnerRecordWorld, and the unique_ptr
// needs the full type to delete it.
LocationProxy::~LocationProxy() = default;

Entity* LocationProxy::Get(ISpawnerEntities& entities) const {
    // The entity is looked up again by its GUID and compared by pointer, which also rejects
    // another entity that now answers to the same GUID.
    Entity* entity = m_record ? m_record->GetEntity() : nullptr;
    // An entity the setting has let go of but not yet destroyed is gone all the same.
    return entity != nullptr && entities.FindByGUID(entity->GetGUID()) == entity ? entity : nullptr;
}

bool LocationProxy::Spawn(ISpawnerEntities& entities) {
    if (Get(entities) != nullptr) {
        return true;
    }
    // The record is built once and spawns again when the entity is gone; only a release or a
    // different entity collection calls for a new one. It gets a raw pointer to m_world, so the
    // two are made together and m_world has to live as long as the record is used.
    if (!m_record || m_world == nullptr || &m_world->GetEntities() != &entities) {
        m_world = std::make_unique<SpawnerRecordWorld>(entities);
        char narrow[512] = {};
        Utf16ToUtf8(m_description.CStr(), sizeof(narrow), narrow);
        m_record = KRIntrusivePointer<SpawnedEntityRecord>(new SpawnedEntityRecord(
            m_world.get(), nullptr, StringToken(narrow), m_name, &m_description));
    }
    m_record->Spawn();
    // Success is judged by whether the entity can be found afterwards, so one the setting does not
    // know counts as a failure.
    return Get(entities) != nullptr;
}

void LocationProxy::Release() {
    // m_world stays behind; the next Spawn sees that there is no record and builds both anew.
    m_record = nullptr;
}

bool LocationProxy::MoveTo(ISpawnerEntities& entities, const Vector3& position) {
    Entity* entity = Get(entities);
    if (entity == nullptr) {
        return false;
    }
    // Works on a copy of the present matrix and replaces only the translation in row 3.
    Matrix44 world = entity->GetWorldMatrix();
    world.At(3, 0) = position.x;
    world.At(3, 1) = position.y;
    world.At(3, 2) = position.z;
    entity->SetWorldMatrix(world, true);
    return true;
}

void ComponentTapAttachmentPoints::Collect(Entity& entity, std::vector<TapAttachmentPoint>& out) {
    AttachmentComponent* component = FindOwnAttachmentComponent(&entity);
    if (component == nullptr) {
        return;
    }
    for (IAttachment* attachment : component->GetAttachments()) {
        // Null attachments and children that no longer resolve are left out, so there may be fewer
        // points than attachments.
        Entity* point = attachment != nullptr ? attachment->GetChildHandle().Get() : nullptr;
        if (point != nullptr) {
            // The matrix is a copy taken now, while the pointer leads to the attached entity
            // itself, whose properties are read later.
            out.push_back(TapAttachmentPoint{point->GetWorldMatrix(),
                                             KRIntrusivePointer<IKRPropertyContainer>(point)});
        }
    }
}

bool IsGenerallyInteractable(const IKRPropertyContainer& entity) {
    if (ReadTapBool(entity, kTapKeyInteractionDisabled, false)) {
        return false;
    }
    const KRPropertyValueRef* holder = entity.Get(kTapKeyInteractable);
    // A value of another type makes the cast null and counts as not interactable, just like a
    // missing one.
    const auto* value = holder != nullptr
                            ? dynamic_cast<const InteractablePropertyValue*>(holder->GetValue())
                            : nullptr;
    if (value == nullptr || value->Get() == nullptr) {
        return false;
    }
    for (const InteractionResponse& entry : value->Get()->GetEntries()) {
        if (entry.interactionType == kTapGeneral) {
            return true;
        }
    }
    return false;
}

// The services struct is copied, but what its pointers lead to is not owned and has to stay valid
// as long as the manager uses it.
TapLocationManager::TapLocationManager(const Services& services)
    : KRUListener(services.messages), m_services(services),
      m_tapped(u"Objects/TappedLocationProxy/Data/TappedLocationProxy.dsc", "TappedLocationProxy"),
      m_bashed(u"Objects/TappedLocationProxy/Data/BashedLocationProxy.dsc", "BashedLocationProxy"),
      m_history(services.clock, kHistoryWindow) {
    m_candidates.reserve(16);
    if (KRMessageManager* messages = m_services.messages) {
        messages->Subscribe(MsgType::WorldWasTapped, this);
        messages->Subscribe(MsgType::EntityBuilt, this);
        messages->Subscribe(MsgType::SettingActivated, this);
    }
}

TapLocationManager::~TapLocationManager() {
    m_tapped.Release();
    m_bashed.Release();
}

void TapLocationManager::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // Handled ahead of the payload checks, because an activation needs no payload.
    if (type == MsgType::SettingActivated) {
        OnActivated();
        return;
    }
    if (!message->IsPropertyMapMessage()) {
        return;
    }
    const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
    if (payload == nullptr) {
        return;
    }
    if (type == MsgType::WorldWasTapped) {
        OnTapped(*payload);
    } else if (type == MsgType::EntityBuilt) {
        OnBuilt(*payload);
    }
}

void TapLocationManager::OnTapped(const IKRPropertyContainer& payload) {
    if (ReadTapBool(payload, kTapKeyAnimalClick, false)) {
        return;
    }
    const float swipe = ReadTapFloat(payload, kTapKeySwipeMagnitude, 0.1f);
    const KRUnicodeString name = ReadTapName(payload);
    Matrix44 transform;
    if (!ComputeTapTransform(payload, kTapKeyClickTransform, transform)) {
        return;
    }
    // A swipe of exactly 150 is already a bash. A payload without a magnitude got 0.1 above and so
    // moves m_tapped.
    PlaceProxy(swipe >= kBashMagnitude ? m_bashed : m_tapped, transform, name);
}

void TapLocationManager::OnBuilt(const IKRPropertyContainer& payload) {
    const EntityHandle* handle =
        payload.GetValueOrDefault<EntityHandle>(kTapKeyEntityHandle, nullptr);
    Entity* built = handle != nullptr ? handle->Get() : nullptr;
    if (built == nullptr || !IsGenerallyInteractable(*built)) {
        return;
    }
    Matrix44 transform;
    if (ComputeTapTransform(payload, kTapKeyTransform, transform)) {
        // A build passes on no name, and the default one given here replaces whatever an earlier
        // tap wrote to the proxy.
        PlaceProxy(m_tapped, transform, KRUnicodeString());
    }
}

void TapLocationManager::OnActivated() {
    int32_t spawned = 0;
    if (m_services.entities != nullptr) {
        for (LocationProxy* proxy : {&m_tapped, &m_bashed}) {
            // Spawn also returns true for an entity that still exists, so Get is asked first to
            // count only the proxies that were really made.
            if (proxy->Get(*m_services.entities) == nullptr && proxy->Spawn(*m_services.entities)) {
                ++spawned;
            }
        }
    }
    // Set even if no proxy could be spawned; PlaceProxy checks for the entity itself.
    m_ready = true;
    if (spawned > 0 && m_services.log != nullptr) {
        char line[64];
        std::snprintf(line, sizeof(line), "location proxies: %d spawned", spawned);
        m_services.log->Line(line);
    }
}

Entity* TapLocationManager::FindTarget(const IKRPropertyContainer& payload) const {
    // A GUID takes precedence over the handle: when it is given but not found, the result is null
    // and the handle is not tried.
    const uint32_t guid = ReadTapGuid(payload);
    if (guid != 0) {
        return m_services.entities != nullptr ? m_services.entities->FindByGUID(guid) : nullptr;
    }
    const EntityHandle* handle =
        payload.GetValueOrDefault<EntityHandle>(kTapKeyEntityHandle, nullptr);
    return handle != nullptr ? handle->Get() : nullptr;
}

// Tries a matching attachment point of the target first, then the payload's own matrix. A target
// whose "InvestigationOnTap" is false rules out both, while an unknown target goes straight to the
// payload. When the result is false, out is left untouched.
bool TapLocationManager::ComputeTapTransform(const IKRPropertyContainer& payload,
                                             const StringToken& key, Matrix44& out) {
    if (Entity* target = FindTarget(payload)) {
        if (!ReadTapBool(*target, kTapKeyInvestigationOnTap, true)) {
            return false;
        }
        const int32_t* wanted = story_data::IntAt(*target, kTapKeyTapTranslationType);
        if (wanted != nullptr && *wanted != kTapNoPerceptionType && m_services.points != nullptr) {
            // m_candidates holds indexes into m_points, so both have to start empty for each
            // target; old indexes would pick wrong points or run past the end.
            m_points.clear();
            m_candidates.clear();
            m_services.points->Collect(*target, m_points);
            for (size_t i = 0; i < m_points.size(); ++i) {
                const IKRPropertyContainer* point = m_points[i].properties.Get();
                const KRPropertyVector* list =
                    point != nullptr ? story_data::VectorAt(*point, kTapKeyPerceptionInfoTypeList)
                                     : nullptr;
                for (int32_t e = 0; list != nullptr && e < list->Count(); ++e) {
                    const IKRPropertyContainer* entry = story_data::MapOf(list->HolderAt(e));
                    const int32_t* type = entry != nullptr
                                              ? story_data::IntAt(*entry, kTapKeyPerceptionInfoType)
                                              : nullptr;
                    // A point listed for the type twice is twice as likely.
                    if (type != nullptr && *type == *wanted) {
                        m_candidates.push_back(i);
                    }
                }
            }
            if (!m_candidates.empty()) {
                const int32_t count = static_cast<int32_t>(m_candidates.size());
                int32_t pick =
                    m_services.random != nullptr ? m_services.random->RandomInt(0, count) : 0;
                // Anything outside 0 to count - 1 becomes 0, so the index is valid whether or not
                // the generator includes its upper bound. With candidates {0, 1, 1}, picks 1 and 2
                // both lead to point 1.
                pick = pick < 0 || pick >= count ? 0 : pick;
                // The matrix is copied out before the points are cleared. Clearing them also keeps
                // the manager from holding on to the attached entities between taps.
                out = m_points[m_candidates[static_cast<size_t>(pick)]].world;
                m_points.clear();
                return true;
            }
            m_points.clear();
        }
    }
    // Without its transform the payload names no spot.
    const Matrix44* own = payload.GetValueOrDefault<Matrix44>(key, nullptr);
    if (own == nullptr) {
        return false;
    }
    out = *own;
    return true;
}

void TapLocationManager::PlaceProxy(LocationProxy& proxy, const Matrix44& transform,
                                    const KRUnicodeString& name) {
    if (!m_ready || m_services.entities == nullptr) {
        return;
    }
    // A proxy the setting removed comes back only with the next activation.
    Entity* entity = proxy.Get(*m_services.entities);
    if (entity == nullptr) {
        return;
    }
    // Only the translation is used; the rotation in the tap's transform does not reach the proxy.
    const Vector3 position(transform.At(3, 0), transform.At(3, 1), transform.At(3, 2));
    // Recorded before counting, so the placement counts itself: placements at 0, 1500 and 3000
    // milliseconds report 1, 2 and 2. The returns above come first, so a placement that cannot
    // happen leaves no stamp.
    m_history.Record();
    const int32_t recent = m_history.CountWithin(kRecentTapWindow);
    // Name and position are written before the message is sent, so a handler that looks the proxy
    // up by GUID finds both in place.
    KRPropertyMap::SetUnicodeString(*entity, kTapKeyAssociatedEntityType, name);
    proxy.MoveTo(*m_services.entities, position);
    KRIntrusivePointer<WorldTouchedMessage> touched(new WorldTouchedMessage(
        MsgType::WorldWasTouched, static_cast<int32_t>(entity->GetGUID()), recent));
    if (touched != nullptr && m_services.messages != nullptr) {
        m_services.messages->Send(touched.Get());
    }
}
