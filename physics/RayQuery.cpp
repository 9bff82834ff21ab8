/*
 * Casts rays through the physics world and turns raw hits into records with owner, surface and
 * body data. RayQuery does the casting: while its output pointer is set, Cast filters and sorts a
 * list of hits, and otherwise it reports the nearest hit's fraction and normal. RayCastService
 * forwards to a RayQuery of its own, while NavFeelerCaster walks the sorted list from another to
 * find the ground below a point.
 */
#include "physics/RayQuery.h"

#include "core/strings/StringToken.h"
#include "physics/PhysicsWorld.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {

const StringToken kKeyPreviewBuildItem("PreviewBuildItem");

constexpr int32_t kKindMoving = 1;
constexpr int32_t kKindFixed = 2;

// The sign is dropped, so a normal pointing along the ray counts the same as one pointing against
// it.
float Facing(const RayHitRecord& record, const Vector3& direction) {
    return std::fabs(Vector3::Dot(record.normal, direction));
}

// The last resort among records equal in what the order reads, so that every input order
// gives the same result.
auto TieKey(const RayHitRecord& r) {
    return std::make_tuple(r.owner.GetId(), r.surfaceType, r.surfaceSound, r.position.x,
                           r.position.y, r.position.z);
}

} // namespace

Vector3 BodyInfo::GetPosition() const {
    return ToVector3(m_body->GetPosition());
}

float BodyInfo::GetStandingHeight() const {
    const amv::physics::Shape& shape = m_body->GetShape();
    if (shape.GetKind() != amv::physics::ShapeKind::Capsule) {
        return -1.0f;
    }
    const auto& ends = shape.GetPoints();
    // Only the y difference of the shape's own points counts, and the body's rotation is not read.
    // Ends at y 0.3 and 1.5 with radius 0.3 give 1.2 + 0.6 = 1.8.
    return std::fabs(ends[0].y - ends[1].y) + 2.0f * shape.GetRadius();
}

BodyInfo* BodyInfoStore::Add(PhysicsBody* body) {
    return &m_entries.emplace_back(body);
}

void SortRayHitRecords(std::vector<RayHitRecord>& records, const Vector3& direction) {
    std::vector<RayHitRecord> moving;
    std::vector<RayHitRecord> fixed;
    std::vector<RayHitRecord> rest;
    for (RayHitRecord& record : records) {
        auto& group = record.bodyKind == kKindMoving  ? moving
                      : record.bodyKind == kKindFixed ? fixed
                                                      : rest;
        // The records are moved out here, so the input holds only emptied entries until it is
        // cleared and refilled below.
        group.push_back(std::move(record));
    }
    const auto byFraction = [](const RayHitRecord& a, const RayHitRecord& b) {
        return std::make_tuple(a.fraction, TieKey(a)) < std::make_tuple(b.fraction, TieKey(b));
    };
    std::sort(moving.begin(), moving.end(), byFraction);
    std::sort(rest.begin(), rest.end(), byFraction);
    std::sort(fixed.begin(), fixed.end(), [&](const RayHitRecord& a, const RayHitRecord& b) {
        // Facing is negated so that the largest value sorts first: 0.9 and 0.5 become -0.9 and
        // -0.5. The block's first record is therefore not necessarily its nearest.
        return std::make_tuple(-Facing(a, direction), a.fraction, TieKey(a)) <
               std::make_tuple(-Facing(b, direction), b.fraction, TieKey(b));
    });
    records.clear();
    records.insert(records.end(), moving.begin(), moving.end());
    // The nearest fraction needs a scan of its own because the block is not sorted by fraction.
    // With no fixed hits it stays infinite, and the loop below takes the other records with finite
    // fractions.
    float blockAt = INFINITY;
    for (const RayHitRecord& record : fixed) {
        blockAt = std::min(blockAt, record.fraction);
    }
    auto restAt = rest.begin();
    // With other hits at 0.2 and 0.6 and fixed hits at 0.4 and 0.5, blockAt is 0.4: the order is
    // 0.2, both fixed hits, then 0.6. A hit at exactly 0.4 goes after the block.
    while (restAt != rest.end() && restAt->fraction < blockAt) {
        records.push_back(*restAt++);
    }
    records.insert(records.end(), fixed.begin(), fixed.end());
    records.insert(records.end(), restAt, rest.end());
}

RayQuery::RayQuery(amv::physics::World* world, IEntityResolver* registry, BodyInfoStore* store)
    : m_world(world), m_registry(registry), m_store(store) {}

bool RayQuery::MakeRecord(const amv::physics::RayHit& hit, const Vector3& from, const Vector3& to,
                          RayHitRecord& out) {
    const PhysicsBody* body = hit.body;
    if (body == nullptr) {
        return false;
    }
    // The fixed mark is tested first, so a body carrying both marks counts as fixed.
    const int32_t kind = body->HasProperty(BodyKey::kFixedMark)    ? kKindFixed
                         : body->HasProperty(BodyKey::kMovingMark) ? kKindMoving
                                                                   : 0;
    const int32_t surfaceType = body->GetPropertyInt(BodyKey::kSurfaceType);
    EntityHandle owner = GetBodyOwnerHandle(body, m_registry);
    // Either a resolved owner or a nonzero surface type is enough to keep a hit. Ownerless ground
    // with surface type 3 makes a record; with type 0 it is dropped and out is left untouched.
    if (owner.Get() == nullptr && surfaceType == 0) {
        return false;
    }
    out.owner = owner;
    out.fraction = hit.fraction;
    // The fraction runs from 0 at the start to 1 at the end: from y 10 to y 0, a fraction of 0.25
    // gives y 7.5.
    out.position = from + (to - from) * hit.fraction;
    out.normal = ToVector3(hit.normal);
    out.surfaceType = surfaceType;
    out.surfaceSound = body->GetPropertyInt(BodyKey::kSoundSurface);
    out.bodyKind = kind;
    out.bodyInfo = m_store != nullptr ? m_store->Add(hit.body) : nullptr;
    out.body = body;
    return true;
}

