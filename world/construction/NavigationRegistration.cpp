/*
 * Turns an entity's "NavRep" data and its model's navigation curves into calls on the navigation
 * shape service. NavigationRegistrar::RegisterEntity first builds a segment list from the curves,
 * then RegisterNavigation sends the navigation spheres, the culling spheres and the segments, in
 * that order. Sphere positions are brought into the world here, while segments go out in model
 * space together with the world matrix. The registrar looks its service up at each call and does
 * nothing while there is none.
 */
#include "world/construction/NavigationRegistration.h"

#include "app/flow/StoryDataReads.h"
#include "core/math/Vector2.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"
#include "world/construction/ModelAsset.h"
#include "world/construction/ModelComponent.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

const StringToken kNavKeyPosition("Position");
const StringToken kNavKeyRadius("Radius");
const StringToken kNavKeyAnimalSize("AnimalSize");
// Compared with a squared length, so it stands for a length of about 0.074. A direction of (0.05,
// 0.05) gives 0.005 and is ignored; (0.06, 0.05) gives 0.0061 and counts.
constexpr float kNavMinDirectionSquared = 0.0055f;
// The physics world's cube (half its edge): a sphere's centre lies in it, and no sphere is
// wider than the cube.
constexpr float kNavWorldHalfSize = 500.0f;
constexpr float kNavMaxRadius = 2.0f * kNavWorldHalfSize;

bool NavFlag(const IKRPropertyContainer& map, const StringToken& key) {
    return story_data::ReadBool(map, key, false);
}

int32_t NavInt(const IKRPropertyContainer& map, const StringToken& key, int32_t fallback) {
    const int32_t* value = map.GetValueOrDefault<int32_t>(key, nullptr);
    return value != nullptr ? *value : fallback;
}

float NavFloat(const IKRPropertyContainer& map, const StringToken& key, float fallback) {
    // The fallback itself is passed as the default, so the result is dereferenced without a test;
    // NavInt passes null and has to test.
    return *map.GetValueOrDefault<float>(key, &fallback);
}

// A list of ids, as "Destinations" and "ClimbSets" hold them.
std::vector<int32_t> NavIds(const IKRPropertyContainer& map, const StringToken& key) {
    std::vector<int32_t> ids;
    if (const KRPropertyVector* list = story_data::VectorAt(map, key)) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            // Elements that are not integers are skipped, so the result can be shorter than the
            // list. A missing list gives no ids.
            if (const int32_t* id = story_data::IntOf(list->HolderAt(i))) {
                ids.push_back(*id);
            }
        }
    }
    return ids;
}

// The limits are inclusive, and a NaN coordinate fails its comparison and so counts as outside.
bool InsideWorld(const Vector3& at) {
    return std::fabs(at.x) <= kNavWorldHalfSize && std::fabs(at.y) <= kNavWorldHalfSize &&
           std::fabs(at.z) <= kNavWorldHalfSize;
}

// Position, radius and the flags every sphere has; false for an entry to skip. A sphere whose
// size is not a number from 0 to the world's width, or whose centre lies outside the world, is
// reported: it would cut or cover the whole world many times over.
bool ReadSphere(const IKRPropertyContainer& entry, const Matrix44& world, bool hasTransform,
                const char* owner, NavSphereRequest& out) {
    const Vector3* position = entry.GetValueOrDefault<Vector3>(kNavKeyPosition, nullptr);
    const float* radius = entry.GetValueOrDefault<float>(kNavKeyRadius, nullptr);
    // An entry that lacks either value is skipped without a report, unlike one whose values are
    // out of range.
    if (position == nullptr || radius == nullptr) {
        return false;
    }
    out.radius = *radius;
    out.position = *position;
    // Only the position goes through the matrix; the radius is used as given. The world check
    // below therefore sees the final place: a sphere at x = 490 on an entity shifted by 20 ends at
    // 510 and is left out.
    if (hasTransform) {
        world.TransformPoint(out.position, *position);
    }
    // Written as a negated range so that a NaN radius is refused too; testing for below 0 or above
    // the maximum would let it through. Radii of exactly 0 and 1000 pass.
    if (!(out.radius >= 0.0f && out.radius <= kNavMaxRadius) || !InsideWorld(out.position)) {
        ReportPropertyError(
            "NavRep of '%s': the sphere at (%g, %g, %g) of radius %g lies outside "
            "the world or is larger than it (radius 0 to %g, centre within %g "
            "of the origin on each axis); it is left out.",
            owner, static_cast<double>(out.position.x), static_cast<double>(out.position.y),
            static_cast<double>(out.position.z), static_cast<double>(out.radius),
            static_cast<double>(kNavMaxRadius), static_cast<double>(kNavWorldHalfSize));
        return false;
    }
    out.anchor = NavFlag(entry, kWorldKeyAnchorSphere);
    out.blocking = NavFlag(entry, kWorldKeyBlockingShape);
    // The terrain type is stored as an integer, and any value but 0 sets the flag.
    out.terrain = NavInt(entry, kWorldKeyTerrainType, 0) != 0;
    out.animalSize = NavInt(entry, kNavKeyAnimalSize, 2);
    out.minAnimalSize = NavInt(entry, kWorldKeyMinAnimalSize, 0);
    return true;
}

