/*
 * Fills and refreshes the perception records of one animal, one record at each call. A record goes
 * through InitRecord, then InitFromEntity, then LinkParent, which depends on a flag read from the
 * settings before it. After that UpdateTimers advances the clocks and UpdateGeometry measures
 * distances, facing and speed from the transforms, asking QueryReachable when the object has
 * moved. The calls share the AI table, one route object used for each search, and one peek list
 * that hide points fill and draw from.
 */
#include "ai/perception/PerceptionSet.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/util/IRandomGenerator.h"
#include "physics/navigation/NavRepService.h"
#include "physics/navigation/NavRoute.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyTextForms.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/attach/AttachmentManager.h"
#include "world/attach/IAttachment.h"

#include <cfloat>
#include <cmath>

using namespace rule_description;

namespace {

AMV_RULE_KEY(AttachableKey, "Attachable")
AMV_RULE_KEY(InHandOnlyKey, "InHandOnly")
AMV_RULE_KEY(VisibilityDelayKey, "VisibilityDelay")
AMV_RULE_KEY(InterestVectorKey, "InterestVector")
AMV_RULE_KEY(InterestTypeKey, "InterestType")
AMV_RULE_KEY(InterestValueKey, "InterestValue")
AMV_RULE_KEY(BigObjectKey, "BigObject")
AMV_RULE_KEY(AssociateWithParentKey, "AssociateWithParent")
AMV_RULE_KEY(PerformanceEventKey, "PerformanceEvent")
AMV_RULE_KEY(UsesToyKey, "UsesToy")
AMV_RULE_KEY(HeadlookAtParentKey, "HeadlookAtParent")
AMV_RULE_KEY(NeedSatisfiedKey, "NeedSatisfied")
AMV_RULE_KEY(HungerAdjustmentKey, "HungerAdjustment")
AMV_RULE_KEY(PlayAdjustmentKey, "PlayAdjustment")
AMV_RULE_KEY(RestAdjustmentKey, "RestAdjustment")
AMV_RULE_KEY(TrustAdjustmentKey, "TrustAdjustment")
AMV_RULE_KEY(EnergyAdjustmentKey, "EnergyAdjustment")
AMV_RULE_KEY(HeartRewardKey, "HeartReward")
AMV_RULE_KEY(PaceFearfulKey, "PaceFearful")
AMV_RULE_KEY(PaceCuriousKey, "PaceCurious")
AMV_RULE_KEY(PacePlayfulKey, "PacePlayful")
AMV_RULE_KEY(PeekRightKey, "PeekRight")
AMV_RULE_KEY(PeekLeftKey, "PeekLeft")
AMV_RULE_KEY(PeekUpKey, "PeekUp")
AMV_RULE_KEY(PeekAheadKey, "PeekAhead")
AMV_RULE_KEY(PreferencesSetListKey, "PreferencesSetList")
AMV_RULE_KEY(PerceptionInfoTypeKey, "PerceptionInfoType")
AMV_RULE_KEY(PreferenceListKey, "PreferenceList")
AMV_RULE_KEY(ParentGUIDKey, "ParentGUID")
AMV_RULE_KEY(AnimalSizeKey, "AnimalSize")
AMV_RULE_KEY(TerrainBiasKey, "TerrainBias")
AMV_RULE_KEY(TerrainBiasAmountKey, "TerrainBiasAmount")

constexpr int32_t kToy = 6;

// A toy's "BigObject": a float in the key schema (big when not 0), or a bool where data typed
// it so.
bool ReadBigObject(const IKRPropertyContainer& settings) {
    const KRPropertyValueRef* holder = settings.Get(BigObjectKey());
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (const float* number = PayloadAs<FloatPropertyValue>(value)) {
        return *number != 0.0f;
    }
    // A value that is neither a float nor a bool leaves the flag null and counts as not big.
    const bool* flag = PayloadAs<BoolPropertyValue>(value);
    return flag != nullptr && *flag;
}
constexpr int32_t kAnimal = 10;
constexpr int32_t kHidePoint = 13;
constexpr int32_t kSleepPoint = 16;
constexpr int32_t kPerformancePoint = 18;
constexpr int32_t kPacePoint = 19;

// Types 11 to 24, both ends included. UpdateTimers leaves the transforms of these types alone and
// UpdateGeometry refreshes them, so both must use this same test; otherwise a record would be
// refreshed twice or not at all.
bool IsStaticPoint(int32_t type) {
    return type >= 11 && type <= 24;
}

// Row 3 holds the translation. The facing code in UpdateGeometry relies on the same layout when it
// reads row 2 as the forward axis.
Vector3 TranslationOf(const Matrix44& m) {
    return Vector3(m.At(3, 0), m.At(3, 1), m.At(3, 2));
}

// UpdateGeometry stores these results without taking a root, so the record's distances are squared
// and limits compared with them must be squared too. The two vertical distances are plain signed
// heights.
float LengthSq(float x, float y, float z) {
    return x * x + y * y + z * z;
}

} // namespace