bool RayQuery::Cast(uint32_t filterInfo, const Vector3& from, const Vector3& to, float& fraction,
                    Vector3& normal) {
    if (m_world == nullptr) {
        return false;
    }
    const amv::physics::RayInput ray{ToVec3(from), ToVec3(to), filterInfo};
    // In list mode fraction and normal are not written; the results go to the list alone.
    if (m_output != nullptr) {
        std::vector<amv::physics::RayHit> hits;
        hits.reserve(8);
        if (!m_world->CastRayAll(ray, hits)) {
            return false;
        }
        const size_t before = m_output->size();
        for (const amv::physics::RayHit& hit : hits) {
            RayHitRecord record;
            if (MakeRecord(hit, from, to, record)) {
                m_output->push_back(std::move(record));
            }
        }
        // Sorts the whole list, including records the caller already had in it, by the direction
        // of this ray.
        SortRayHitRecords(*m_output, to - from);
        // Hits that MakeRecord dropped still count, so true can come back with no record added.
        return m_output->size() > before || !hits.empty();
    }
    amv::physics::RayHit hit;
    if (!m_world->CastRay(ray, hit)) {
        return false;
    }
    fraction = hit.fraction;
    normal = ToVector3(hit.normal);
    return true;
}

bool RayQuery::Cast(int32_t collisionLayer, const Vector3& from, const Vector3& to,
                    float& hitFraction) {
    Vector3 normal;
    return Cast(static_cast<uint32_t>(collisionLayer), from, to, hitFraction, normal);
}

bool RayQuery::CastAll(int32_t layer, const Vector3& from, const Vector3& to,
                       std::vector<RayHitRecord>& out) {
    // Switches Cast to list mode for this one call. The pointer must be cleared before returning,
    // or a later CastClosest would append to the caller's vector instead of filling its fraction
    // and normal. The vector is not emptied first.
    m_output = &out;
    float fraction = 0.0f;
    Vector3 normal;
    const bool hit = Cast(static_cast<uint32_t>(layer), from, to, fraction, normal);
    m_output = nullptr;
    return hit;
}

bool RayQuery::CastClosestRecord(int32_t layer, const Vector3& from, const Vector3& to,
                                 RayHitRecord& out) {
    if (m_world == nullptr) {
        return false;
    }
    amv::physics::RayHit hit;
    if (!m_world->CastRay({ToVec3(from), ToVec3(to), static_cast<uint32_t>(layer)}, hit)) {
        return false;
    }
    // Only the nearest hit is considered: if it makes no record the result is false, even when a
    // hit farther along would have made one.
    return MakeRecord(hit, from, to, out);
}

bool RayQuery::CastClosest(int32_t layer, const Vector3& from, const Vector3& to, float& fraction,
                           Vector3& normal) {
    return Cast(static_cast<uint32_t>(layer), from, to, fraction, normal);
}

RayCastService::RayCastService(PhysicsWorld* world, IEntityResolver* registry, BodyInfoStore* store)
    : m_query(world != nullptr ? world->GetHavokWorld() : nullptr, registry, store) {}

bool RayCastService::CastClosestRecord(int32_t layer, const Vector3& from, const Vector3& to,
                                       RayHitRecord& out) {
    return m_query.CastClosestRecord(layer, from, to, out);
}

bool RayCastService::CastAll(int32_t layer, const Vector3& from, const Vector3& to,
                             std::vector<RayHitRecord>& out) {
    return m_query.CastAll(layer, from, to, out);
}

bool RayCastService::CastClosest(int32_t layer, const Vector3& from, const Vector3& to,
                                 float& fraction, Vector3& normal) {
    return m_query.CastClosest(layer, from, to, fraction, normal);
}

void NavFeelerCaster::Rebuild(amv::physics::World* world, IEntityResolver* registry) {
    // No store is given, so the feelers' records carry a null bodyInfo.
    m_query = std::make_unique<RayQuery>(world, registry, nullptr);
}

bool NavFeelerCaster::CastFeeler(const Vector3& probe, Vector3& ground, int32_t& surfaceType) {
    if (m_query == nullptr) {
        return false;
    }
    std::vector<RayHitRecord> records;
    // The ray goes straight down: a probe at y 5 reaches y -5.
    const Vector3 below{probe.x, probe.y - kFeelerDepth, probe.z};
    if (!m_query->CastAll(kLayerNavFeeler, probe, below, records)) {
        return false;
    }
    // Takes the first acceptable record in sorted order, so a moving body's hit is preferred to a
    // fixed one even when it lies farther down.
    for (const RayHitRecord& record : records) {
        Entity* owner = record.owner.Get();
        // A record without a resolvable owner cannot be a preview and is accepted as ground, as is
        // an owner that lacks the property.
        const bool* preview = owner != nullptr
                                  ? KRPropertyMap::FindValue<bool>(*owner, kKeyPreviewBuildItem)
                                  : nullptr;
        if (preview != nullptr && *preview) {
            continue;
        }
        ground = Vector3{probe.x, record.position.y, probe.z};
        surfaceType = record.surfaceType;
        return true;
    }
    return false;
}
