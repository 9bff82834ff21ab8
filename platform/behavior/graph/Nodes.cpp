/*
 * Runs the nodes of a behavior graph: clips, blends, modifiers, nested graphs and state machines
 * that together produce a character's pose. Calls travel down the tree: Update advances time and
 * raises clip triggers, then Generate writes the result into a GeneratorOutput, which parents
 * blend or modify on the way back up. Raised events go to the character's queue, while handled
 * events come in through HandleEvent, where a state machine may start a transition. GetCycle and
 * StartAtFraction run beside this path and let a synchronised blender hold its children to one
 * phase. A node is expected to be activated before it is updated, and the state machine keeps its
 * current state, target and effect across those calls. The end of the code registers the classes
 * with their members and defaults.
 */
#include "platform/behavior/graph/Nodes.h"

#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/Character.h"
#include "platform/behavior/graph/RagdollDriver.h"

#include <algorithm>
#include <cmath>

namespace amv::behavior {

void Context::Raise(const Event& event) const {
    if (!character || event.id < 0) {
        return;
    }
    Event raised = event;
    // A nested graph's own ids leave it in the linking graph's.
    if (const EventIdMap* map = graph ? graph->GetEventIdMap() : nullptr) {
        // Only the id changes between graphs; the payload pointer is handed on as it came. An id
        // the map does not know comes back as -1 and the event is dropped, since the outer graph
        // has no name for it.
        raised.id = map->Translate(event.id);
        if (raised.id < 0) {
            return;
        }
    }
    character->GetEventQueue().Push(raised);
}

// Clip generator.

void ClipGenerator::Activate(Context& context) {
    (void)context;
    m_time = 0.0f;
    // Makes the first Update count a trigger lying exactly on the start time, which the usual
    // window leaves out.
    m_fresh = true;
    m_motion = {};
}

// Raises the triggers in the window from < at <= to, in list order rather than time order. Leaving
// out `from` keeps a trigger from being raised twice, because one frame's end is the next frame's
// start: with steps 0.2 to 0.5 and 0.5 to 0.8, a trigger at 0.5 belongs to the first only.
// `includeFrom` closes the window at its start, for a fresh clip or a new lap.
void ClipGenerator::RaiseBetween(Context& context, float from, float to, bool includeFrom) const {
    for (const ClipTrigger* trigger : triggers) {
        // The local time is added to the duration, so it has to be zero or negative to fall inside
        // the clip: -0.25 on a clip of 2 seconds gives 1.75.
        const float at = trigger->relativeToEndOfClip && m_clip
                             ? m_clip->duration + trigger->localTime
                             : trigger->localTime;
        if ((at > from || (includeFrom && at == from)) && at <= to) {
            context.Raise({trigger->event, nullptr});
        }
    }
}

// Moves the clip's time by one step, raises the triggers passed and keeps the step's root motion
// for Generate. The time itself changes only at the end, so the triggers and the motion are both
// worked out from the same old time.
void ClipGenerator::Update(Context& context, float dt) {
    m_motion = {};
    if (!m_clip) {
        return;
    }
    const float duration = m_clip->duration;
    const float from = m_time;
    float to = from + dt * playbackSpeed;
    int32_t wraps = 0;
    const bool include = m_fresh;
    m_fresh = false;
    if (!std::isfinite(to)) {
        to = from; // a speed beyond any sense: the clip holds still
    }
    // A looping step splits at the clip's end. With a duration of 2, a start of 1.5 and an end of
    // 4.5, there are 2 wraps and the new time is 0.5; the windows raised are 1.5 to 2, one whole
    // lap from 0 to 2, and 0 to 0.5.
    if (mode == 1 && to >= duration) {
        // Laps beyond a few neither raise their triggers again nor add travel: a speed that
        // large is a data fault, not a gallop.
        const float laps = std::min(std::floor(to / duration), 1000.0f);
        wraps = static_cast<int32_t>(laps);
        to = std::clamp(std::fmod(to, duration), 0.0f, duration);
        RaiseBetween(context, from, duration, include);
        // The first wrap is the partial lap raised above, so whole laps start at 1; at most three
        // of them are raised, however many wraps there were.
        for (int32_t lap = 1; lap < wraps && lap < 4; ++lap) {
            RaiseBetween(context, 0.0f, duration, true);
        }
        // Includes 0 because a new lap starts there. When the step lands exactly on the end, the
        // new time is 0 and a trigger at 0 is raised here; the next step starts from 0 without
        // including it.
        RaiseBetween(context, 0.0f, to, true);
    } else {
        // Playing once stops at the end, and a step that has not reached the end of a looping clip
        // passes through unchanged. Once stopped, `from` equals `to` and the window is empty, so
        // the last triggers are not raised again.
        to = std::clamp(to, 0.0f, duration);
        RaiseBetween(context, from, to, include);
    }
    // After a wrap `to` may be smaller than `from`, so the number of wraps is needed to tell a lap
    // forward from a move backward.
    m_motion = m_clip->RootMotion(from, to, wraps);
    m_time = to;
}

// Samples at the time Update left and does not advance it. Without a clip the output and its valid
// flags stay as the caller passed them.
void ClipGenerator::Generate(Context& context, GeneratorOutput& out) {
    (void)context;
    if (!m_clip) {
        return;
    }
    std::vector<anim::QsTransform>& pose = out.Pose();
    m_clip->SampleBones(m_time, pose.data(), pose.size(), extractMotion);
    out.SetValid(Track::Pose);
    std::vector<float>& slots = out.Floats(Track::FloatSlots);
    // The track is marked only when the clip has float tracks, so that a blend with another
    // generator takes the slots from the one that wrote them.
    if (!m_clip->floatTracks.empty()) {
        m_clip->SampleFloats(m_time, slots.data(), slots.size());
        out.SetValid(Track::FloatSlots);
    }
    if (extractMotion) {
        // The motion belongs to the last Update, not to this call: generating twice without an
        // update between gives the same step of travel again.
        out.RootMotion() = m_motion;
        out.SetValid(Track::RootMotion);
    }
}

// The clip is not among the registered members, so it has to be carried over here. The clone
// shares the clip but keeps its own time. `original` must be a ClipGenerator, as the cast does not
// check it.
void ClipGenerator::AfterClone(const Node& original) {
    m_clip = static_cast<const ClipGenerator&>(original).m_clip;
}

void ClipGenerator::SetLocalTime(float time) {
    if (m_clip && std::isfinite(time)) {
        m_time = std::clamp(time, 0.0f, m_clip->duration);
    }
}

// Gives both values in playing time rather than clip time: a clip of 2 seconds at speed 0.5 has a
// period of 4, and a clip time of 1 is 2 seconds into it. A stopped or backward clip has no cycle;
// the mode is not looked at, so a clip that plays once reports one too.
bool ClipGenerator::GetCycle(float& period, float& localTime) const {
    if (!m_clip || !(m_clip->duration > 0.0f) || !(playbackSpeed > 0.0f) ||
        !std::isfinite(playbackSpeed)) {
        return false;
    }
    period = m_clip->duration / playbackSpeed;
    localTime = m_time / playbackSpeed;
    // Dividing by a very small speed can overflow to infinity, which a blender could not use as a
    // period.
    return std::isfinite(period) && period > 0.0f;
}

// The fraction is of the clip's own duration, so the speed plays no part. Jumping raises no
// triggers and leaves the stored motion alone.
void ClipGenerator::StartAtFraction(float fraction) {
    if (m_clip && std::isfinite(fraction)) {
        m_time = std::clamp(fraction, 0.0f, 1.0f) * m_clip->duration;
    }
}

// Reference generator.

void ReferenceGenerator::SetBehavior(BehaviorGraph* graph) {
    m_behavior = physics::PhysRef<BehaviorGraph>(graph);
}

bool ReferenceGenerator::GetCycle(float& period, float& localTime) const {
    return m_behavior && m_behavior->GetCycle(period, localTime);
}

void ReferenceGenerator::StartAtFraction(float fraction) {
    if (m_behavior) {
        m_behavior->StartAtFraction(fraction);
    }
}

void ReferenceGenerator::Activate(Context& context) {
    if (m_behavior) {
        m_behavior->Activate(context);
    }
}

void ReferenceGenerator::Deactivate(Context& context) {
    if (m_behavior) {
        m_behavior->Deactivate(context);
    }
}

void ReferenceGenerator::Update(Context& context, float dt) {
    if (m_behavior) {
        m_behavior->Update(context, dt);
    }
}

void ReferenceGenerator::HandleEvent(Context& context, const Event& event) {
    if (!m_behavior) {
        return;
    }
    // The nested graph takes events in the linking graph's ids, as they came into this one.
    Event outer = event;
    // A graph without a map passes the id unchanged. An id its map cannot translate has no meaning
    // to the linking graph, so the nested graph does not get the event.
    if (const EventIdMap* map = context.graph ? context.graph->GetEventIdMap() : nullptr) {
        outer.id = map->Translate(event.id);
        if (outer.id < 0) {
            return;
        }
    }
    m_behavior->HandleEvent(context, outer);
}

void ReferenceGenerator::Generate(Context& context, GeneratorOutput& out) {
    if (m_behavior) {
        m_behavior->Generate(context, out);
    }
}

// Blender.

void Blender::ActivePair(const BlenderChild*& below, const BlenderChild*& above,
                         float& weight) const {
    below = nullptr;
    above = nullptr;
    // One pass finds the neighbours of the parameter, so the children need not be sorted. A child
    // exactly on the parameter counts as `below`; of equal weights, the last wins below and the
    // first wins above. A NaN parameter fails both comparisons and leaves both null.
    for (const BlenderChild* child : children) {
        if (!child->generator) {
            continue;
        }
        if (child->weight <= blendParameter && (!below || child->weight >= below->weight)) {
            below = child;
        }
        if (child->weight > blendParameter && (!above || child->weight < above->weight)) {
            above = child;
        }
    }
    if (below && above) {
        // The divisor is above zero, since `above` lies strictly beyond the parameter and `below`
        // does not. Children at 1 and 2 with a parameter of 1.25 give a weight of 0.25.
        weight = (blendParameter - below->weight) / (above->weight - below->weight);
    } else {
        weight = below ? 0.0f : 1.0f;
    }
}

bool Blender::SyncPeriod(float& period) const {
    const BlenderChild* below = nullptr;
    const BlenderChild* above = nullptr;
    float weight = 0.0f;
    ActivePair(below, above, weight);
    float a = 0.0f;
    float b = 0.0f;
    float unused = 0.0f;
    const bool hasA = below && below->generator->GetCycle(a, unused);
    const bool hasB = above && above->generator->GetCycle(b, unused);
    if (hasA && hasB) {
        period = a * (1.0f - weight) + b * weight;
    } else if (hasA || hasB) {
        period = hasA ? a : b;
    } else {
        return false;
    }
    return period > 0.0f && std::isfinite(period);
}

bool Blender::GetCycle(float& period, float& localTime) const {
    if (IsSynchronised()) {
        if (!SyncPeriod(period)) {
            return false;
        }
        localTime = m_phase * period;
        return true;
    }
    // Unsynchronised, the child that weighs most sets the pace.
    const BlenderChild* below = nullptr;
    const BlenderChild* above = nullptr;
    float weight = 0.0f;
    ActivePair(below, above, weight);
    // At a weight of exactly 0.5 the child above leads.
    const BlenderChild* lead = weight < 0.5f ? below : above;
    lead = lead ? lead : (below ? below : above);
    return lead && lead->generator->GetCycle(period, localTime);
}

void Blender::StartAtFraction(float fraction) {
    if (!std::isfinite(fraction)) {
        return;
    }
    m_phase = std::clamp(fraction, 0.0f, 1.0f);
    // Children outside the active pair are moved too, so that they are in step when the parameter
    // reaches them.
    for (BlenderChild* child : children) {
        if (child->generator) {
            child->generator->StartAtFraction(m_phase);
        }
    }
}

void Blender::Activate(Context& context) {
    m_phase = 0.0f;
    // All children are activated, whatever the parameter, because it may move to any of them later
    // without a new activation.
    for (BlenderChild* child : children) {
        if (child->generator) {
            child->generator->Activate(context);
        }
    }
}

void Blender::Deactivate(Context& context) {
    for (BlenderChild* child : children) {
        if (child->generator) {
            child->generator->Deactivate(context);
        }
    }
}

void Blender::Update(Context& context, float dt) {
    float period = 0.0f;
    if (!IsSynchronised() || !SyncPeriod(period)) {
        // Without a common period each child runs on real time, including those that do not
        // contribute to the blend at present.
        for (BlenderChild* child : children) {
            if (child->generator) {
                child->generator->Update(context, dt);
            }
        }
        return;
    }
    // Each cyclic child runs the same share of its own period; then its time is set to the
    // phase exactly, so that rounding never lets the children drift apart.
    const float advanced = m_phase + dt / period;
    // Keeps the fractional part: phase 0.9 with a step of 0.1 and a period of 0.5 gives 1.1, so
    // 0.1. A child whose own period is 1 gets a step of 0.2 below and also lands on 0.1 of its
    // cycle.
    m_phase = advanced - std::floor(advanced);
    // A tiny negative step can round up to exactly 1 after the subtraction, and a non-finite step
    // gives no usable phase; both restart the cycle at 0.
    if (!std::isfinite(m_phase) || m_phase < 0.0f || m_phase >= 1.0f) {
        m_phase = 0.0f;
    }
    for (BlenderChild* child : children) {
        if (!child->generator) {
            continue;
        }
        float own = 0.0f;
        float unused = 0.0f;
        if (child->generator->GetCycle(own, unused)) {
            // The scaled update has to come first: it is what raises a clip's triggers and
            // measures its travel, while StartAtFraction only sets the time.
            child->generator->Update(context, dt * own / period);
            child->generator->StartAtFraction(m_phase);
        } else {
            child->generator->Update(context, dt);
        }
    }
}

void Blender::HandleEvent(Context& context, const Event& event) {
    for (BlenderChild* child : children) {
        if (child->generator) {
            child->generator->HandleEvent(context, event);
        }
    }
}

void Blender::Generate(Context& context, GeneratorOutput& out) {
    const BlenderChild* below = nullptr;
    const BlenderChild* above = nullptr;
    float weight = 0.0f;
    ActivePair(below, above, weight);
    if (!below || !above) {
        const BlenderChild* alone = below ? below : above;
        if (alone) {
            alone->generator->Generate(context, out);
        }
        return;
    }
    // Both buffers start as copies of `out`, which gives them its track sizes and flags and lets
    // each child write without seeing the other's result. A child playing alone skips these copies
    // and writes straight into `out`.
    m_first = out;
    m_second = out;
    below->generator->Generate(context, m_first);
    above->generator->Generate(context, m_second);
    out.Blend(m_first, m_second, weight);
}

void Blender::Children(std::vector<Node*>& out) const {
    for (const BlenderChild* child : children) {
        if (child->generator) {
            out.push_back(child->generator);
        }
    }
}

// Modifier generator.

void ModifierGenerator::Activate(Context& context) {
    if (generator) {
        generator->Activate(context);
    }
    // The modifier is activated even when it is disabled, and it receives events too; `enable`
    // only gates Update and Modify. It can therefore be switched on in mid-run without a separate
    // activation.
    if (modifier) {
        modifier->Activate(context);
    }
}

void ModifierGenerator::Deactivate(Context& context) {
    // Takes down in the reverse order of Activate, so the modifier ends while its generator is
    // still active.
    if (modifier) {
        modifier->Deactivate(context);
    }
    if (generator) {
        generator->Deactivate(context);
    }
}

void ModifierGenerator::Update(Context& context, float dt) {
    if (generator) {
        generator->Update(context, dt);
    }
    if (modifier && modifier->enable) {
        modifier->Update(context, dt);
    }
}

void ModifierGenerator::HandleEvent(Context& context, const Event& event) {
    if (generator) {
        generator->HandleEvent(context, event);
    }
    if (modifier) {
        modifier->HandleEvent(context, event);
    }
}

void ModifierGenerator::Generate(Context& context, GeneratorOutput& out) {
    if (generator) {
        generator->Generate(context, out);
    }
    // The modifier works in place on what the generator has just written, so it must come second.
    if (modifier && modifier->enable) {
        modifier->Modify(context, out);
    }
}

bool ModifierGenerator::GetCycle(float& period, float& localTime) const {
    return generator && generator->GetCycle(period, localTime);
}

// Passes the echo on, so that a state whose generator is wrapped by a modifier still restarts on a
// transition to itself.
void ModifierGenerator::StartEcho(float echoDuration) {
    if (generator) {
        generator->StartEcho(echoDuration);
    }
}

void ModifierGenerator::StartAtFraction(float fraction) {
    if (generator) {
        generator->StartAtFraction(fraction);
    }
}

void ModifierGenerator::Children(std::vector<Node*>& out) const {
    if (modifier) {
        out.push_back(modifier);
    }
    if (generator) {
        out.push_back(generator);
    }
}

// State machine.

int32_t StateMachine::IndexOf(int32_t stateId) const {
    for (size_t i = 0; i < states.size(); ++i) {
        if (states[i]->stateId == stateId) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

const State* StateMachine::GetCurrentState() const {
    return m_current >= 0 ? states[static_cast<size_t>(m_current)] : nullptr;
}

// The minimum is needed because an effect may keep a transition going past its duration. A
// duration of zero or less gives 0 instead of a division.
float StateMachine::GetTransitionProgress() const {
    return m_to >= 0 && m_duration > 0.0f ? std::min(m_elapsed / m_duration, 1.0f) : 0.0f;
}

bool StateMachine::Validate(std::string& error) const {
    for (size_t i = 0; i < states.size(); ++i) {
        // IndexOf returns the first match, so a repeated id shows up as an index that is not its
        // own: for ids 3, 5, 3 the last state finds 0 instead of 2.
        if (IndexOf(states[i]->stateId) != static_cast<int32_t>(i)) {
            error = "state machine " + name + ": two states share an id";
            return false;
        }
    }
    // A machine without states passes. Activating it leaves no current state, and Generate then
    // writes nothing.
    if (!states.empty() && IndexOf(startStateId) < 0) {
        error = "state machine " + name + ": no state has the start id";
        return false;
    }
    for (const State* state : states) {
        for (const Transition* transition : state->transitions) {
            if (IndexOf(transition->toStateId) < 0) {
                error = "state machine " + name + ": a transition leads to no state";
                return false;
            }
        }
    }
    return true;
}

void StateMachine::Activate(Context& context) {
    m_current = IndexOf(startStateId);
    m_to = -1;
    if (const State* state = GetCurrentState(); state && state->generator) {
        state->generator->Activate(context);
    }
}

void StateMachine::Deactivate(Context& context) {
    // The effect ends first, while both generators it was given are still active; during a
    // transition the target and the current state are both active and both need deactivating.
    EndEffect(context);
    if (m_to >= 0 && states[static_cast<size_t>(m_to)]->generator) {
        states[static_cast<size_t>(m_to)]->generator->Deactivate(context);
    }
    if (const State* state = GetCurrentState(); state && state->generator) {
        state->generator->Deactivate(context);
    }
    m_current = m_to = -1;
}

void StateMachine::StartEffect(Context& context, TransitionEffect& effect, Generator* from,
                               Generator* to) {
    m_effect = &effect;
    // The first machine runs the effect itself and counts as its user; a second one meanwhile asks
    // for a copy, which is not counted. When there is no copy to be had, the effect is shared and
    // the count goes to 2. This relies on `m_ownEffect` being empty on entry, as EndEffect leaves
    // it.
    if (effect.m_users > 0) {
        m_ownEffect = effect.CloneForUse();
    }
    if (m_ownEffect) {
        m_effect = m_ownEffect.get();
    } else {
        m_sharedEffect = &effect;
        ++effect.m_users;
    }
    m_effect->Activate(context, from, to);
}

void StateMachine::EndEffect(Context& context) {
    // `m_effect` may point into `m_ownEffect`, so it is deactivated before the copy is destroyed.
    // The count drops only for a use that raised it. With no effect running, the whole call does
    // nothing.
    if (m_effect) {
        m_effect->Deactivate(context);
    }
    if (m_sharedEffect != nullptr) {
        --m_sharedEffect->m_users;
    }
    m_sharedEffect = nullptr;
    m_ownEffect.reset();
    m_effect = nullptr;
}

// Makes the target the current state. It needs a transition in progress, because with `m_to` at -1
// the machine would be left without a state. The target's generator is already active and is not
// activated again here.
void StateMachine::Finish(Context& context) {
    m_effectEnding = false;
    EndEffect(context);
    if (const State* state = GetCurrentState(); state && state->generator) {
        state->generator->Deactivate(context);
    }
    m_current = m_to;
    m_to = -1;
}

void StateMachine::Update(Context& context, float dt) {
    if (m_effectEnding) {
        Finish(context); // the end was never generated
    }
    if (const State* state = GetCurrentState(); state && state->generator) {
        state->generator->Update(context, dt);
    }
    if (m_to < 0) {
        return;
    }
    // Both generators keep running during a transition, so the blend mixes two moving poses.
    if (Generator* target = states[static_cast<size_t>(m_to)]->generator) {
        target->Update(context, dt);
    }
    m_elapsed += dt;
    if (m_effect) {
        // An effect generates the frame its transition ends in, at its end, so that what it
        // steers toward is reached; the machine moves on after that generate.
        m_effect->Update(context, dt);
        // Finishing is put off to Generate, which still needs the source, the target and the
        // effect for the last blend.
        m_effectEnding = m_effect->IsDone();
        return;
    }
    // Without an effect the machine moves on at once, as a blend at full weight would show the
    // target alone anyway. With a duration of 0.25 and steps of 0.125, the first update gives a
    // progress of 0.5 and the second finishes.
    if (m_elapsed >= m_duration) {
        Finish(context);
    }
}

void StateMachine::HandleEvent(Context& context, const Event& event) {
    if (m_effectEnding) {
        Finish(context); // the transition is over: the event meets the state it went to
    }
    const State* state = GetCurrentState();
    if (!state) {
        return;
    }
    // The state's generator sees the event before the machine acts on it, so nested machines react
    // first. During a transition this is still the state being left; the target does not get the
    // event.
    if (state->generator) {
        state->generator->HandleEvent(context, event);
    }
    for (const Transition* transition : state->transitions) {
        // An event id below 0 stands for no event, so two unset ids must not match each other. The
        // first transition that matches decides, even when it leads to nothing, as every path
        // below returns.
        if (transition->event != event.id || event.id < 0) {
            continue;
        }
        const int32_t to = IndexOf(transition->toStateId);
        // A transition to the current state restarts its generator in place, with no second state
        // to blend to. It is ignored while another transition runs.
        if (to == m_current && m_to < 0 && state->generator) {
            state->generator->StartEcho(transition->duration);
            return;
        }
        // An event that asks again for the target already under way does not restart the blend.
        if (to < 0 || to == m_current || to == m_to) {
            return;
        }
        // While state 1 blends to state 2, a transition of state 1 to state 3 ends the first blend
        // at once: state 2 becomes current, and the new blend runs from 2 to 3.
        if (m_to >= 0) {
            Finish(context); // a new transition starts from where the last one was going
            if (to == m_current) {
                return;
            }
        }
        m_to = to;
        m_elapsed = 0.0f;
        m_duration = transition->duration;
        Generator* target = states[static_cast<size_t>(to)]->generator;
        if (target) {
            // The target is activated before the effect starts, because the effect is promised an
            // active generator to work with.
            target->Activate(context);
        }
        if (transition->effect && transition->effect->Runs()) {
            // The effect times the transition from here on.
            StartEffect(context, *transition->effect,
                        states[static_cast<size_t>(m_current)]->generator, target);
            return;
        }
        // Written as a negation so that a NaN duration also finishes at once; no update would ever
        // find the elapsed time past it.
        if (!(m_duration > 0.0f)) {
            Finish(context);
        }
        return;
    }
}

void StateMachine::Generate(Context& context, GeneratorOutput& out) {
    const State* state = GetCurrentState();
    if (!state) {
        return;
    }
    if (m_to < 0) {
        if (state->generator) {
            state->generator->Generate(context, out);
        }
        return;
    }
    // Source and target each start from the same `out` and write to their own buffer, which is
    // reused from frame to frame.
    m_source = out;
    m_target = out;
    if (state->generator) {
        state->generator->Generate(context, m_source);
    }
    if (Generator* target = states[static_cast<size_t>(m_to)]->generator) {
        target->Generate(context, m_target);
    }
    if (m_effect) {
        m_effect->Generate(context, m_source, m_target, out);
        // The last blend is in `out` by now, so the source can be deactivated. Generate changes
        // the machine here: the next call generates the new current state alone.
        if (m_effectEnding) {
            Finish(context);
        }
        return;
    }
    out.Blend(m_source, m_target, GetTransitionProgress());
}

// During a transition this reports the state being left, not the target, until the transition
// finishes.
bool StateMachine::GetCycle(float& period, float& localTime) const {
    const State* state = GetCurrentState();
    return state && state->generator && state->generator->GetCycle(period, localTime);
}

void StateMachine::StartAtFraction(float fraction) {
    if (const State* state = GetCurrentState(); state && state->generator) {
        state->generator->StartAtFraction(fraction);
    }
}

void StateMachine::Children(std::vector<Node*>& out) const {
    // Lists the generators of all states, not just the active one; a generator used by two states
    // appears twice.
    for (const State* state : states) {
        if (state->generator) {
            out.push_back(state->generator);
        }
    }
}

// The bases come before the classes that name them. The defaults repeat the member initialisers in
// the header, so a change to one has to be made in both.
void RegisterRuntimeClasses(ClassRegistry& registry) {
    registry.Register("Node", "", nullptr, {});
    registry.Register("Generator", "Node", nullptr, {});
    registry.Register("Modifier", "Node", nullptr, {BoolMember("enable", &Modifier::enable, true)});
    registry.Register("ClipTrigger", "", [] { return std::make_unique<ClipTrigger>(); },
                      {RealMember("localTime", &ClipTrigger::localTime, 0.0f),
                       EventMember("event", &ClipTrigger::event),
                       BoolMember("relativeToEndOfClip", &ClipTrigger::relativeToEndOfClip, false),
                       BoolMember("acyclic", &ClipTrigger::acyclic, false),
                       BoolMember("isAnnotation", &ClipTrigger::isAnnotation, false)});
    registry.Register("ClipGenerator", "Generator",
                      [] { return std::make_unique<ClipGenerator>(); },
                      {TextMember("animationName", &ClipGenerator::animationName),
                       RealMember("playbackSpeed", &ClipGenerator::playbackSpeed, 1.0f),
                       IntMember("mode", &ClipGenerator::mode, 1),
                       BoolMember("extractMotion", &ClipGenerator::extractMotion, true),
                       ListMember("triggers", &ClipGenerator::triggers, "ClipTrigger")});
    // Only the name is registered; the graph it stands for is attached through SetBehavior.
    registry.Register("ReferenceGenerator", "Generator",
                      [] { return std::make_unique<ReferenceGenerator>(); },
                      {TextMember("behaviorName", &ReferenceGenerator::behaviorName)});
    registry.Register("BlenderChild", "", [] { return std::make_unique<BlenderChild>(); },
                      {ObjectMember("generator", &BlenderChild::generator, "Generator"),
                       RealMember("weight", &BlenderChild::weight, 0.0f)});
    registry.Register(
        "Blender", "Generator", [] { return std::make_unique<Blender>(); },
        {RealMember("blendParameter", &Blender::blendParameter, 0.0f),
         ListMember("children", &Blender::children, "BlenderChild"),
         EnumMember("flags", &Blender::flags, uint16_t{0}, "FlagBits",
                    {{"FLAG_SYNC", Blender::FLAG_SYNC},
                     {"FLAG_PARAMETRIC_BLEND", Blender::FLAG_PARAMETRIC_BLEND}},
                    true),
         RealMember("minCyclicBlendParameter", &Blender::minCyclicBlendParameter, 0.0f),
         RealMember("maxCyclicBlendParameter", &Blender::maxCyclicBlendParameter, 1.0f)});
    registry.Register("ModifierGenerator", "Generator",
                      [] { return std::make_unique<ModifierGenerator>(); },
                      {ObjectMember("modifier", &ModifierGenerator::modifier, "Modifier"),
                       ObjectMember("generator", &ModifierGenerator::generator, "Generator")});
    // The count of users is left out, as it belongs to running machines and not to the effect's
    // settings.
    registry.Register(
        "TransitionEffect", "", nullptr,
        {Int8Member("selfTransitionMode", &TransitionEffect::selfTransitionMode, int8_t{0}),
         Int8Member("eventMode", &TransitionEffect::eventMode, int8_t{0})});
    registry.Register("Transition", "", [] { return std::make_unique<Transition>(); },
                      {EventMember("event", &Transition::event),
                       IntMember("toStateId", &Transition::toStateId, 0),
                       RealMember("duration", &Transition::duration, 0.2f),
                       ObjectMember("effect", &Transition::effect, "TransitionEffect")});
    registry.Register("State", "", [] { return std::make_unique<State>(); },
                      {IntMember("stateId", &State::stateId, 0),
                       ObjectMember("generator", &State::generator, "Generator"),
                       ListMember("transitions", &State::transitions, "Transition")});
    registry.Register("StateMachine", "Generator", [] { return std::make_unique<StateMachine>(); },
                      {IntMember("startStateId", &StateMachine::startStateId, 0),
                       ListMember("states", &StateMachine::states, "State")});
    RegisterRagdollDriverClasses(registry);
}

} // namespace amv::behavior