Entity* AttachmentHolderLookup::FindHolder(const Entity& entity) {
    if (m_attachments == nullptr) {
        return nullptr;
    }
    // The holder is the parent of the entity's attachment, so an entity that is not attached has
    // none.
    IAttachment* attachment = m_attachments->FindEntityAttachment(&entity);
    return attachment != nullptr ? attachment->GetParent() : nullptr;
}

PerceptionSet::PerceptionSet(NavRepService* navigation, IKRPropertyContainer* aiTable,
                             IEntityCollection* guids, IRandomGenerator* random)
    : m_navigation(navigation), m_table(aiTable), m_guids(guids), m_random(random),
      m_route(std::make_unique<NavRoute>(nullptr, nullptr, false, false)) {
    // Four is the most the list can hold: InitFromEntity clears it and then adds at most one entry
    // for each of four directions.
    m_peeks.reserve(4);
}

PerceptionSet::~PerceptionSet() = default;

void PerceptionSet::InitRecord(PerceptionInfo& record, const EntityHandle& entity) const {
    // The assignment wipes the whole record, so the type and the settings have to be set after
    // this call, not before it.
    record = PerceptionInfo();
    record.entity = entity;
    // The distances start at the largest float until UpdateGeometry measures them; a zero would
    // read as an object right at the animal.
    record.distance = FLT_MAX;
    record.playerProxyDistance = FLT_MAX;
    record.headDistance = FLT_MAX;
    record.headDistanceIgnoreY = FLT_MAX;
    record.projectedHeadDistance = FLT_MAX;
    record.verticalHeadDistance = FLT_MAX;
    record.verticalDistance = FLT_MAX;
    // Adding a frame's dt to FLT_MAX rounds back to FLT_MAX, so this keeps its starting value
    // until something else writes it.
    record.timeSinceMouseOver = FLT_MAX;
    record.engagedTime = -1.0f;
    record.disengagedTime = -1.0f;
    record.hidePointEvalTime = -1.0f;
    record.ownerTable = m_table;
}

int32_t PerceptionSet::CheckedType(int32_t type) {
    // The type doubles as a slot number in the animal's slot table, so both ends are checked: 32
    // is reported and comes back as 31, and so does -1.
    if (type < 0 || type >= kPerceptionInfoSlotCount) {
        ReportPropertyError("Perception type %d is out of range; the entity is perceived as "
                            "ePerceptionInfo_None",
                            type);
        return kPerceptionInfoNone;
    }
    return type;
}

