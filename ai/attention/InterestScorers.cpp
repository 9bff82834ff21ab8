/*
 * Rates how interesting a perception record is to one animal, with one scorer class per numbered
 * category. A registry maps numbers to factories, and the scorers they build are called through
 * WeightedScore, which filters the record, runs the scorer's own RawScore and applies the
 * preference weight. RawScore reads the record, the shared context and the helpers Proximity,
 * Motion and Novelty. Scoring is not a pure query: some scorers change engagement flags, remove
 * interactions or store check times on the record. Scales differ too, some scores staying within 0
 * to 1 and others reaching far higher, so raw values compare meaningfully only within a category.
 */
#include "ai/attention/InterestScorers.h"

#include "ai/perception/PerceptionSlotTable.h"
#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "core/util/IRandomGenerator.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

using namespace rule_description;

namespace {

AMV_RULE_KEY(HasPartialRouteKey, "HasPartialRoute")
AMV_RULE_KEY(TopNeedKey, "TopNeed")
AMV_RULE_KEY(CurrentBehaviorKey, "CurrentHighLevelBehavior")
AMV_RULE_KEY(TrustLevelKey, "TrustLevel")
AMV_RULE_KEY(TimeoutKey, "TimeoutIfUnreachable")
AMV_RULE_KEY(TreasureKey, "TreasureAvailable")

constexpr int32_t kKindUse = 1;
constexpr int32_t kKindClaim = 4;
constexpr int32_t kBehaviorPlay = 7;
// Serves both as the speed above which something counts as moving and as a small term that keeps
// divisors above zero when a distance is zero.
constexpr float kStill = 0.0055f;

struct Position {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Where the record's entity stands; its last read matrix when the entity is gone.
Position PositionOf(const PerceptionInfo& record) {
    // The live entity is preferred because the stored matrix may lag behind it. Row 3 of the
    // matrix holds the translation.
    const Entity* entity = record.entity.Get();
    const Matrix44& m = entity != nullptr ? entity->GetWorldMatrix() : record.Transform;
    return {m.At(3, 0), m.At(3, 1), m.At(3, 2)};
}

// Left squared to spare the root, so limits must be squared as well: the 4.0 used by callers means
// 2 units.
float DistanceSq(const Position& a, const Position& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

// An empty event name counts as idle, so a point without any event is refused just like one
// explicitly named Idle.
bool IsIdleEvent(const PerceptionInfo& record) {
    static const StringToken idle("Idle");
    return record.performanceEventName.IsEmpty() || record.performanceEventName == idle;
}

// Id 0 means no entity and matches nothing, not even another 0. Without a valid owner, every claim
// therefore looks like somebody else's.
bool SameEntity(const EntityHandle& a, const EntityHandle& b) {
    return a.GetId() != 0 && a.GetId() == b.GetId();
}

// What the scorers that look at interactions share.
class InteractionScorer : public InterestScorer {
public:
    explicit InteractionScorer(const InterestScorerServices& services) : m_services(services) {}

protected:
    EntityInteraction* Find(const EntityHandle& initiator, const EntityHandle& target,
                            int32_t kind) const {
        // A scorer without a registry simply sees no interactions, and an empty target is refused
        // before it can turn into a query for anything.
        if (m_services.Interactions == nullptr || target.GetId() == 0) {
            return nullptr;
        }
        EntityInteractionRegistry::Query query;
        query.initiator = initiator;
        query.target = target;
        query.kind = kind;
        return m_services.Interactions->Find(query);
    }
    // Either way round.
    EntityInteraction* Between(const InterestScoreContext& c, const PerceptionInfo& r,
                               int32_t kind) const {
        if (c.Owner.GetId() == 0) {
            return nullptr;
        }
        EntityInteraction* found = Find(c.Owner, r.entity, kind);
        return found != nullptr ? found : Find(r.entity, c.Owner, kind);
    }
    // The empty initiator leaves open who holds the interaction, so callers must compare the found
    // initiator with the owner themselves.
    EntityInteraction* On(const PerceptionInfo& r, int32_t kind) const {
        return Find(EntityHandle(), r.entity, kind);
    }
    // Only acts on records flagged as part of the animal's own interaction; others keep their
    // registry entries. The flag must be cleared after the loop, since it is what lets the loop
    // run at all.
    void EndInteractionsWith(const InterestScoreContext& c, PerceptionInfo& r) const {
        if (!r.partOfMyInteraction) {
            return;
        }
        // Repeats because several interactions of different kinds, in either direction, can link
        // the pair. It ends only because Remove takes the found entry out of what the next search
        // sees.
        while (EntityInteraction* found = Between(c, r, EntityInteractionRegistry::kAnyKind)) {
            m_services.Interactions->Remove(found);
        }
        r.partOfMyInteraction = false;
    }
    // Lets go of a record completely: it is disengaged with the current time, which the rest
    // periods of later scoring measure from, and then its interactions are removed.
    void DropRecord(const InterestScoreContext& c, PerceptionInfo& r) const {
        r.SetEngaged(false, c.Now());
        EndInteractionsWith(c, r);
    }
    // 0 when another claims the record (and the animal lets go of it), else -1.
    float ClaimCheck(const InterestScoreContext& c, PerceptionInfo& r) const {
        EntityInteraction* found = On(r, EntityInteractionRegistry::kAnyKind);
        if (found != nullptr && !SameEntity(found->GetInitiator(), c.Owner)) {
            DropRecord(c, r);
            return 0.0f;
        }
        return -1.0f;
    }
    // 1 held through the animal's own interaction, -1 free, 0 taken or just abandoned.
    float InteractionState(const InterestScoreContext& c, PerceptionInfo& r,
                           bool consultClaims) const {
        // Tested before the claims, since an interaction of the animal's own must be recognised as
        // held and not merely as free. If only a partial route exists, the held record is given
        // up.
        if (Between(c, r, EntityInteractionRegistry::kAnyKind) != nullptr) {
            if (c.HasPartialRoute()) {
                DropRecord(c, r);
                return 0.0f;
            }
            // With consultClaims false, a held record stays at 1 even if another animal also has
            // an interaction on it. With it true, such a rival makes ClaimCheck drop the record
            // and the result is 0.
            return !consultClaims || ClaimCheck(c, r) == -1.0f ? 1.0f : 0.0f;
        }
        return ClaimCheck(c, r) == -1.0f ? -1.0f : 0.0f;
    }
    // Without a test installed, every point counts as available.
    bool PointAvailable(const InterestScoreContext& c, const PerceptionInfo& r) const {
        return !c.PointTest || c.PointTest(r.entity, r.ParentEntity);
    }

    InterestScorerServices m_services;
};

// True when record and behaviour do not fit: while playing only records with UsesToy pass,
// otherwise only those without it. A missing behaviour property reads as 0 and so counts as not
// playing.
bool PlayMismatch(const InterestScoreContext& c, const PerceptionInfo& r) {
    const bool playing = c.CurrentBehavior() == kBehaviorPlay;
    return playing != r.UsesToy;
}

// Proximity, except that an unreachable record not held by the player drops to 0 once it is older
// than its entity's timeout. With a timeout of 5, an age of 6 gives 0 and an age of 4 still
// scores. The default of -1 means no timeout.
float TimeoutOrProximity(const InterestScoreContext& c, const PerceptionInfo& r) {
    if (r.timeHeldByPlayer <= 0.0f && !r.reachable) {
        const Entity* entity = r.entity.Get();
        const float timeout = entity != nullptr ? ReadFloat(*entity, TimeoutKey(), -1.0f) : -1.0f;
        if (timeout >= 0.0f && timeout < r.Age) {
            return 0.0f;
        }
    }
    return interest::Proximity(c, r);
}

// Interest in a toy near the touch record in slot 5, which must be engaged or have been released
// less than 2 seconds ago. As Proximity is at least 0.01, a result of 0 always means that this
// rule did not apply.
float TouchedToyInterest(const InterestScoreContext& c, const PerceptionInfo& r) {
    const PerceptionInfo* touch = c.Slots != nullptr ? c.Slots->Find(5) : nullptr;
    if (touch == nullptr) {
        return 0.0f;
    }
    if (!touch->engaged && !(touch->TimeSinceDisengaged(c.Now()) < 2.0f)) {
        return 0.0f;
    }
    return DistanceSq(PositionOf(r), PositionOf(*touch)) < 4.0f ? interest::Proximity(c, r) : 0.0f;
}

class ProximityScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override { return interest::Proximity(c, *c.Record); }
};

class WorldTouchScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override {
        PerceptionInfo& r = *c.Record;
        const bool touched = r.TouchStrength > 0.0f;
        // Engagement follows the touch on each scoring, so this must run even when the result is
        // 0; otherwise the record would stay engaged after the touch ends.
        r.SetEngaged(touched, c.Now());
        return touched ? 1.0f : 0.0f;
    }
};

// Tries its reasons in order of strength and returns the first that applies: held last by the
// player, near a touch, engaged, still novel as the current target, moving, and finally near.
// Reordering the tests changes which reason wins.
class ToyScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override {
        const PerceptionInfo& r = *c.Record;
        if (r.LastHeldByPlayer) {
            return 1.0f;
        }
        if (const float touched = TouchedToyInterest(c, r); touched > 0.0f) {
            return touched;
        }
        if (r.engaged) {
            return 1.0f;
        }
        if (r.IsAttentionTarget) {
            // Decay is switched on only around this call because the context is shared; left on,
            // it would lower the novelty other scorers read. Once the attention span is used up
            // novelty is 0, and the toy must earn its score by motion or nearness.
            c.NoveltyDecay = true;
            const float novelty = interest::Novelty(c, r);
            c.NoveltyDecay = false;
            if (novelty != 0.0f) {
                return novelty;
            }
        }
        if (const float motion = interest::Motion(c, r); motion != 0.0f) {
            return motion;
        }
        const float proximity = interest::Proximity(c, r);
        // Proximity never falls below 0.01, so far-off records of type 2 need this explicit cut to
        // reach 0.
        return r.type == 2 && proximity < 0.2f ? 0.0f : proximity;
    }
};

class SocialScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override {
        const PerceptionInfo& r = *c.Record;
        // Requires inFrontValue below -0.7, whereas AmbientScorer requires it above 0; the two
        // conditions never hold for the same record.
        if (!(r.inFrontValue < -0.7f)) {
            return 0.0f;
        }
        const float novelty = interest::Novelty(c, r);
        // A record that looks at the animal keeps its full novelty at any distance. Otherwise
        // nearness scales it: novelty 2 at proximity 0.3 gives 0.6.
        return r.lookingAtMe ? novelty : interest::Proximity(c, r) * novelty;
    }
};

// Scores general surroundings after ruling out four record types, idle performance points and
// anything whose inFrontValue is not positive. Engaged or interacting records get 1; the rest
// start from decaying novelty, which motion may replace.
class AmbientScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override {
        const PerceptionInfo& r = *c.Record;
        if (r.type == 11 || r.type == 14 || r.type == 15 || r.type == 19) {
            return 0.0f;
        }
        if (r.type == kPerceptionInfoPerformancePoint && IsIdleEvent(r)) {
            return 0.0f;
        }
        if (!(r.inFrontValue > 0.0f)) {
            return 0.0f;
        }
        if (r.engaged || r.partOfMyInteraction) {
            return 1.0f;
        }
        c.NoveltyDecay = true;
        const float novelty = interest::Novelty(c, r);
        c.NoveltyDecay = false;
        float result = novelty;
        if (!r.LastHeldByPlayer && !r.CursorOver) {
            const float motion = interest::Motion(c, r);
            if (motion != 0.0f) {
                // Motion replaces novelty instead of adding to it, so a slowly moving record can
                // score less than a still but new one.
                result = motion;
            } else if (c.CategoryBest != nullptr && std::fabs(c.CategoryBest->speed) > kStill) {
                // A still record yields completely while the best one of the category is moving.
                result = 0.0f;
            } else if (novelty > 0.0f && novelty < 2.0f && c.Random != nullptr &&
                       c.Random->RandomInt(0, 100) < 50) {
                // In roughly half of the draws nearness also counts, which varies the choice among
                // still records. Fresh novelty of exactly 2 is exempt. With novelty 0.8 and
                // proximity 0.5 the result is 0.4 in one case and 0.8 in the other.
                result = novelty * interest::Proximity(c, r);
            }
        }
        return std::clamp(result, 0.0f, 1.0f);
    }
};

