/*
 * Clears the way when something is built: animals standing in it are moved to escape points, and
 * other portable entities go to the graveyard. Points come from two places, the backdrop entity,
 * read once at construction, and the built entity, read at each build. Their indices run on from
 * one source to the other, because the assigner uses the index to tell which point is taken. A
 * build message leads to collecting what is in the way, pairing animals with points, then moving
 * and notifying each animal. A teleport request skips the pairing and uses the first backdrop
 * point.
 */
#include "world/BuildEscape.h"

#include "app/flow/StoryDataReads.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntityTeleporter.h"
#include "world/EntityTests.h"
#include "world/EntityWorldServices.h"

#include <algorithm>
#include <cfloat>

namespace {

const StringToken kEscapeKeyList("EscapePointsList");
const StringToken kEscapeKeyPoints("EscapePoints");
const StringToken kEscapeKeyTransform("Transform");
const StringToken kEscapeKeyEventName("EventName");
const StringToken kEscapeKeyEntityHandle("EntityHandle");
const StringToken kEscapeKeyNoBuildEscape("NoBuildEscape");
const StringToken kEscapeKeyAnimalFlag("AnimalFlag");
// Unlike the keys above, this is the name of an entity, looked up at construction.
const StringToken kEscapeKeyBackdrop("backdrop");

constexpr size_t kBackdropPointsReserve = 10;
constexpr size_t kBuiltPointsReserve = 15;

// A missing flag reads as false.
bool IsTrue(const IKRPropertyContainer& map, const StringToken& key) {
    const bool* flag = map.GetValueOrDefault<bool>(key, nullptr);
    return flag != nullptr && *flag;
}

// Gives the squared distance, which is enough for ordering: a point 3 along one axis and 4 along
// another yields 25, not 5. Compare it only with other squared values. Row 3 of the transform
// holds the position.
float DistanceToPoint(const Entity& animal, const EscapePoint& point) {
    Vector3 at;
    animal.GetPosition(at.x, at.y, at.z);
    const Vector3 to(point.transform.At(3, 0), point.transform.At(3, 1), point.transform.At(3, 2));
    return (to - at).LengthSquared();
}

} // namespace

// Appends to the output without clearing it. Entries that are not maps are skipped without using
// up an index: with a first index of 4 and three entries of which the second is no map, the points
// get 4 and 5. So the first index plus the number of points added is the next free index.
void ReadEscapePoints(const IKRPropertyContainer& entity, int32_t firstIndex,
                      std::vector<EscapePoint>& out) {
    KRIntrusivePointer<IKRPropertyContainer> list;
    entity.GetMapOr(list, kEscapeKeyList, nullptr);
    KRIntrusivePointer<KRPropertyVector> points;
    if (list == nullptr || !list->GetVectorOr(points, kEscapeKeyPoints, nullptr) ||
        points == nullptr) {
        return;
    }
    int32_t index = firstIndex;
    for (int32_t i = 0; i < points->Count(); ++i) {
        const IKRPropertyContainer* map = story_data::MapOf(points->HolderAt(i));
        if (map == nullptr) {
            continue;
        }
        EscapePoint point;
        point.index = index++;
        // A point without a transform gets the identity matrix.
        point.transform.Copy(
            *map->GetValueOrDefault<Matrix44>(kEscapeKeyTransform, &Matrix44::Identity()));
        story_data::NameOf(map->Get(kEscapeKeyEventName), point.eventName);
        out.push_back(point);
    }
}

// An animal without candidates counts as farthest away, which puts it at the front of the
// descending order and so among the last to be served.
float EscapePointAssigner::NearestOf(const AnimalCandidates& list) {
    return list.nearest.empty() ? FLT_MAX : list.nearest.front().distance;
}