// Reads the entity's own properties first, then the settings that belong to the record's type, and
// last the preference weight. An entity that no longer resolves leaves the record untouched;
// missing settings skip just the middle part.
void PerceptionSet::InitFromEntity(PerceptionInfo& record, Entity* owner) {
    Entity* entity = record.entity.Get();
    if (entity == nullptr) {
        return;
    }
    // Transform becomes the previous position at the first refresh, so starting it at the entity's
    // real place keeps that refresh from seeing a jump.
    record.Transform.Copy(entity->GetWorldMatrix());
    record.PreviousTransform.Copy(entity->GetWorldMatrix());
    record.attachable = ReadBool(*entity, AttachableKey(), false);
    record.InHandOnly = ReadBool(*entity, InHandOnlyKey(), false);
    record.VisibilityDelay = ReadFloat(*entity, VisibilityDelayKey(), -1.0f);

    if (KRIntrusivePointer<KRPropertyVector> interests = ReadVector(*entity, InterestVectorKey())) {
        for (int32_t i = 0; i < interests->Count(); ++i) {
            const IKRPropertyContainer* entry = HeldMap(interests->HolderAt(i));
            if (entry == nullptr || !Has(*entry, InterestTypeKey())) {
                continue;
            }
            // The type is a bit number: 3 with a true value sets 1 << 3 = 8, and a false value
            // clears that bit. Entries apply in order, so for a repeated type the last one counts.
            const int32_t bit = ReadInt(*entry, InterestTypeKey(), -1);
            // Nine bits are in use. The check also keeps a negative or too large number from
            // becoming a shift count, which would be undefined.
            if (bit < 0 || bit > 8) {
                continue;
            }
            if (ReadBool(*entry, InterestValueKey(), false)) {
                record.InterestBits = static_cast<uint16_t>(record.InterestBits | (1u << bit));
            } else {
                record.InterestBits = static_cast<uint16_t>(record.InterestBits & ~(1u << bit));
            }
        }
    }

    if (const IKRPropertyContainer* settings = record.objectParameters.Get()) {
        const int32_t type = record.type;
        if (type == kToy) {
            record.BigObject = ReadBigObject(*settings);
        } else if (type >= 11 && type <= 20) {
            // LinkParent returns at once when this is false, so it has to be read before that
            // call.
            record.AssociateWithParent = ReadBool(*settings, AssociateWithParentKey(), false);
            if (type == kSleepPoint) {
                // A sleep point gets this fixed event name and its settings are not asked for one;
                // a performance point names its own below.
                static const StringToken sleep("Sleep");
                record.performanceEventName = sleep;
            } else if (type == kPerformancePoint) {
                record.performanceEventName =
                    property_text::NameOrEmpty(settings->Get(PerformanceEventKey()));
                record.UsesToy = ReadBool(*settings, UsesToyKey(), false);
                record.HeadlookAtParent = ReadBool(*settings, HeadlookAtParentKey(), false);
                record.NeedSatisfied = ReadInt(*settings, NeedSatisfiedKey(), 0);
                record.HungerAdjustment = ReadFloat(*settings, HungerAdjustmentKey(), 0.0f);
                record.PlayAdjustment = ReadFloat(*settings, PlayAdjustmentKey(), 0.0f);
                record.RestAdjustment = ReadFloat(*settings, RestAdjustmentKey(), 0.0f);
                record.TrustAdjustment = ReadFloat(*settings, TrustAdjustmentKey(), 0.0f);
                record.EnergyAdjustment = ReadFloat(*settings, EnergyAdjustmentKey(), 0.0f);
                record.HeartReward = ReadInt(*settings, HeartRewardKey(), 0);
            } else if (type == kPacePoint) {
                // The default is the record's present value, so an absent key keeps what the
                // record started with instead of turning it to false.
                record.PaceFearful = ReadBool(*settings, PaceFearfulKey(), record.PaceFearful);
                record.PaceCurious = ReadBool(*settings, PaceCuriousKey(), record.PaceCurious);
                record.PacePlayful = ReadBool(*settings, PacePlayfulKey(), record.PacePlayful);
            } else if (type == kHidePoint) {
                // One list for the whole set: the last hide point read decides it.
                m_peeks.clear();
                // These numbers become peekDirection when UpdateGeometry draws one. None may be 0,
                // since 0 there means that no direction is picked yet. Right and up together give
                // the list 2, 1.
                if (ReadBool(*settings, PeekRightKey(), false)) {
                    m_peeks.push_back(2);
                }
                if (ReadBool(*settings, PeekLeftKey(), false)) {
                    m_peeks.push_back(4);
                }
                if (ReadBool(*settings, PeekUpKey(), false)) {
                    m_peeks.push_back(1);
                }
                if (ReadBool(*settings, PeekAheadKey(), false)) {
                    m_peeks.push_back(3);
                }
            }
        }
    }
    // Type 10 lies outside the ranges for which UpdateGeometry runs a path query, so the flag is
    // set here. It stands outside the settings block so that an animal without settings gets it
    // too.
    if (record.type == kAnimal) {
        record.reachable = true;
    }
    record.PreferenceWeight = ComputePreferenceWeight(record, owner);
}