// Engaged records score 1. Below a proximity of 0.75 a random shift of up to 0.2 either way is
// added, so 0.6 becomes something from 0.4 to 0.8 and distant candidates can swap ranks. The clamp
// keeps the result above 0.
float AnimalLikeScore(InterestScoreContext& c, const PerceptionInfo& r) {
    if (r.engaged) {
        return 1.0f;
    }
    float proximity = interest::Proximity(c, r);
    if (proximity < 0.75f && c.Random != nullptr) {
        proximity += c.Random->RandomFloat(-0.2f, 0.2f);
    }
    return std::clamp(proximity, 0.01f, 1.0f);
}

class AnimalScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override { return AnimalLikeScore(c, *c.Record); }
};

// Prefers reachable points that are far away and lie opposite the point of interest as seen from
// the animal.
class FleePointScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override {
        const PerceptionInfo& r = *c.Record;
        if (!r.reachable) {
            return 0.0f;
        }
        if (r.engaged) {
            // A chosen point is kept at 1 unless the record in slot 2 moves faster than 0.5; then
            // the point is scored afresh and may lose to a better one.
            const PerceptionInfo* scary = c.Slots != nullptr ? c.Slots->Find(2) : nullptr;
            if (scary == nullptr || !(scary->speed > 0.5f)) {
                return 1.0f;
            }
        }
        const float far = 1.0f - interest::Proximity(c, r);
        const Entity* owner = c.Owner.Get();
        if (c.PointOfInterest == nullptr || owner == nullptr) {
            return far;
        }
        const Matrix44& m = owner->GetWorldMatrix();
        const Position self{m.At(3, 0), m.At(3, 1), m.At(3, 2)};
        const Position poi = PositionOf(*c.PointOfInterest);
        const Position point = PositionOf(r);
        const float ax = poi.x - self.x, ay = poi.y - self.y, az = poi.z - self.z;
        const float bx = point.x - self.x, by = point.y - self.y, bz = point.z - self.z;
        const float la = std::sqrt(ax * ax + ay * ay + az * az);
        const float lb = std::sqrt(bx * bx + by * by + bz * bz);
        // Negated cosine between the directions to the point of interest and to this point: 1 for
        // straight away from it, 0.5 at 60 degrees off that line, negative when heading towards
        // it. A zero-length direction gives 0 instead of a division by zero.
        const float d = la > 0.0f && lb > 0.0f ? -(ax * bx + ay * by + az * bz) / (la * lb) : 0.0f;
        // Points that are sideways or towards the point of interest keep a tenth of their distance
        // score, so they remain a last resort. The upper limit absorbs rounding above 1.
        return d < 0.1f ? far * 0.1f : far * std::min(d, 1.0f);
    }
};

class IncomingObjectScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override {
        const PerceptionInfo& r = *c.Record;
        // Motion reaches 1 only at a speed of 1 or more, so slower incoming objects are ignored.
        if (!r.incoming || interest::Motion(c, r) < 1.0f) {
            return 0.0f;
        }
        return interest::Proximity(c, r);
    }
};

// Scores cover a wide range here. With an exhibit distance of 20 and a squared distance of 100,
// the base is (400 - 100) / 4 = 75; a point of interest 10 units from the hiding place takes off
// about 1.5 * 4 = 6, leaving roughly 69.
class HidePointScorer final : public InteractionScorer {
public:
    using InteractionScorer::InteractionScorer;
    float RawScore(InterestScoreContext& c) override {
        PerceptionInfo& r = *c.Record;
        const float now = m_services.Clock != nullptr ? m_services.Clock->GetTime() : c.Now();
        // A point never found claimed has no check time to wait for.
        if ((r.hidePointEvalTime >= 0.0f && now - r.hidePointEvalTime < 20.0f) || !r.reachable) {
            return 0.0f;
        }
        if (Between(c, r, kKindUse) != nullptr || Between(c, r, kKindClaim) != nullptr) {
            // The flag must be set here, because EndInteractionsWith does nothing for records
            // without it.
            r.partOfMyInteraction = true;
            return 1.0f;
        }
        // The distance field is squared, as its comparison with d * d below shows, so claims are
        // noticed only within 3 units. The stored time then keeps the point at 0 for the next 20
        // seconds.
        if (r.distance < 9.0f && On(r, kKindClaim) != nullptr && !r.partOfMyInteraction) {
            r.hidePointEvalTime = now;
            return 0.0f;
        }
        const float d = c.Exhibit();
        const float base = (d * d - r.distance) / 4.0f;
        float q = 0.0f;
        if (c.PointOfInterest != nullptr) {
            const Position a = PositionOf(r);
            const Position b = PositionOf(*c.PointOfInterest);
            // Height is left out, so a point directly above or below the point of interest counts
            // as right beside it.
            const float h = (a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z);
            q = d * d / (h + kStill);
        }
        return std::max(base - 1.5f * q, 0.0f);
    }
};

class ReachableProximityScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override { return TimeoutOrProximity(c, *c.Record); }
};

// Food attached to the animal gives 2 and so outranks food it has merely claimed, at 1, and free
// food, at most 1. Food attached to another animal or claimed by one gives 0.
class FoodScorer final : public InteractionScorer {
public:
    using InteractionScorer::InteractionScorer;
    float RawScore(InterestScoreContext& c) override {
        PerceptionInfo& r = *c.Record;
        if (r.entity.Get() == nullptr) {
            return 0.0f;
        }
        if (r.attached) {
            return 2.0f;
        }
        if (r.attachedToAnotherAnimal) {
            return 0.0f;
        }
        if (EntityInteraction* claim = On(r, kKindClaim)) {
            if (SameEntity(claim->GetInitiator(), c.Owner)) {
                return 1.0f;
            }
            EndInteractionsWith(c, r);
            return 0.0f;
        }
        return TimeoutOrProximity(c, r);
    }
};

class GrazePointScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override {
        const PerceptionInfo& r = *c.Record;
        if (!r.reachable) {
            return 0.0f;
        }
        const float now = c.Now();
        // A point just left is barred for 10 seconds so that the animal moves on. Values of 0 or
        // less are not treated as a rest period.
        const float rested = r.TimeSinceDisengaged(now);
        if (rested > 0.0f && rested < 10.0f) {
            return 0.0f;
        }
        const float d = c.Exhibit();
        const float e = d * d / (r.distance + kStill);
        const float t = r.TimeSinceEngaged(now);
        // The time since engagement adds 20 / t - 1: at 5 seconds that is +3, at 20 nothing, and
        // at 40 it costs 0.5. Interest thus fades the longer ago the animal engaged. Very small
        // times are skipped to avoid a huge quotient.
        return t > kStill ? e + (20.0f / t - 1.0f) : e;
    }
};

class DrinkPointScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override {
        return c.Record->reachable ? AnimalLikeScore(c, *c.Record) : 0.0f;
    }
};

class SleepPointScorer final : public InteractionScorer {
public:
    using InteractionScorer::InteractionScorer;
    float RawScore(InterestScoreContext& c) override {
        PerceptionInfo& r = *c.Record;
        // Claims come before the engaged flag, so an animal that believes it holds the place still
        // loses it to another's claim.
        if (EntityInteraction* claim = On(r, kKindClaim)) {
            if (!SameEntity(claim->GetInitiator(), c.Owner)) {
                DropRecord(c, r);
                return 0.0f;
            }
            return 1.0f;
        }
        return r.engaged ? 1.0f : interest::Proximity(c, r);
    }
};

class PacePointScorer final : public InterestScorer {
public:
    float RawScore(InterestScoreContext& c) override {
        const PerceptionInfo& r = *c.Record;
        if (r.engaged) {
            return 1.0f;
        }
        int32_t level = -1;
        // Levels 0, 1 and 2 each need the matching flag on the point. A missing level, or any
        // other value, filters nothing.
        if (c.BehaviourState != nullptr && c.BehaviourState->GetInt(TrustLevelKey(), level)) {
            if ((level == 0 && !r.PaceFearful) || (level == 1 && !r.PaceCurious) ||
                (level == 2 && !r.PacePlayful)) {
                return 0.0f;
            }
        }
        if (!r.reachable) {
            return 0.0f;
        }
        const float closeness = interest::Proximity(c, r);
        // Being almost at the point scores low, which sends the animal on to another: closeness
        // 0.95 gives 0.05, while 0.8 gives 0.9. Below 0.5 the square favours nearer points, so 0.4
        // gives 0.26.
        const float s = closeness > 0.9f
                            ? 1.0f - closeness
                            : (closeness < 0.5f ? closeness * closeness : closeness) + 0.10000002f;
        const float t = r.TimeSinceDisengaged(c.Now());
        // After leaving a point its score grows back linearly over 15 seconds; at 5 seconds it is
        // a third of the full value.
        return t >= 0.0f && t < 15.0f ? s * (1.0f - (15.0f - t) / 15.0f) : s;
    }
};

