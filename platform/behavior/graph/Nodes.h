#pragma once

#include "platform/behavior/graph/GraphObject.h"
#include "platform/behavior/graph/GraphTypes.h"
#include "platform/physics/PhysRef.h"

#include <memory>
#include <string>
#include <vector>

namespace amv::anim {
class Clip;
}

namespace amv::physics {
class World;
}

namespace amv::behavior {

class BehaviorGraph;
class FrameScratch;
class ICharacter;

// What a graph's nodes get while they run.
struct Context {
    ICharacter* character = nullptr;
    physics::World* world = nullptr;
    const void* projectData = nullptr;
    void* extra = nullptr;
    float stepSize = 1.0f / 30.0f;
    // The graph whose nodes run (variables, event names); set by the graph.
    BehaviorGraph* graph = nullptr;

    // Raised events go to the character's queue, in the root graph's ids; an event id below 0
    // (a node's "no event") adds nothing.
    void Raise(const Event& event) const;
};

class Node : public GraphObject {
public:
    virtual void Activate(Context& context) { (void)context; }
    virtual void Deactivate(Context& context) { (void)context; }
    virtual void Update(Context& context, float dt) {
        (void)context;
        (void)dt;
    }
    virtual void HandleEvent(Context& context, const Event& event) {
        (void)context;
        (void)event;
    }
    // The nodes right below this one, not those of nested graphs.
    virtual void Children(std::vector<Node*>& out) const { (void)out; }
    // After a clone's members were copied: copies what the member table does not hold.
    virtual void AfterClone(const Node& original) { (void)original; }
    // When the graph holding the node is activated, before any node is: work a node does once
    // for its graph and character (sampling its children, for one).
    virtual void Precompute(Context& context) { (void)context; }
};

class Generator : public Node {
public:
    virtual void Generate(Context& context, GeneratorOutput& out) = 0;
    // The generator's cycle: its period in seconds and how far into it it is; false for one
    // without a cycle.
    virtual bool GetCycle(float& period, float& localTime) const {
        (void)period;
        (void)localTime;
        return false;
    }
    // After activation: moves the cycle on to a fraction (0 to 1) of its period.
    virtual void StartAtFraction(float fraction) { (void)fraction; }
    // A transition from the generator's state to that same state: the generator starts again
    // while it stays active, over `echoDuration` seconds.
    virtual void StartEcho(float echoDuration) { (void)echoDuration; }
};

class Modifier : public Node {
public:
    bool enable = true;
    virtual void Modify(Context& context, GeneratorOutput& out) {
        (void)context;
        (void)out;
    }
};

// A timed event of a clip. `relativeToEndOfClip` counts the time back from the clip's end.
class ClipTrigger final : public GraphObject {
public:
    float localTime = 0.0f;
    int32_t event = -1;
    bool relativeToEndOfClip = false;
    bool acyclic = false;
    bool isAnnotation = false;
};

// Plays one animation: once (mode 0) or looping (mode 1), at a speed, raising its triggers as
// its time passes them.
class ClipGenerator final : public Generator {
public:
    std::string animationName;
    float playbackSpeed = 1.0f;
    int32_t mode = 1;
    bool extractMotion = true;
    std::vector<ClipTrigger*> triggers;

    void Bind(std::shared_ptr<const anim::Clip> clip) { m_clip = std::move(clip); }
    const std::shared_ptr<const anim::Clip>& GetClip() const { return m_clip; }
    float GetLocalTime() const { return m_time; }
    // The clip's time in its own seconds, within the clip; no triggers, no motion.
    void SetLocalTime(float time);
    bool GetCycle(float& period, float& localTime) const override;
    void StartAtFraction(float fraction) override;

    void Activate(Context& context) override;
    void Update(Context& context, float dt) override;
    void Generate(Context& context, GeneratorOutput& out) override;
    void AfterClone(const Node& original) override;

private:
    void RaiseBetween(Context& context, float from, float to, bool includeFrom) const;

    std::shared_ptr<const anim::Clip> m_clip;
    float m_time = 0.0f;
    bool m_fresh = true;
    anim::QsTransform m_motion;
};

// Runs another graph in its place; the graph is loaded by whoever loads this one.
class ReferenceGenerator final : public Generator {
public:
    std::string behaviorName;

    BehaviorGraph* GetBehavior() const { return m_behavior.Get(); }
    void SetBehavior(BehaviorGraph* graph);
    bool GetCycle(float& period, float& localTime) const override;
    void StartAtFraction(float fraction) override;

    void Activate(Context& context) override;
    void Deactivate(Context& context) override;
    void Update(Context& context, float dt) override;
    void HandleEvent(Context& context, const Event& event) override;
    void Generate(Context& context, GeneratorOutput& out) override;

private:
    physics::PhysRef<BehaviorGraph> m_behavior;
};

class BlenderChild final : public GraphObject {
public:
    Generator* generator = nullptr;
    float weight = 0.0f; // where on the blend parameter this child plays alone
};

// Blends the two children around its parameter; below the first or beyond the last child,
// that child alone. A synchronised blender keeps one phase for all its children: each cyclic
// child's time is that phase of its own period, and the blend's period is the weighted mean
// of its two active children's. A parametric one is meant to be steered by its parameter
// between `minCyclicBlendParameter` and `maxCyclicBlendParameter` (the nodes that sample it
// read them).
class Blender final : public Generator {
public:
    enum FlagBits : uint16_t { FLAG_SYNC = 1, FLAG_PARAMETRIC_BLEND = 2 };