// The parent's GUID is read from the entity itself, not from its settings, and 0 means none. The
// parent must already be in the collection when this runs; if it is not found, ParentEntity stays
// as it was.
void PerceptionSet::LinkParent(PerceptionInfo& record, IPerformancePointLinks* movement) const {
    Entity* entity = record.entity.Get();
    if (!record.AssociateWithParent || entity == nullptr || m_guids == nullptr) {
        return;
    }
    const uint32_t guid = ReadUnsigned(*entity, ParentGUIDKey(), 0);
    if (guid == 0) {
        return;
    }
    Entity* parent = m_guids->FindByGUID(guid);
    if (parent == nullptr) {
        return;
    }
    record.ParentEntity = EntityHandle(parent, nullptr);
    // ParentEntity is filled in before this call because the movement is handed a reference to it.
    if (record.type == kPerformancePoint && movement != nullptr) {
        movement->LinkPerformancePoint(record, record.ParentEntity);
    }
}

// Starts at 1 and adds 0.1 for each name in the owner's preference list for this type that the
// entity holds as a true bool: three names of which two are true give 1.2. Without an owner, an
// entity, a list or a matching set the weight is a neutral 1.
float PerceptionSet::ComputePreferenceWeight(const PerceptionInfo& record, Entity* owner) const {
    Entity* entity = record.entity.Get();
    if (owner == nullptr || entity == nullptr) {
        return 1.0f;
    }
    KRIntrusivePointer<KRPropertyVector> sets = ReadVector(*owner, PreferencesSetListKey());
    if (!sets) {
        return 1.0f;
    }
    const IKRPropertyContainer* chosen = nullptr;
    for (int32_t i = 0; i < sets->Count(); ++i) {
        const IKRPropertyContainer* entry = HeldMap(sets->HolderAt(i));
        if (entry != nullptr && Has(*entry, PerceptionInfoTypeKey()) &&
            ReadInt(*entry, PerceptionInfoTypeKey(), -1) == record.type) {
            // There is no break, so when several sets name the same type the last one is used. The
            // pointer is into an entry of sets, which stays held until the function returns.
            chosen = entry;
        }
    }
    if (chosen == nullptr) {
        return 1.0f;
    }
    float weight = 1.0f;
    if (KRIntrusivePointer<KRPropertyVector> names = ReadVector(*chosen, PreferenceListKey())) {
        for (int32_t i = 0; i < names->Count(); ++i) {
            // A list of key names: data writes them as tokens, property keys or texts alike.
            StringToken name;
            if (property_text::NameOf(names->HolderAt(i), name) && ReadBool(*entity, name, false)) {
                weight += 0.1f;
            }
        }
    }
    return weight;
}

// UpdateGeometry works from what this leaves: transformValue for each type, and both transforms
// for those that are not static points. Within a frame this call therefore has to come first.
void PerceptionSet::UpdateTimers(PerceptionInfo& record, float dt) const {
    Entity* entity = record.entity.Get();
    if (entity == nullptr) {
        return;
    }
    record.Age += dt;
    // A negative value is a stopped clock. UpdateGeometry restarts it at 0 when the object starts
    // or stops moving.
    if (record.MotionStateTime >= 0.0f) {
        record.MotionStateTime += dt;
    }
    if (record.HeldByPlayer) {
        record.timeHeldByPlayer += dt;
    } else {
        // One field counts both ways and is not reset here when the hold ends: held for 2 and then
        // free for 5 gives -3. The floor bounds how far down it can run.
        record.timeHeldByPlayer -= dt;
        if (record.timeHeldByPlayer < kHeldTimeFloor) {
            record.timeHeldByPlayer = kHeldTimeFloor;
        }
    }
    if (!record.CursorOver) {
        record.timeSinceMouseOver += dt;
    }
    // Below -1 this is a wait that climbs to -1 and stops there: with a dt of 0.2, -1.5 becomes
    // -1.3, then -1.1, and the next step to -0.9 is cut back to -1. Values from -1 up are left
    // alone.
    if (record.AttentionTime < -1.0f) {
        record.AttentionTime += dt;
        if (record.AttentionTime > -1.0f) {
            record.AttentionTime = -1.0f;
        }
    }
    if (record.SlotTime >= 0.0f) {
        record.SlotTime += dt;
    }
    // Copying the transforms of a static point here as well would make its previous one equal the
    // current one, and UpdateGeometry would miss the move.
    if (IsStaticPoint(record.type)) {
        record.transformValue = 0.0f;
        return;
    }
    // The old transform is saved before the new one overwrites it, since the distance between them
    // gives the speed.
    record.PreviousTransform.Copy(record.Transform);
    record.Transform.Copy(entity->GetWorldMatrix());
    // A frame with no time in it gives speed 0 instead of a division by zero.
    if (dt > 0.0f) {
        const Vector3 a = TranslationOf(record.PreviousTransform);
        const Vector3 b = TranslationOf(record.Transform);
        record.transformValue = std::sqrt(LengthSq(b.x - a.x, b.y - a.y, b.z - a.z)) / dt;
    } else {
        record.transformValue = 0.0f;
    }
}