class PerformancePointScorer final : public InteractionScorer {
public:
    using InteractionScorer::InteractionScorer;
    float RawScore(InterestScoreContext& c) override {
        PerceptionInfo& r = *c.Record;
        if (m_keep) {
            if (!PointAvailable(c, r)) {
                DropRecord(c, r);
                return 0.0f;
            }
            m_keep = false;
        }
        // Rival claims on a held point are consulted only after it has been in its slot for more
        // than 0.1. Any state but -1 is final; only free points go on to the tests below.
        const float state = InteractionState(c, r, r.SlotTime > 0.1f);
        if (state != -1.0f) {
            if (state == 1.0f) {
                m_keep = true;
            }
            return state;
        }
        if (r.engaged) {
            return 1.0f;
        }
        const float rested = r.TimeSinceDisengaged(c.Now());
        // A point left less than 60 seconds ago is not chosen again.
        if (rested >= 0.0f && rested < 60.0f) {
            return 0.0f;
        }
        if (IsIdleEvent(r) || PlayMismatch(c, r)) {
            return 0.0f;
        }
        return interest::Proximity(c, r);
    }

private:
    // Set when a call ends with a held point, so that the next call tests availability before
    // looking at interactions. It belongs to the scorer and not to a record, so it carries over
    // between calls.
    bool m_keep = false;
};

class PlayerTargetScorer final : public InteractionScorer {
public:
    using InteractionScorer::InteractionScorer;
    float RawScore(InterestScoreContext& c) override {
        PerceptionInfo& r = *c.Record;
        if (!r.reachable) {
            return 0.0f;
        }
        const PerceptionInfo* touch = c.Slots != nullptr ? c.Slots->Find(5) : nullptr;
        if (touch == nullptr) {
            return 0.0f;
        }
        const float since = touch->TimeSinceDisengaged(c.Now());
        // The touch counts while it has strength or is engaged, and for 2 seconds after release,
        // so a brief lift does not lose the target.
        if (!(touch->TouchStrength > 0.0f || touch->engaged || (since >= 0.0f && since < 2.0f))) {
            return 0.0f;
        }
        if (IsIdleEvent(r)) {
            return 0.0f;
        }
        const float a = DistanceSq(PositionOf(r), PositionOf(*touch));
        if (!(a < 4.0f)) {
            return 0.0f;
        }
        if (!PointAvailable(c, r)) {
            DropRecord(c, r);
            return 0.0f;
        }
        if (const float state = InteractionState(c, r, true); state != -1.0f) {
            return state;
        }
        const Entity* entity = r.entity.Get();
        const bool treasure = entity != nullptr && ReadBool(*entity, TreasureKey(), false);
        // Falls from 1 at the touch to 0 at 2 units, measured on the squared distance: 1 unit away
        // gives 0.75. Treasure adds a full 1, so any such point beats all points without it before
        // weighting.
        return 1.0f - a / 4.0f + (treasure ? 1.0f : 0.0f);
    }
};

class NeedSatisfyingPointScorer final : public InteractionScorer {
public:
    using InteractionScorer::InteractionScorer;
    float RawScore(InterestScoreContext& c) override {
        PerceptionInfo& r = *c.Record;
        if (PlayMismatch(c, r)) {
            return 0.0f;
        }
        const bool available = PointAvailable(c, r);
        // An existing interaction decides alone: 1 if it is the animal's own and the point is
        // available, otherwise the record is dropped. Nearness matters only for unclaimed points.
        if (EntityInteraction* found = On(r, EntityInteractionRegistry::kAnyKind)) {
            if (available && SameEntity(found->GetInitiator(), c.Owner)) {
                return 1.0f;
            }
            DropRecord(c, r);
            return 0.0f;
        }
        return available ? interest::Proximity(c, r) : 0.0f;
    }
};

