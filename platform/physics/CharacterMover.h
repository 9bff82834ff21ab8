#pragma once

#include "platform/physics/Body.h"
#include "platform/physics/PhysRef.h"
#include "platform/physics/PhysicsTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace amv::physics {

class CharacterMover;
class World;

// How a mover is set up; readable and writable after creation.
struct CharacterMoverDesc {
    Vec3 position;
    Vec3 velocity;
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    // The gap the mover keeps from what it touches.
    float keepDistance = 0.05f;
    // Contacts within this distance stay in the manifold.
    float keepContactTolerance = 0.1f;
    // How readily a contact's normal counts as new.
    float contactAngleSensitivity = 10.0f;
    Vec3 up{0.0f, 1.0f, 0.0f};
    // The most force the mover pushes with, and its weight on what it stands on.
    float characterStrength = 1e10f;
    float characterMass = 0.0f;
    // Radians; steeper surfaces are walls to climb against and slopes to slide down.
    float maxSlope = 1.5707964f;
    // Extra planes the solver may add (the walls steep slopes make).
    int32_t userPlanes = 4;
    float maxCharacterSpeedForSolver = 10.0f;
    float penetrationRecoverySpeed = 1.0f;
    int32_t maxCastIterations = 10;
    // The support check finds its contacts again; integration then leaves touched bodies be.
    bool refreshManifoldInCheckSupport = false;
};

enum class SupportState : int32_t { Unsupported = 0, Sliding = 1, Supported = 2 };

// One point of the mover's manifold or of a collector: on the other body, the normal pointing
// from it to the mover.
struct MoverContact {
    Body* body = nullptr;
    Vec3 position;
    Vec3 normal;
    float distance = 0.0f;
};

// A dynamic body the mover is about to push; the listener may change the impulse.
struct MoverObjectInteraction {
    Body* body = nullptr;
    Vec3 position;
    Vec3 normal;
    Vec3 impulse;
};

class ICharacterMoverListener {
public:
    virtual ~ICharacterMoverListener() = default;
    virtual void OnContactPointAdded(CharacterMover& mover, const MoverContact& contact) {
        (void)mover;
        (void)contact;
    }
    virtual void OnContactPointRemoved(CharacterMover& mover, const MoverContact& contact) {
        (void)mover;
        (void)contact;
    }
    virtual void OnCharacterInteraction(CharacterMover& mover, CharacterMover& other,
                                        const MoverContact& contact) {
        (void)mover;
        (void)other;
        (void)contact;
    }
    virtual void OnObjectInteraction(CharacterMover& mover, MoverObjectInteraction& interaction) {
        (void)mover;
        (void)interaction;
    }
};

// Gathers the points a mover meets. Bodies carrying the set-aside property take no part in
// the move; they and their points go to a side list of their own.
class MoverPointCollector {
public:
    explicit MoverPointCollector(int32_t setAsideKey = -1) : m_setAsideKey(setAsideKey) {}

    void Reset();
    // True when the point takes part (it went to the hits).
    bool Add(const MoverContact& contact);

    const std::vector<MoverContact>& GetHits() const { return m_hits; }
    const std::vector<MoverContact>& GetSetAside() const { return m_setAside; }
    int32_t GetSetAsideKey() const { return m_setAsideKey; }

private:
    int32_t m_setAsideKey;
    std::vector<MoverContact> m_hits;
    std::vector<MoverContact> m_setAside;
};

struct SupportInfo {
    SupportState state = SupportState::Unsupported;
    // The supporting surface's normal; the up direction when unsupported.
    Vec3 normal;
    // What is left of the direction once the surfaces have had their say.
    Vec3 velocity;
};

// A character that moves by sweeps of its shape phantom against the world: a plane solver
// over the surfaces it touches, casts along what is left, dynamic bodies pushed aside by its
// strength and mass. It never falls by itself: gravity only weighs on what it stands on.
class CharacterMover {
public:
    // Null, with a report, without a phantom (or one that is no phantom, or has no shape), or
    // for a non-finite or negative setting.
    static std::unique_ptr<CharacterMover> Create(PhysRef<Body> phantom,
                                                  const CharacterMoverDesc& desc);
    ~CharacterMover();
    CharacterMover(const CharacterMover&) = delete;
    CharacterMover& operator=(const CharacterMover&) = delete;

    const CharacterMoverDesc& GetDesc() const { return m_desc; }
    // False, with a report, as Create refuses; the mover keeps its settings then.
    bool SetDesc(const CharacterMoverDesc& desc);

    Body& GetPhantom() const { return *m_phantom; }
    Vec3 GetPosition() const;
    // Moves (and turns) the phantom; its contacts are found again at the next query unless it
    // stayed where it was. False, with a report, for a non-finite place.
    bool SetPosition(const Vec3& position);
    bool SetTransform(const Transform& transform);
    Vec3 GetLinearVelocity() const { return m_desc.velocity; }
    // False, with a report, for a non-finite velocity.
    bool SetLinearVelocity(const Vec3& velocity);

    // Where the surfaces let the mover go in the direction (a length per second).
    SupportState CheckSupport(const Vec3& direction, SupportInfo& out);
    // One move of dt at the current velocity. The cast collector sees what the sweeps meet,
    // the start-point one the contacts at the start.
    void Integrate(float dt, const Vec3& gravity, MoverPointCollector& cast,
                   MoverPointCollector& startPoints);
    void Integrate(float dt, const Vec3& gravity);

    const std::vector<MoverContact>& GetManifold() const { return m_manifold; }

    // Not owned; a listener is told once however often it is added.
    void AddListener(ICharacterMoverListener* listener);
    void RemoveListener(ICharacterMoverListener* listener);

    // The mover driving the phantom, or null.
    static CharacterMover* FromPhantom(const Body* phantom);

    // A body that goes with the character (its own query phantoms): the mover never meets it,
    // so it is in no manifold, sweep or collector of this mover. Held until forgotten.
    void IgnoreBody(PhysRef<Body> body);
    void ForgetIgnoredBody(const Body* body);
    bool IsIgnored(const Body* body) const;

private:
    struct Plane {
        Vec3 normal;
        // The least speed along the normal the plane allows.
        float minSpeed = 0.0f;
        Body* body = nullptr;
        Vec3 position;
    };

    CharacterMover(PhysRef<Body> phantom, const CharacterMoverDesc& desc);
    World* GetWorld() const { return m_phantom->GetWorld(); }
    // The contacts at the phantom's place now, through the collector; listeners hear of the
    // points that came and went.
    void RefreshManifold(MoverPointCollector& collector);
    void AddPlanes(const MoverContact& contact, float dt, bool forSupport,
                   std::vector<Plane>& planes, int32_t& extraPlanes) const;
    static Vec3 Solve(const Vec3& velocity, const std::vector<Plane>& planes);
    void Interact(const std::vector<Plane>& planes, const Vec3& wanted, float dt,
                  const Vec3& gravity);
    bool IsWalkable(const Vec3& normal) const;

    PhysRef<Body> m_phantom;
    CharacterMoverDesc m_desc;
    std::vector<MoverContact> m_manifold;
    std::vector<ICharacterMoverListener*> m_listeners;
    std::vector<PhysRef<Body>> m_ignored;
    // The manifold no longer fits the phantom's place (it was moved, or never looked at).
    bool m_stale = true;
    // The last start-point collector's, for the support check's own look.
    int32_t m_setAsideKey = -1;
};

} // namespace amv::physics
