/*
 * Turns one energy value into a gait, gait events and clip speeds. Each enabled update finds the
 * gait with GaitIndexFor, raises its event on a change or a repeat, then has SetClipSpeeds write
 * the speeds into the thresholds. Activate has to come first: it clears the gait and marks the
 * thresholds as running, and Deactivate takes that mark away. Thresholds are held by pointer and
 * can be shared, so the repeat timer and the clip speed inside them are shared as well.
 */
#include "animation/nodes/KREnergyModifier.h"

#include "platform/behavior/graph/GraphObject.h"

#include <algorithm>
#include <cmath>

namespace {

// A gait's event goes out again while it lasts, every time this much has gathered.
constexpr float kGaitRepeatSeconds = 0.5f;

} // namespace

// Safe to repeat: a holder is listed at most once, so two starts need only one stop, and stopping
// an unknown holder does nothing. The address is only compared, not read through.
void KRThreshold::SetRunning(const void* holder, bool running) {
    const auto found = std::find(m_holders.begin(), m_holders.end(), holder);
    if (running && found == m_holders.end()) {
        m_holders.push_back(holder);
    } else if (!running && found != m_holders.end()) {
        m_holders.erase(found);
    }
}

// Searches from the top, which relies on the increasing order that Validate checks. With
// thresholds 0, 0.3 and 0.6, an energy of 0.6 is not above the last one and gives 1. The 0 for an
// empty list is no usable index, so Update returns before asking.
int32_t KREnergyModifier::GaitIndexFor(float value) const {
    for (size_t i = thresholds.size(); i-- > 0;) {
        if (thresholds[i]->threshold < value) {
            return static_cast<int32_t>(i);
        }
    }
    return 0;
}

void KREnergyModifier::Activate(amv::behavior::Context& context) {
    (void)context;
    // Matches no gait, so the first change is seen even when the energy selects gait 0.
    currentGaitIndex = -1;
    // Long past any minimum interval: the first enabled update sends the gait at once.
    elapsedTimeSinceTransition = 10.0f;
    isActiveFlag = true;
    for (KRThreshold* threshold : thresholds) {
        threshold->SetRunning(this, true);
    }
}

void KREnergyModifier::Deactivate(amv::behavior::Context& context) {
    (void)context;
    isActiveFlag = false;
    for (KRThreshold* threshold : thresholds) {
        threshold->SetRunning(this, false);
    }
}

void KREnergyModifier::Update(amv::behavior::Context& context, float dt) {
    timestep = dt;
    elapsedTimeSinceTransition += dt;
    // Without thresholds there is no gait to read (a node made in code has none).
    if (!enable || thresholds.empty()) {
        return;
    }
    // An energy that is no number keeps the gait and the clip speeds as they are.
    const bool known = std::isfinite(energy);
    const int32_t gait = known ? GaitIndexFor(energy) : currentGaitIndex;
    // Happens when the energy is unknown before a first gait was chosen; -1 must not reach the
    // index below.
    if (gait < 0) {
        return;
    }
    KRThreshold& band = *thresholds[static_cast<size_t>(gait)];
    if (gait != currentGaitIndex) {
        // A change that comes too soon is not stored. The next update compares again, and until
        // then the old gait's event does not repeat.
        if (minTimeBetweenTransitions < elapsedTimeSinceTransition) {
            currentGaitIndex = gait;
            // Drops time left from an earlier stay or seeded by a file, so the repeat counts from
            // this event.
            band.numSamples = 0.0f;
            context.Raise({band.event, nullptr});
            elapsedTimeSinceTransition = 0.0f;
        }
    } else {
        band.numSamples += dt;
        // The test is strict and the surplus is dropped. With steps of 0.125 s, four add up to
        // exactly 0.5 and send nothing; the fifth sends the event at 0.625.
        if (band.numSamples > kGaitRepeatSeconds) {
            context.Raise({band.event, nullptr});
            band.numSamples = 0.0f;
        }
    }
    // Uses the gait the energy selects, so clip speeds move on even while the change itself still
    // waits.
    if (known) {
        SetClipSpeeds(gait);
    }
}