// Scores just the points the animal cannot have: those taken by another or unavailable. A point
// that is free or its own and also available gives 0, as do idle, engaged and already interacting
// ones.
class NearestPerformancePointScorer final : public InteractionScorer {
public:
    using InteractionScorer::InteractionScorer;
    float RawScore(InterestScoreContext& c) override {
        const PerceptionInfo& r = *c.Record;
        if (IsIdleEvent(r) || r.engaged || r.partOfMyInteraction) {
            return 0.0f;
        }
        EntityInteraction* found = On(r, EntityInteractionRegistry::kAnyKind);
        if ((found == nullptr || SameEntity(found->GetInitiator(), c.Owner)) &&
            PointAvailable(c, r)) {
            return 0.0f;
        }
        return interest::Proximity(c, r);
    }
};

// Builds either kind of scorer from one template: those that accept services receive them, the
// others are default-constructed. The services are copied into the factory, so the caller's struct
// may be a local.
template <class Scorer>
class ScorerFactory final : public InterestScorerFactory {
public:
    explicit ScorerFactory(const InterestScorerServices& services) : m_services(services) {}
    std::unique_ptr<InterestScorer> Create() override {
        if constexpr (std::is_constructible_v<Scorer, const InterestScorerServices&>) {
            return std::make_unique<Scorer>(m_services);
        } else {
            return std::make_unique<Scorer>();
        }
    }

private:
    InterestScorerServices m_services;
};

template <class Scorer>
std::unique_ptr<InterestScorerFactory> MakeFactory(const InterestScorerServices& services) {
    return std::make_unique<ScorerFactory<Scorer>>(services);
}

} // namespace

// Without a clock time stands at 0, so elapsed times do not advance.
float InterestScoreContext::Now() const {
    return Clock != nullptr ? Clock->GetTime() : 0.0f;
}

bool InterestScoreContext::HasPartialRoute() const {
    return Table != nullptr && ReadBool(*Table, HasPartialRouteKey(), false);
}

int32_t InterestScoreContext::TopNeed() const {
    return Table != nullptr ? ReadInt(*Table, TopNeedKey(), 0) : 0;
}

int32_t InterestScoreContext::CurrentBehavior() const {
    return Table != nullptr ? ReadInt(*Table, CurrentBehaviorKey(), 0) : 0;
}

float InterestScorer::WeightedScore(InterestScoreContext& context) {
    const PerceptionInfo* record = context.Record;
    if (record == nullptr || record->entity.Get() == nullptr) {
        return 0.0f;
    }
    // Runs before the in-hand test below, so the scorer's side effects on the record happen even
    // when the final score is 0.
    const float raw = RawScore(context);
    if (record->InHandOnly && record->timeHeldByPlayer <= 0.0f && !record->attached) {
        return 0.0f;
    }
    // The weight scales fixed results as well: a held record at 1 with weight 0.5 ends at 0.5 and
    // can lose to a free one.
    return raw * record->PreferenceWeight;
}

InterestScorerRegistry::InterestScorerRegistry(EntityInteractionRegistry* interactions,
                                               const FrameClock* clock,
                                               IKRPropertyContainer* aiTable) {
    InterestScorerServices store;
    store.Interactions = interactions;
    store.Table = aiTable;
    InterestScorerServices storeAndClock = store;
    storeAndClock.Clock = clock;
    const InterestScorerServices none;
    Register(4, MakeFactory<AmbientScorer>(none));
    Register(0, MakeFactory<ProximityScorer>(none));
    Register(1, MakeFactory<WorldTouchScorer>(none));
    Register(2, MakeFactory<ToyScorer>(none));
    Register(3, MakeFactory<SocialScorer>(none));
    Register(6, MakeFactory<FleePointScorer>(none));
    Register(7, MakeFactory<IncomingObjectScorer>(none));
    Register(11, MakeFactory<GrazePointScorer>(none));
    Register(9, MakeFactory<ReachableProximityScorer>(none));
    Register(12, MakeFactory<DrinkPointScorer>(none));
    Register(14, MakeFactory<PacePointScorer>(none));
    Register(5, MakeFactory<AnimalScorer>(none));
    Register(18, MakeFactory<NearestPerformancePointScorer>(store));
    Register(15, MakeFactory<PerformancePointScorer>(store));
    Register(16, MakeFactory<PlayerTargetScorer>(store));
    Register(10, MakeFactory<FoodScorer>(store));
    Register(13, MakeFactory<SleepPointScorer>(store));
    Register(17, MakeFactory<NeedSatisfyingPointScorer>(store));
    // The only scorer given a clock of its own; its 20-second wait reads that one and falls back
    // to the context's time.
    Register(8, MakeFactory<HidePointScorer>(storeAndClock));
}