// Gathers the map elements once, so that both passes of RegisterNavigation walk the same entries.
// The pointers are borrowed from the property list.
std::vector<const IKRPropertyContainer*> SphereEntries(const KRPropertyVector& list) {
    std::vector<const IKRPropertyContainer*> entries;
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (const IKRPropertyContainer* entry = story_data::MapOf(list.HolderAt(i))) {
            entries.push_back(entry);
        }
    }
    return entries;
}

} // namespace

void NavSegmentList::AddSegment(const Vector3& from, const Vector3& to) {
    NavSegment segment;
    segment.start = from;
    segment.vector = to - from;
    const float length = Vector3Length(segment.vector);
    // Two equal points would divide by zero, so such a segment gets a default vector as its
    // direction. It is still added and keeps its index.
    segment.unit = length > 0.0f ? segment.vector * (1.0f / length) : Vector3();
    m_segments.push_back(segment);
}

void NavSegmentList::Build(const INavigationCurveSet& curves, const Matrix44& world) {
    m_world = &world;
    for (int32_t curve = 0; curve < curves.GetCount(); ++curve) {
        const int32_t count = curves.GetPointCount(curve);
        const Vector3* points = curves.GetPoints(curve);
        if (points == nullptr || count < 2) {
            continue;
        }
        // Index of this curve's first segment. Together with the number added it marks the run
        // that the curve's radius applies to.
        const size_t before = m_segments.size();
        const int32_t kind = curves.GetKind(curve);
        if (kind == INavigationCurveSet::kPolyline) {
            // Neighbouring segments share a point: four points give three segments.
            for (int32_t i = 0; i + 1 < count; ++i) {
                AddSegment(points[i], points[i + 1]);
            }
        } else if (kind == INavigationCurveSet::kLineList) {
            // Each point is used once: four points give two segments, and an odd last point is
            // dropped.
            for (int32_t i = 0; i + 1 < count; i += 2) {
                AddSegment(points[i], points[i + 1]);
            }
        }
        const size_t added = m_segments.size() - before;
        float radius = 0.0f;
        // A curve that added no segment must not set or change any radius.
        if (added == 0 || !curves.GetRadius(curve, radius)) {
            continue;
        }
        // The curve whose segments open the list supplies the default radius, if it has one. As
        // long as later radii equal it, only runs are recorded and m_radii stays empty.
        if (before == 0) {
            m_defaultRadius = radius;
            m_defaultUsers.push_back({before, added});
            continue;
        }
        if (m_radii.empty() && radius == m_defaultRadius) {
            m_defaultUsers.push_back({before, added});
            continue;
        }
        // The first differing radius switches to one entry per segment, with -1 for none. Take two
        // segments of radius 3, one without a radius, then two of radius 5: m_radii starts as -1,
        // -1, -1, the recorded run makes it 3, 3, -1, and the insert below ends it as 3, 3, -1, 5,
        // 5.
        if (m_radii.empty()) {
            // The segments that took the default keep it, where they are: a curve without a
            // radius between two that share one keeps the fallback.
            m_radii.assign(before, -1.0f);
            for (const auto& [first, length] : m_defaultUsers) {
                std::fill_n(m_radii.begin() + static_cast<std::ptrdiff_t>(first), length,
                            m_defaultRadius);
            }
            m_defaultUsers.clear();
        }
        // Pads for curves without a radius that came after the last stored entry, so that the
        // insert lands at index before. The vector is never longer than that here, so nothing is
        // cut off.
        m_radii.resize(before, -1.0f);
        m_radii.insert(m_radii.end(), added, radius);
    }
}

const NavSegment* NavSegmentList::GetSegment(int32_t index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return &m_segments[static_cast<size_t>(index)];
}

float NavSegmentList::GetRadius(int32_t index, float fallback) const {
    // While m_radii is empty, one radius answers for the whole list and the index is not looked
    // at.
    if (m_radii.empty()) {
        return m_defaultRadius >= 0.0f ? m_defaultRadius : fallback;
    }
    // m_radii can be shorter than the segment list, since curves without a radius at the end are
    // not padded; their segments get the fallback here.
    if (index < 0 || static_cast<size_t>(index) >= m_radii.size()) {
        return fallback;
    }
    const float radius = m_radii[static_cast<size_t>(index)];
    return radius >= 0.0f ? radius : fallback;
}