// Bands below the gait hold their maximum and those above hold their minimum, so just one band
// ramps. With thresholds 0 and 0.5, energy 0.75 lies halfway through the last band; clip speeds
// from 0.8 to 1.2 then give 1.0.
void KREnergyModifier::SetClipSpeeds(int32_t gait) {
    for (size_t i = 0; i < thresholds.size(); ++i) {
        KRThreshold& t = *thresholds[i];
        if (!t.calcClipSpeed) {
            continue;
        }
        const auto index = static_cast<int32_t>(i);
        if (index < gait) {
            t.clipSpeedVariable = t.clipSpeedMax;
        } else if (index > gait) {
            t.clipSpeedVariable = t.clipSpeedMin;
        } else {
            const float from = t.threshold;
            // The last band has no neighbour to end it, so it ends at 1.0.
            const float to = i + 1 < thresholds.size() ? thresholds[i + 1]->threshold : 1.0f;
            // A band without width (equal neighbours, or a last one from 1.0 up) runs at full
            // speed.
            t.clipSpeedVariable =
                to > from ? (energy - from) / (to - from) * (t.clipSpeedMax - t.clipSpeedMin) +
                                t.clipSpeedMin
                          : t.clipSpeedMax;
        }
    }
}

bool KREnergyModifier::Validate(std::string& error) const {
    if (thresholds.empty()) {
        error = "You need to set thresholds";
        return false;
    }
    // Equal neighbours pass, which is why SetClipSpeeds handles a band without width. Writing i +
    // 1 on the left avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < thresholds.size(); ++i) {
        if (thresholds[i]->threshold > thresholds[i + 1]->threshold) {
            error = "Thresholds need to be in increasing order";
            return false;
        }
    }
    return true;
}

void RegisterEnergyModifier(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::AsOutput;
    using amv::behavior::BoolMember;
    using amv::behavior::EventMember;
    using amv::behavior::ListMember;
    using amv::behavior::RealMember;
    using amv::behavior::Shadowing;
    using T = KRThreshold;
    // The defaults repeat the initialisers in the header; keep both the same.
    registry.Register(
        "KRThreshold", "",
        [] { return std::unique_ptr<amv::behavior::GraphObject>(std::make_unique<KRThreshold>()); },
        {EventMember("event", &T::event), RealMember("threshold", &T::threshold, 0.0f),
         BoolMember("calcClipSpeed", &T::calcClipSpeed, true),
         RealMember("clipSpeedMin", &T::clipSpeedMin, 0.0f),
         RealMember("clipSpeedMax", &T::clipSpeedMax, 1.0f),
         AsOutput(RealMember("clipSpeedVariable", &T::clipSpeedVariable, 0.0f)),
         RealMember("avgLinearVel", &T::avgLinearVel, 0.0f),
         RealMember("maxLinearVel", &T::maxLinearVel, 0.0f),
         RealMember("maxAngVel", &T::maxAngVel, 0.0f), RealMember("avgAngVel", &T::avgAngVel, 0.0f),
         RealMember("numSamples", &T::numSamples, 0.0f)});
    using E = KREnergyModifier;
    registry.Register("KREnergyModifier", "Modifier",
                      [] {
                          auto node = std::make_unique<KREnergyModifier>();
                          // A node read from a file starts with its run-time state at zero.
                          node->currentGaitIndex = 0;
                          return std::unique_ptr<amv::behavior::GraphObject>(std::move(node));
                      },
                      {ListMember("thresholds", &E::thresholds, "KRThreshold"),
                       RealMember("energy", &E::energy, 0.0f),
                       RealMember("minTimeBetweenTransitions", &E::minTimeBetweenTransitions, 0.5f),
                       Shadowing(BoolMember("enable", &E::enable, true))});
}