// Pairs greedily: the animal closest to its nearest point chooses first, and its point is struck
// from the other lists. Say A is at 4 from P0 and 25 from P1, and B at 1 from P0 and 9 from P1.
// The order is A, B; B is taken from the back and gets P0, then A is left with P1. An animal whose
// candidates have all been taken is still output, with a null point.
void EscapePointAssigner::Assign(const std::vector<Entity*>& animals,
                                 const std::vector<const EscapePoint*>& points,
                                 std::vector<Assignment>& out) {
    out.clear();
    // Lists are reused; only as many as there are animals count.
    if (m_lists.size() < animals.size()) {
        m_lists.resize(animals.size());
    }
    size_t used = 0;
    for (Entity* animal : animals) {
        AnimalCandidates& list = m_lists[used];
        list.animal = animal;
        list.nearest.clear();
        for (const EscapePoint* point : points) {
            const float distance = DistanceToPoint(*animal, *point);
            // Before the first farther entry: an equally near point stays behind the earlier.
            const auto at = std::find_if(list.nearest.begin(), list.nearest.end(),
                                         [&](const Candidate& c) { return distance < c.distance; });
            // A full list gains nothing from a point that is no nearer than its last entry.
            if (at == list.nearest.end() && list.nearest.size() >= kCandidatesPerAnimal) {
                continue;
            }
            list.nearest.insert(at, Candidate{distance, point});
            if (list.nearest.size() > kCandidatesPerAnimal) {
                list.nearest.pop_back();
            }
        }
        // Kept in descending order of nearest distance: the new list moves forward past every
        // list whose nearest point is nearer than its own.
        size_t place = used;
        // Read before the swaps, since the reference names a slot and not this animal: after a
        // swap the slot holds another list.
        const float nearest = NearestOf(list);
        // Nearest distances 4, 1 and 9 arriving in turn give 4, then 4 1, then 9 4 1. The
        // comparison is strict, so of two equal animals the later stays behind and is served
        // first.
        while (place > 0 && NearestOf(m_lists[place - 1]) < nearest) {
            std::swap(m_lists[place], m_lists[place - 1]);
            --place;
        }
        ++used;
    }
    while (used > 0) {
        AnimalCandidates& last = m_lists[used - 1];
        // Lowered before the removal below, so that the loop leaves the list being read alone.
        --used;
        Assignment assignment;
        assignment.animal = last.animal;
        if (!last.nearest.empty()) {
            assignment.point = last.nearest.front().point;
            // Points are matched by index, not by address, so two candidates sharing an index
            // would both disappear. Callers must number them uniquely.
            const int32_t taken = assignment.point->index;
            // The others keep their order, however their nearest points change.
            for (size_t i = 0; i < used; ++i) {
                std::vector<Candidate>& others = m_lists[i].nearest;
                others.erase(
                    std::remove_if(others.begin(), others.end(),
                                   [&](const Candidate& c) { return c.point->index == taken; }),
                    others.end());
            }
        }
        out.push_back(assignment);
    }
}

// The backdrop's points are copied here and not read again, so the backdrop entity must already be
// in the collection when the service is made.
BuildEscapeService::BuildEscapeService(const Services& services)
    : KRUListener(services.messages), m_services(services) {
    m_backdropPoints.reserve(kBackdropPointsReserve);
    KRMessageTypeRegistry& names = KRMessageTypeRegistry::Instance();
    m_entityBuiltId = names.FindIdByName(StringToken("EntityBuilt"));
    m_entityBuiltOnId = names.FindIdByName(StringToken("EntityBuiltOn"));
    if (m_services.messages != nullptr) {
        // An id of zero or less means the name gave no usable message type. The destructor repeats
        // this test so that it undoes just what was subscribed.
        if (m_entityBuiltId > 0) {
            m_services.messages->Subscribe(m_entityBuiltId, this);
        }
        m_services.messages->Subscribe(MsgType::TeleportAgent, this);
    }
    if (m_services.entities != nullptr) {
        if (Entity* backdrop = m_services.entities->FindByName(kEscapeKeyBackdrop).Get()) {
            ReadEscapePoints(*backdrop, 0, m_backdropPoints);
        }
    }
}

BuildEscapeService::~BuildEscapeService() {
    if (m_services.messages != nullptr) {
        if (m_entityBuiltId > 0) {
            m_services.messages->Unsubscribe(m_entityBuiltId, this);
        }
        m_services.messages->Unsubscribe(MsgType::TeleportAgent, this);
    }
}

void BuildEscapeService::OnMessage(KRMessage* message) {
    auto* carrier = dynamic_cast<KRPropertyMapMessage*>(message);
    const KRPropertyMap* payload = carrier != nullptr ? carrier->GetPayload() : nullptr;
    // A null message also ends here, because dynamic_cast of null gives null, so the type is read
    // only from a real message.
    if (payload == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::TeleportAgent) {
        uint32_t guid = 0;
        if (KRPropertyMap::GetGuid(*payload, StringToken("GUID"), guid)) {
            OnTeleportAgent(guid);
        }
    } else if (message->GetTypeId() == m_entityBuiltId) {
        OnEntityBuilt(*payload);
    }
}

