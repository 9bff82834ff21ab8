/*
 * Holds what a behaviour graph asks of one character and answers its queries for nearby bodies and
 * characters. The world-from-model transform and the pose are raw pointers, each paired with an
 * ownership flag: a getter makes an owned buffer on first use, and a setter can swap in a borrowed
 * one. GiveRagdoll stamps the bodies with this character's address before passing the ragdoll to
 * the controller, and GetRigidBodiesNearPoint later reads that stamp to tell own, foreign and
 * ownerless bodies apart.
 */
#include "animation/character/SimpleCharacter.h"

#include "animation/character/KRRagdollController.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"

#include <cmath>

// Members are built in declaration order, so the controller receives `this` before the set-up and
// buffer members exist; its constructor must not call back into them.
SimpleCharacter::SimpleCharacter()
    : m_ragdollController(new KRRagdollController(this, true, true)) {}

SimpleCharacter::~SimpleCharacter() {
    // The controller goes first because it keeps an uncounted pointer to this character; the
    // setters below then free whatever buffers are still owned.
    m_ragdollController.Reset();
    SetSetup(nullptr);
    SetPose(nullptr, false);
    SetWorldFromModel(nullptr, false);
}

void SimpleCharacter::SetSetup(amv::behavior::CharacterSetup* setup) {
    m_setup = amv::physics::PhysRef<amv::behavior::CharacterSetup>(setup);
}

amv::anim::QsTransform& SimpleCharacter::GetWorldFromModel() {
    if (!m_worldFromModel) {
        m_worldFromModel = new amv::anim::QsTransform();
        m_ownsWorldFromModel = true;
    }
    return *m_worldFromModel;
}

void SimpleCharacter::SetWorldFromModel(amv::anim::QsTransform* buffer, bool owned) {
    // Passing the current buffer again frees nothing and only changes who owns it.
    if (m_ownsWorldFromModel && buffer != m_worldFromModel) {
        delete m_worldFromModel;
    }
    m_worldFromModel = buffer;
    m_ownsWorldFromModel = owned;
}

std::vector<amv::anim::QsTransform>& SimpleCharacter::GetPose() {
    if (!m_pose) {
        // The size is fixed here from the set-up of the moment: without a skeleton the pose is
        // empty, and a later SetSetup does not resize it.
        const amv::anim::Skeleton* skeleton = m_setup ? m_setup->animationSkeleton : nullptr;
        m_pose = new std::vector<amv::anim::QsTransform>(skeleton ? skeleton->bones.size() : 0);
        m_ownsPose = true;
    }
    return *m_pose;
}

void SimpleCharacter::SetPose(std::vector<amv::anim::QsTransform>* buffer, bool owned) {
    if (m_ownsPose && buffer != m_pose) {
        delete m_pose;
    }
    m_pose = buffer;
    m_ownsPose = owned;
}

amv::behavior::EventQueue& SimpleCharacter::GetEventQueue() {
    if (!m_eventQueue) {
        m_eventQueue = std::make_unique<amv::behavior::EventQueue>();
    }
    return *m_eventQueue;
}

amv::behavior::IRagdollInterface* SimpleCharacter::GetRagdollInterface() {
    // The graph sees no ragdoll interface until a ragdoll has been given, although the controller
    // exists from construction.
    return m_ragdollController->GetRagdoll() ? m_ragdollController.Get() : nullptr;
}

void SimpleCharacter::GiveRagdoll(amv::anim::Ragdoll* ragdoll) {
    // The copy's bodies are this character's: the body queries tell own bodies by this mark.
    for (size_t i = 0; ragdoll && i < ragdoll->BodyCount(); ++i) {
        ragdoll->GetBody(i)->SetProperty(kBodyCharacterProperty,
                                         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)));
    }
    m_ragdollController->SetRagdoll(ragdoll);
}

void SimpleCharacter::GetRigidBodiesNearPoint(const amv::anim::Vec3& point, float radius,
                                              amv::physics::World& world,
                                              std::vector<amv::physics::Body*>& out,
                                              bool excludeOwn, bool requireCharacter) {
    amv::physics::BodyDesc probe;
    probe.shape = amv::physics::Shape::MakeSphere(0.001f);
    probe.motion = amv::physics::MotionType::Keyframed;
    probe.transform.position = {point.x, point.y, point.z};
    amv::physics::PhysRef<amv::physics::Body> sphere = amv::physics::Body::Create(probe);
    // A NaN or infinite radius, or one below 0.001, finds nothing.
    if (!sphere || !std::isfinite(radius) || radius - 0.001f < 0.0f) {
        return;
    }
    std::vector<amv::physics::ClosestPoint> hits;
    // The distance counts from the sphere's surface: radius 1.0 searches 0.999 beyond a 0.001
    // sphere.
    world.GetClosestPoints(*sphere, radius - 0.001f, hits);
    const auto self = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
    for (const amv::physics::ClosestPoint& hit : hits) {
        amv::physics::Body* body = hit.other;
        if (!body || !body->GetWorld()) {
            continue;
        }
        uint64_t owner = 0;
        if (excludeOwn || requireCharacter) {
            owner = body->GetProperty(kBodyCharacterProperty);
        }
        // With both flags set, only bodies of other characters pass. Results are appended to what
        // `out` already holds.
        if ((!excludeOwn || owner != self) && (!requireCharacter || owner != 0)) {
            out.push_back(body);
        }
    }
}

void SimpleCharacter::GetNearbyCharacters(float radius,
                                          std::vector<amv::behavior::ICharacter*>& out) {
    const amv::anim::Vec3 here = GetWorldFromModel().translation;
    for (SimpleCharacter* other : m_others) {
        if (!other) {
            continue;
        }
        const amv::anim::Vec3 there = other->GetWorldFromModel().translation;
        const float dx = there.x - here.x;
        const float dy = there.y - here.y;
        const float dz = there.z - here.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) <= radius) {
            out.push_back(other);
        }
    }
}