bool RegisterNavigation(INavigationShapeService& service, const EntityHandle& entity,
                        const Matrix44& world, bool hasTransform, const NavSegmentList* segments,
                        uint32_t parentId, IEntityResolver* entities) {
    Entity* owner = entity.Get();
    const IKRPropertyContainer* navRep =
        owner != nullptr ? story_data::MapAt(*owner, kWorldKeyNavRep) : nullptr;
    const KRPropertyVector* spheres =
        navRep != nullptr ? story_data::VectorAt(*navRep, kWorldKeyNavigationSpheres) : nullptr;
    // A list that is present but empty passes this test: the segments still go out and the result
    // is true.
    if (spheres == nullptr) {
        return false;
    }
    EntityHandle parent;
    parent.Assign(parentId, entities);
    // The owner cannot be null here, because the sphere list was found through it.
    const char* name = owner->GetName().CStr();
    const std::vector<const IKRPropertyContainer*> entries = SphereEntries(*spheres);
    // Culling entries wait for the second loop, so the service gets all navigation spheres before
    // the first culling sphere. The flag is tested before ReadSphere, so each entry is read in one
    // loop only and a bad sphere is reported once.
    for (const IKRPropertyContainer* entry : entries) {
        NavSphereRequest sphere;
        if (NavFlag(*entry, kWorldKeyCullingShape) ||
            !ReadSphere(*entry, world, hasTransform, name, sphere)) {
            continue;
        }
        sphere.interactable = NavFlag(*entry, kWorldKeyInteractableSphere);
        sphere.destinations = NavIds(*entry, kWorldKeyDestinations);
        sphere.teleportId = NavInt(*entry, kWorldKeyTeleportID, -1);
        sphere.climbSets = NavIds(*entry, kWorldKeyClimbSets);
        sphere.climbSetId = NavInt(*entry, kWorldKeyClimbSetID, -1);
        sphere.bias = NavFloat(*entry, kWorldKeyPathfindingShapeBias, 0.0f);
        sphere.doNotCut = NavFlag(*entry, kWorldKeyDoNotCut);
        if (const Vector2* direction =
                entry->GetValueOrDefault<Vector2>(kWorldKeyNavShapeDirection, nullptr)) {
            if (direction->x * direction->x + direction->y * direction->y >
                kNavMinDirectionSquared) {
                sphere.hasDirection = true;
                // The two components lie in the ground plane: x stays x, and y becomes z. A
                // direction has no place, so it is only rotated, and it is not normalised here.
                sphere.direction = Vector3(direction->x, 0.0f, direction->y);
                if (hasTransform) {
                    world.RotateVector(sphere.direction, sphere.direction);
                }
            }
        }
        sphere.parent = parent;
        sphere.entity = entity;
        service.AddNavigationSphere(sphere);
    }
    for (const IKRPropertyContainer* entry : entries) {
        NavSphereRequest sphere;
        if (!NavFlag(*entry, kWorldKeyCullingShape) ||
            !ReadSphere(*entry, world, hasTransform, name, sphere)) {
            continue;
        }
        service.AddCullingSphere(parent, entity, sphere.position, sphere.radius, sphere.terrain);
    }
    if (segments != nullptr) {
        for (int32_t i = 0; i < segments->GetCount(); ++i) {
            // The index stays below GetCount, so GetSegment does not return null. Segments without
            // any radius go out with 1.
            service.AddSegment(*segments->GetSegment(i), segments->GetRadius(i, 1.0f), world,
                               hasTransform);
        }
    }
    return true;
}

void NavigationRegistrar::ReleaseRepresentation(const EntityHandle& /*parent*/,
                                                const EntityHandle& entity) {
    if (INavigationShapeService* service = Service()) {
        service->RemoveEntity(entity);
    }
}

void NavigationRegistrar::RegisterEntity(Entity& entity, bool hasTransform, uint32_t parentGuid) {
    INavigationShapeService* service = Service();
    if (service == nullptr) {
        return;
    }
    IEntityResolver* entities = m_entities != nullptr ? *m_entities : nullptr;
    const EntityHandle handle(&entity, entities);
    KRIntrusivePointer<NavSegmentList> segments;
    // Only ModelComponent gives access to the asset; with another kind of model component, or
    // none, the entity is registered without segments.
    auto* model = dynamic_cast<ModelComponent*>(FindModelComponent(entity));
    IEntityModelAsset* asset = model != nullptr ? model->GetAsset() : nullptr;
    if (const INavigationCurveSet* curves =
            asset != nullptr ? asset->GetNavigationCurves() : nullptr) {
        segments = KRIntrusivePointer<NavSegmentList>(new NavSegmentList());
        segments->Build(*curves, entity.GetWorldMatrix());
    }
    // The segment list is released when this function returns, so a service that needs a segment
    // later must copy it during AddSegment.
    RegisterNavigation(*service, handle, entity.GetWorldMatrix(), hasTransform, segments.Get(),
                       parentGuid, entities);
}

void NavigationRegistrar::RegisterTree(const EntityHandle& entity) {
    if (INavigationShapeService* service = Service()) {
        service->RegisterTree(entity);
    }
}