// Measures one record against the animal. If the owner or the entity no longer resolves, nothing
// is written and the record keeps its last values.
void PerceptionSet::UpdateGeometry(PerceptionInfo& record, const EntityHandle& owner,
                                   Entity* viewer, const PerceiverTransforms& from,
                                   IPerceivedHolderLookup* attachments) {
    Entity* self = owner.Get();
    Entity* entity = record.entity.Get();
    if (self == nullptr || entity == nullptr) {
        return;
    }
    // Entities not marked attachable are not looked up at all. For the others at most one of the
    // two flags is true, and both are false when nobody holds the entity.
    if (record.attachable) {
        Entity* holder = attachments != nullptr ? attachments->FindHolder(*entity) : nullptr;
        record.attached = holder != nullptr && holder == self;
        record.attachedToAnotherAnimal = holder != nullptr && holder != self;
    }
    const int32_t type = record.type;
    // For these points the previous transform dates from the last refresh, not from the last
    // frame.
    if (IsStaticPoint(type)) {
        record.PreviousTransform.Copy(record.Transform);
        record.Transform.Copy(entity->GetWorldMatrix());
    }
    const Vector3 p = TranslationOf(record.Transform);
    // Types 0, 8 to 10 and 26 and above get no path query here. A PositionChanged that is already
    // true skips the comparison and goes straight to the query.
    if ((type >= 1 && type <= 7) || (type >= 11 && type <= 25)) {
        if (!record.PositionChanged) {
            const Vector3 old = TranslationOf(record.PreviousTransform);
            const float dx = p.x - old.x;
            const float dy = p.y - old.y;
            const float dz = p.z - old.z;
            // This is a squared length, so the limit of 0.5 means a move of about 0.71. A straight
            // rise of 0.1 gives 0.01 and passes the second test; a sideways shift of 0.1 does not,
            // because dx or dz is then too large.
            const float moved = LengthSq(dx, dy, dz);
            // A move of any direction counts the same: an almost purely vertical one, or any
            // large one.
            record.PositionChanged =
                moved >= kMovedSq ||
                (moved > kStillSpeed && std::fabs(dx) < kStillSpeed && std::fabs(dz) < kStillSpeed);
        }
        if (record.PositionChanged) {
            QueryReachable(record, *self);
            // Cleared whatever the answer was, so an unreachable object is not searched for again
            // until it moves.
            record.PositionChanged = false;
        }
    }
    // Each absent transform falls back on the one before it: body on the owner's world matrix,
    // head on body, reference on head. If the reference ends up being the head, ground is 0 and
    // verticalDistance is just the object's height.
    const Matrix44& bodyMatrix = from.body != nullptr ? *from.body : self->GetWorldMatrix();
    const Matrix44& headMatrix = from.head != nullptr ? *from.head : bodyMatrix;
    const Matrix44& referenceMatrix = from.reference != nullptr ? *from.reference : headMatrix;
    const Vector3 body = TranslationOf(bodyMatrix);
    const Vector3 head = TranslationOf(headMatrix);
    record.distance = LengthSq(p.x - body.x, p.y - body.y, p.z - body.z);
    record.headDistance = LengthSq(p.x - head.x, p.y - head.y, p.z - head.z);
    record.verticalHeadDistance = p.y - head.y;
    record.headDistanceIgnoreY = LengthSq(p.x - head.x, 0.0f, p.z - head.z);
    // The reference's height is the head's offset from the ground: a head at 1.5 with an offset of
    // 0.6 puts the ground at 0.9, and an object at 1.1 then has a verticalDistance of 0.2.
    const float ground = head.y - referenceMatrix.At(3, 1);
    record.verticalDistance = p.y - ground;
    record.projectedHeadDistance = LengthSq(p.x - head.x, p.y - ground, p.z - head.z);

    if (viewer != nullptr) {
        const Vector3 v = TranslationOf(viewer->GetWorldMatrix());
        record.playerProxyDistance = LengthSq(p.x - v.x, p.y - v.y, p.z - v.z);
    } else {
        // Squared like the measured values, so it stands for about 31.6 units.
        record.playerProxyDistance = kNoViewerDistanceSq;
    }

    const Matrix44& ownerMatrix = self->GetWorldMatrix();
    const float dx = p.x - ownerMatrix.At(3, 0);
    const float dz = p.z - ownerMatrix.At(3, 2);
    // The result is the cosine of the angle between forward and the object on the ground plane: 1
    // ahead, 0 beside, -1 behind. It stays 1 where there is no angle to take, with the object
    // straight above or below or a forward axis that has no horizontal part.
    record.inFrontValue = 1.0f;
    if (dx != 0.0f || dz != 0.0f) {
        // The forward axis (0, 0, 1) through the matrix is its third row.
        const float fx = ownerMatrix.At(2, 0);
        const float fz = ownerMatrix.At(2, 2);
        const float forward = std::sqrt(fx * fx + fz * fz);
        if (forward != 0.0f) {
            const float toward = std::sqrt(dx * dx + dz * dz);
            record.inFrontValue = (fx * dx + fz * dz) / (forward * toward);
        }
    }

    // Averaging with the old speed smooths it: from rest with a transformValue of 1 it becomes
    // 0.5, then 0.75. After a stop it halves at each refresh until it drops under kStillSpeed and
    // is set to 0, so the stop registers a little late.
    const float average = (record.transformValue + record.speed) * 0.5f;
    const bool moving = std::fabs(average) > kStillSpeed;
    const bool wasMoving = std::fabs(record.speed) > kStillSpeed;
    if (moving != wasMoving) {
        record.MotionStateTime = 0.0f;
    }
    record.speed = std::fabs(average) < kStillSpeed ? 0.0f : average;

    // A direction is drawn once, since it is no longer 0 afterwards. Without a random generator
    // the first entry is taken.
    if (type == kHidePoint && record.peekDirection == 0 && !m_peeks.empty()) {
        const int32_t count = static_cast<int32_t>(m_peeks.size());
        const int32_t pick = m_random != nullptr ? m_random->RandomIndex(count) : 0;
        record.peekDirection = m_peeks[static_cast<size_t>(pick)];
    }
}

