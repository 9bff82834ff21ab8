#pragma once

#include "app/flow/SettingWorld.h"
#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Entity;
class IEntityGraveyard;
class IEntityTeleporter;
class IKRPropertyContainer;
class ISettingEntityAccess;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;

// A place an animal may be sent when a building goes up on it.
struct EscapePoint {
    int32_t index = 0;
    Matrix44 transform;
    StringToken eventName;
};

// Appends the escape points of an entity's "EscapePointsList", indexed on from firstIndex.
void ReadEscapePoints(const IKRPropertyContainer& entity, int32_t firstIndex,
                      std::vector<EscapePoint>& out);

// The portable entities ("PortableForNewConstruction") whose box meets a built entity's in x
// and z, edges included. The physics side measures the boxes.
class IBuildFootprintScan {
public:
    virtual ~IBuildFootprintScan() = default;
    virtual void CollectPortables(Entity& built, std::vector<Entity*>& out) = 0;
};

// Sends animals to their nearest free escape points, nearest pairs first: each animal keeps
// its five nearest candidates; the animal whose nearest candidate is closest takes it, and
// that point is struck from the others' lists.
class EscapePointAssigner {
public:
    static constexpr size_t kCandidatesPerAnimal = 5;

    struct Assignment {
        Entity* animal = nullptr;
        // Null when the animal's candidates ran out.
        const EscapePoint* point = nullptr;
    };

    // The assignments in the order they are made; the points stay the caller's.
    void Assign(const std::vector<Entity*>& animals, const std::vector<const EscapePoint*>& points,
                std::vector<Assignment>& out);

private:
    struct Candidate {
        float distance;
        const EscapePoint* point;
    };
    struct AnimalCandidates {
        Entity* animal;
        std::vector<Candidate> nearest;
    };
    static float NearestOf(const AnimalCandidates& list);

    // Kept between calls so that a building does not allocate them again.
    std::vector<AnimalCandidates> m_lists;
};

// Clears a new building's footprint ("EntityBuilt"): portable things under it go to the
// graveyard, animals under it are teleported to escape points (the building's own, then the
// backdrop's) and each is told "EntityBuiltOn" with the point's event name. "TeleportAgent"
// sends an entity to the backdrop's first escape point.
class BuildEscapeService final : public ISettingMember, public KRUListener {
public:
    struct Services {
        KRMessageManager* messages = nullptr;
        ISettingEntityAccess* entities = nullptr;
        IEntityGraveyard* graveyard = nullptr;
        IEntityTeleporter* teleporter = nullptr;
        IBuildFootprintScan* footprint = nullptr;
    };

    // None owned. The backdrop's escape points are read now, from the entity "backdrop".
    explicit BuildEscapeService(const Services& services);
    ~BuildEscapeService() override;

    void OnMessage(KRMessage* message) override;
    void OnEntityBuilt(const KRPropertyMap& payload);
    void OnTeleportAgent(uint32_t guid);

    const std::vector<EscapePoint>& GetBackdropPoints() const { return m_backdropPoints; }

private:
    // The built entity and whatever hangs from it stay where they are.
    void CollectAttached(Entity& entity, std::vector<const Entity*>& out) const;

    Services m_services;
    int32_t m_entityBuiltId = 0;
    int32_t m_entityBuiltOnId = 0;
    EscapePointAssigner m_assigner;
    std::vector<EscapePoint> m_backdropPoints;
};