InterestScorerRegistry::~InterestScorerRegistry() = default;

void InterestScorerRegistry::Register(int32_t number,
                                      std::unique_ptr<InterestScorerFactory> factory) {
    // Registering a number again replaces its factory but keeps its original place in the order.
    auto& slot = m_factories[number];
    if (!slot) {
        m_order.push_back(number);
    }
    slot = std::move(factory);
}

// Returns null for a number without a factory. The constructor fills 0 to 18, so callers asking
// for higher categories must handle null.
std::unique_ptr<InterestScorer> InterestScorerRegistry::Create(int32_t number) const {
    const auto it = m_factories.find(number);
    return it != m_factories.end() && it->second ? it->second->Create() : nullptr;
}

namespace interest {

// The projected head distance is squared, hence the root: 25 with an exhibit distance of 20 gives
// 1 - 5 / 20 = 0.75. The floor of 0.01 keeps distant records, and those scored with no exhibit
// distance, from dropping out entirely.
float Proximity(const InterestScoreContext& context, const PerceptionInfo& record) {
    const float d = std::sqrt(std::max(record.projectedHeadDistance, 0.0f));
    const float exhibit = context.Exhibit();
    const float p = exhibit > 0.0f ? 1.0f - d / exhibit : 0.0f;
    return std::clamp(p, 0.01f, 1.0f);
}

float Motion(const InterestScoreContext& context, const PerceptionInfo& record) {
    const float s = record.speed;
    const bool moving = std::fabs(s) > 0.1f;
    float m = 0.0f;
    if (moving && s > 0.25f) {
        // Rises from 0 at speed 0.25 to 1 at speed 1; a speed of 0.625 gives 0.5.
        m = std::clamp((s - 0.25f) / (1.0f - 0.25f), 0.0f, 1.0f);
    }
    const PerceptionInfo* best = context.CategoryBest;
    if (m == 1.0f && best != nullptr && best != &record &&
        (best->speed < 0.1f ||
         (std::fabs(best->speed) < std::fabs(s) && record.distance < best->distance))) {
        // Several fast records would all tie at 1. The small bonus lets this one overtake a best
        // record that is nearly still, or one that is both slower and farther away.
        m = 1.05f;
    }
    // The current target keeps a trace of motion while it moves slowly or changed its motion state
    // less than 2 seconds ago, so callers that test for 0 do not treat it as still at once.
    if (record.IsAttentionTarget && m == 0.0f) {
        if (moving || (record.Age > 2.0f && record.MotionStateTime >= 0.0f &&
                       record.MotionStateTime < 2.0f)) {
            return 0.01f;
        }
    }
    return m;
}

float Novelty(const InterestScoreContext& context, const PerceptionInfo& record) {
    // An attention time of -1 marks a record that has had no attention yet: 2 while younger than 5
    // seconds, then 0.25.
    if (record.AttentionTime == -1.0f) {
        return record.Age < 5.0f ? 2.0f : 0.25f;
    }
    if (record.AttentionTime >= 0.0f && record.AttentionTime < record.AttentionSpan) {
        if (!context.NoveltyDecay) {
            return 2.0f;
        }
        // Falls linearly from 2 to 0 over the span: 4 seconds into a span of 10 gives 1.2. The
        // condition above guarantees a span greater than 0 for this division.
        return std::max(0.0f, 2.0f * (record.AttentionSpan - record.AttentionTime) /
                                  record.AttentionSpan);
    }
    return 0.0f;
}

} // namespace interest