void BuildEscapeService::OnTeleportAgent(uint32_t guid) {
    if (m_backdropPoints.empty() || m_services.entities == nullptr) {
        return;
    }
    if (Entity* entity = m_services.entities->FindByGUID(guid)) {
        // Every agent goes to the same first point; neither distance nor the teleporter plays a
        // part.
        entity->SetWorldMatrix(m_backdropPoints.front().transform, true);
    }
}

// Walks the attachments depth first. The output doubles as the record of visited entities, so a
// loop of attachments ends instead of recursing forever.
void BuildEscapeService::CollectAttached(Entity& entity, std::vector<const Entity*>& out) const {
    if (std::find(out.begin(), out.end(), &entity) != out.end()) {
        return;
    }
    out.push_back(&entity);
    IAttachmentComponent* attachments = FindAttachmentComponent(entity);
    if (attachments == nullptr) {
        return;
    }
    std::vector<EntityHandle> attached;
    attachments->GetAttachedEntities(attached);
    for (const EntityHandle& child : attached) {
        if (Entity* each = child.Get()) {
            CollectAttached(*each, out);
        }
    }
}

void BuildEscapeService::OnEntityBuilt(const KRPropertyMap& payload) {
    const EntityHandle* handle =
        payload.GetValueOrDefault<EntityHandle>(kEscapeKeyEntityHandle, nullptr);
    Entity* built = handle != nullptr ? handle->Get() : nullptr;
    if (built == nullptr || IsTrue(*built, kEscapeKeyNoBuildEscape)) {
        return;
    }
    // Lists of this call's own: an animal told "EntityBuiltOn" may build again at once.
    std::vector<Entity*> found;
    if (m_services.footprint != nullptr) {
        m_services.footprint->CollectPortables(*built, found);
    }
    // A portable item overlaps its own box: it and what hangs from it are not in its way.
    std::vector<const Entity*> kept;
    CollectAttached(*built, kept);
    std::vector<EscapePoint> builtPoints;
    builtPoints.reserve(kBuiltPointsReserve);
    // Backdrop points hold the indices from 0 to their count minus one, so the built entity's
    // points start at the count. With 3 backdrop points they begin at 3.
    ReadEscapePoints(*built, static_cast<int32_t>(m_backdropPoints.size()), builtPoints);
    std::vector<const EscapePoint*> candidates;
    candidates.reserve(builtPoints.size() + m_backdropPoints.size());
    // Built points are listed first, so at equal distance they win over backdrop points. The
    // candidates point into both vectors, which must not grow or be changed until the assignments
    // have been used.
    for (const EscapePoint& point : builtPoints) {
        candidates.push_back(&point);
    }
    for (const EscapePoint& point : m_backdropPoints) {
        candidates.push_back(&point);
    }
    std::vector<Entity*> animals;
    for (Entity* entity : found) {
        if (entity == nullptr || std::find(kept.begin(), kept.end(), entity) != kept.end()) {
            continue;
        }
        // Without a graveyard, anything that is not an animal stays where it is.
        if (IsTrue(*entity, kEscapeKeyAnimalFlag)) {
            animals.push_back(entity);
        } else if (m_services.graveyard != nullptr) {
            m_services.graveyard->PutInGraveyard(entity);
        }
    }
    std::vector<EscapePointAssigner::Assignment> assignments;
    // The results go to a local list: if a notification below sets off another build, that build
    // may reuse the assigner's own lists without touching these.
    m_assigner.Assign(animals, candidates, assignments);
    // Entities are deleted only when the graveyard is flushed, so the animals outlive this.
    for (const EscapePointAssigner::Assignment& assignment : assignments) {
        // An animal left without a point is sent to the identity transform.
        const Matrix44& target =
            assignment.point != nullptr ? assignment.point->transform : Matrix44::Identity();
        if (m_services.teleporter != nullptr) {
            m_services.teleporter->TeleportEntity(assignment.animal, target);
        } else {
            assignment.animal->SetWorldMatrix(target, true);
        }
        if (m_services.messages != nullptr && m_entityBuiltOnId > 0) {
            // Sent after the move, to that animal alone, with the event name of its point, or a
            // default token when it got none.
            StringTokenMessage builtOn(m_entityBuiltOnId, assignment.point != nullptr
                                                              ? assignment.point->eventName
                                                              : StringToken());
            m_services.messages->SendToTarget(static_cast<int32_t>(assignment.animal->GetGUID()),
                                              &builtOn);
        }
    }
}