    float blendParameter = 0.0f;
    std::vector<BlenderChild*> children;
    uint16_t flags = 0;
    float minCyclicBlendParameter = 0.0f;
    float maxCyclicBlendParameter = 1.0f;

    bool IsSynchronised() const { return (flags & FLAG_SYNC) != 0; }
    float GetPhase() const { return m_phase; }

    void Activate(Context& context) override;
    void Deactivate(Context& context) override;
    void Update(Context& context, float dt) override;
    void HandleEvent(Context& context, const Event& event) override;
    void Generate(Context& context, GeneratorOutput& out) override;
    void Children(std::vector<Node*>& out) const override;
    bool GetCycle(float& period, float& localTime) const override;
    void StartAtFraction(float fraction) override;

private:
    // The children around the parameter and the weight toward `above`; either may be null
    // (then the other plays alone, weight 0 or 1).
    void ActivePair(const BlenderChild*& below, const BlenderChild*& above, float& weight) const;
    // The synchronised period; false when no active child has a cycle.
    bool SyncPeriod(float& period) const;

    float m_phase = 0.0f;
    // Kept between frames so that their buffers are made once.
    GeneratorOutput m_first;
    GeneratorOutput m_second;
};

// A generator whose output one modifier changes.
class ModifierGenerator final : public Generator {
public:
    Modifier* modifier = nullptr;
    Generator* generator = nullptr;

    void Activate(Context& context) override;
    void Deactivate(Context& context) override;
    void Update(Context& context, float dt) override;
    void HandleEvent(Context& context, const Event& event) override;
    void Generate(Context& context, GeneratorOutput& out) override;
    void Children(std::vector<Node*>& out) const override;
    bool GetCycle(float& period, float& localTime) const override;
    void StartAtFraction(float fraction) override;
    void StartEcho(float echoDuration) override;
};

// What a transition may carry to shape its blend. An effect that runs decides how the two
// generators blend and when the transition ends; one that does not leaves the transition to
// blend over its duration as one without. The state machine keeps the two modes without
// reading them.
class TransitionEffect : public GraphObject {
public:
    int8_t selfTransitionMode = 0;
    int8_t eventMode = 0;

    virtual bool Runs() const { return false; }
    // The to-generator is active already; `from` and `to` may be one generator.
    virtual void Activate(Context& context, Generator* from, Generator* to) {
        (void)context;
        (void)from;
        (void)to;
    }
    virtual void Update(Context& context, float dt) {
        (void)context;
        (void)dt;
    }
    virtual void Deactivate(Context& context) { (void)context; }
    // The two generators' outputs of this frame into `out` (sized like them).
    virtual void Generate(Context& context, const GeneratorOutput& from, const GeneratorOutput& to,
                          GeneratorOutput& out) {
        (void)context;
        (void)from;
        out = to;
    }
    virtual bool IsDone() const { return true; }
    // A copy of this effect's settings to run one more transition while this one runs another
    // (graphs share effects between the transitions of several machines); null when the effect
    // keeps no state of a transition of its own, and is then shared.
    virtual std::unique_ptr<TransitionEffect> CloneForUse() const { return nullptr; }

private:
    friend class StateMachine;
    int32_t m_users = 0; // machines running a transition with it
};

class Transition final : public GraphObject {
public:
    int32_t event = -1;
    int32_t toStateId = 0;
    float duration = 0.2f;
    // Optional; a transition with one blends over its duration as one without.
    TransitionEffect* effect = nullptr;
};

class State final : public GraphObject {
public:
    int32_t stateId = 0;
    Generator* generator = nullptr;
    std::vector<Transition*> transitions;
};

// Named states, each with its generator; an event that one of the current state's transitions
// names moves to that transition's state, blending over its duration. A transition to the
// current state echoes its generator (StartEcho with the transition's duration).
class StateMachine final : public Generator {
public:
    int32_t startStateId = 0;
    std::vector<State*> states;

    const State* GetCurrentState() const;
    bool IsInTransition() const { return m_to >= 0; }
    // The effect running the transition in progress, or null.
    TransitionEffect* GetActiveEffect() const { return m_effect; }
    // How far the transition in progress has got, 0 to 1; 0 without one.
    float GetTransitionProgress() const;

    bool Validate(std::string& error) const override;
    void Activate(Context& context) override;
    void Deactivate(Context& context) override;
    void Update(Context& context, float dt) override;
    void HandleEvent(Context& context, const Event& event) override;
    void Generate(Context& context, GeneratorOutput& out) override;
    void Children(std::vector<Node*>& out) const override;
    bool GetCycle(float& period, float& localTime) const override;
    void StartAtFraction(float fraction) override;

private:
    int32_t IndexOf(int32_t stateId) const;
    void Finish(Context& context);
    // Runs a transition's effect: the effect itself, or a copy of it when another machine
    // runs it already.
    void StartEffect(Context& context, TransitionEffect& effect, Generator* from, Generator* to);
    void EndEffect(Context& context);

    int32_t m_current = -1;
    int32_t m_to = -1;
    float m_elapsed = 0.0f;
    float m_duration = 0.0f;
    TransitionEffect* m_effect = nullptr;
    TransitionEffect* m_sharedEffect = nullptr; // the effect m_effect runs for, when counted
    std::unique_ptr<TransitionEffect> m_ownEffect;
    bool m_effectEnding = false; // done: generates its end once more, then the machine moves on
    GeneratorOutput m_source;    // kept between frames, as the blender's
    GeneratorOutput m_target;
};

// Registers the runtime's own classes: the bases Node, Generator and Modifier, and the
// generators and records above.
void RegisterRuntimeClasses(ClassRegistry& registry);

} // namespace amv::behavior