// Searches from the owner to the entity and accepts only a complete path. ReachResult gets the
// search status even on failure, but is left alone when there is no entity or no navigation to
// ask.
bool PerceptionSet::QueryReachable(PerceptionInfo& record, const Entity& owner) {
    Entity* entity = record.entity.Get();
    if (entity == nullptr || m_navigation == nullptr) {
        record.reachable = false;
        return false;
    }
    const IKRPropertyContainer* table = m_table.Get();
    const int32_t size = table != nullptr ? ReadInt(*table, AnimalSizeKey(), 0) : 0;
    const int32_t bias = table != nullptr ? ReadInt(*table, TerrainBiasKey(), 0) : 0;
    const float amount = table != nullptr ? ReadFloat(*table, TerrainBiasAmountKey(), 1.0f) : 1.0f;
    const Matrix44& from = owner.GetWorldMatrix();
    const Vector3 heading(from.At(2, 0), from.At(2, 1), from.At(2, 2));
    int32_t status = 0;
    // The route is used again for each search, so the partial mark of the last one has to go
    // first; left in place it could make a complete path count as unreachable.
    m_route->SetPartial(false);
    const bool made =
        m_navigation->FindPath(TranslationOf(from), TranslationOf(entity->GetWorldMatrix()),
                               *m_route, status, bias, amount, size, heading, false);
    record.reachable = made && !m_route->IsPartial();
    record.ReachResult = status;
    // The answer has been copied out by now, so the route is ended at once and not left as one
    // still being walked.
    m_route->SetStatus(NavRoute::kArrived);
    return record.reachable;
}
