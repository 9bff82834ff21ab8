// The comparisons that read what an animal perceives: one slot of its perception-info
// container, looked up again on every evaluation. A perceiver without a container answers
// false throughout.

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/util/FrameClock.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/PropertyErrorSink.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleComparisons.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleKindFactory.h"
#include "properties/rules/RuleServices.h"
#include "properties/rules/RuleWorldServices.h"
#include "properties/rules/ValueTests.h"

#include <cmath>

using namespace rule_description;

namespace {

// What a perception comparison is made from, common to every kind.
struct PerceptionSource {
    // Read once from the description; the world objects behind it are reached through handles and
    // the container below.
    EntityHandle perceiver;
    IKRPropertyContainer* variableTable = nullptr;
    // Resolved once, in ReadSource. A perceiver that gains a container afterwards is not noticed
    // by a comparison that already exists, while changes inside the container are, since the slot
    // is looked up again for each evaluation.
    KRIntrusivePointer<IPerceptionInfoContainer> container;
    int32_t type = kPerceptionInfoNone;
    IRuleEntityAccess* entities = nullptr;
    // The property name that kinds 55 to 58 look up, either on the perceived entity or in the
    // record's object parameters; the other kinds read it but do not use it.
    StringToken sourceKey;
    bool ignoreScale = false;

    // Null stands for both a missing container and an empty slot. Callers that must tell the two
    // apart test the container themselves first. The pointer is used within one evaluation and not
    // stored, because the slot's content may change between evaluations.
    PerceptionInfo* Find() const { return container ? container->Find(type) : nullptr; }

    // The square of the perceiver's "EntityScale" (1 when unknown or ignored).
    float ScaleSquared() const {
        static const StringToken scaleKey("EntityScale");
        if (ignoreScale || !container) {
            return 1.0f;
        }
        // The perceiver's own entity is taken from the self slot of its container, not from the
        // perceiver handle. If that slot is empty or its entity has no properties, the scale falls
        // back to 1.
        PerceptionInfo* self = container->Find(kPerceptionInfoSelf);
        IKRPropertyContainer* properties =
            self != nullptr ? entities->GetProperties(self->entity) : nullptr;
        const float scale = properties != nullptr ? ReadFloat(*properties, scaleKey, 1.0f) : 1.0f;
        // Squared because the head distance readers multiply by its inverse: a scale of 2 gives 4,
        // so a stored value of 8 is tested as 2.
        return scale * scale;
    }

    // Goes through the entity on each call, so a reading follows the entity's current properties.
    // Callers check the result for null.
    IKRPropertyContainer* PerceivedProperties(const PerceptionInfo& info) const {
        return entities->GetProperties(info.entity);
    }
};

// Reads the fields shared by all kinds. Problems are reported, with the kind's name in the
// message, but do not stop the creation: the caller still gets a source and builds its comparison,
// which answers false for as long as it has no container.
PerceptionSource ReadSource(const IKRPropertyContainer& d, const RuleServices& s,
                            const char* kind) {
    static const StringToken typeKey("PerceptionInfoType");
    static const StringToken sourceKey("SourceKey");
    static const StringToken scaleKey("IgnoreScale");
    PerceptionSource source;
    source.perceiver = ReadEntity(d);
    source.variableTable = ReadVariableTable(d);
    source.entities = s.entities;
    source.container.AssignFrom(
        FindPerceptionContainer(s.entities->GetProperties(source.perceiver)));
    if (!source.container) {
        ReportPropertyError("%s: the perceiver has no \"PerceptionInfoContainer\"", kind);
    }
    // The type is kept as read even when the check below reports it, so an out-of-range number
    // reaches the container's Find unchanged.
    source.type = ReadInt(d, typeKey, kPerceptionInfoNone);
    if (source.type < 0 || source.type >= kPerceptionInfoSlotCount) {
        ReportPropertyError("%s: perception type %d is out of range", kind, source.type);
    }
    source.sourceKey = ReadToken(d, sourceKey, StringToken());
    source.ignoreScale = ReadBool(d, scaleKey, false);
    return source;
}

using FloatReader = float (*)(const PerceptionSource&, const PerceptionInfo&);
using BoolReader = bool (*)(const PerceptionSource&, const PerceptionInfo&);

// A float field through a float value test; an empty slot answers false and leaves the
// last value alone.
class FloatPerceptionComparison final : public IComparison {
public:
    // The initial reader serves just to seed the last value; evaluations use the other one. The
    // body must go through m_source, because the parameter has already been moved from. If the
    // slot is empty now, the last value starts at 0.
    FloatPerceptionComparison(PerceptionSource source, FloatReader read, FloatReader initial,
                              const FloatValueTest& test)
        : m_source(std::move(source)), m_read(read), m_test(test) {
        if (PerceptionInfo* info = m_source.Find()) {
            m_last = initial(m_source, *info);
        }
    }

    bool Evaluate() override {
        PerceptionInfo* info = m_source.Find();
        if (info == nullptr) {
            return false;
        }
        // The test gets the last value along with the fresh reading, so both must be in the same
        // unit and come from the same field.
        return m_test.Evaluate(m_read(m_source, *info), m_last);
    }

private:
    PerceptionSource m_source;
    FloatReader m_read;
    FloatValueTest m_test;
    float m_last = 0.0f;
};

// A bool field through a bool value test; an empty slot tests false.
class BoolPerceptionComparison final : public IComparison {
public:
    // The existence flag seeds the last value from the mere presence of a record; otherwise the
    // reader supplies it. With an empty slot the last value starts as false either way.
    BoolPerceptionComparison(PerceptionSource source, BoolReader read, bool existence,
                             const BoolValueTest& test)
        : m_source(std::move(source)), m_read(read), m_test(test) {
        PerceptionInfo* info = m_source.Find();
        if (existence) {
            m_last = info != nullptr;
        } else if (info != nullptr) {
            m_last = m_read(m_source, *info);
        }
    }

    bool Evaluate() override {
        // A missing container answers false outright, whereas an empty slot below is a reading of
        // false that still goes through the test, which then decides the answer.
        if (!m_source.container) {
            return false;
        }
        PerceptionInfo* info = m_source.Find();
        // The null check has to come first, since the reader takes the record by reference.
        return m_test.Evaluate(info != nullptr && m_read(m_source, *info), m_last);
    }

private:
    PerceptionSource m_source;
    BoolReader m_read;
    BoolValueTest m_test;
    bool m_last = false;
};

// A comparison made of a test function over the slot's record (null when empty).
template <class Settings>
class DirectPerceptionComparison final : public IComparison {
public:
    using Test = bool (*)(const PerceptionSource&, PerceptionInfo*, Settings&);

    // The source and the settings are moved in and belong to this comparison alone, so state kept
    // in the settings is not shared between two comparisons of one kind.
    DirectPerceptionComparison(PerceptionSource source, Test test, Settings settings)
        : m_source(std::move(source)), m_test(test), m_settings(std::move(settings)) {}

    bool Evaluate() override {
        // The test functions rely on this check: the one of kind 43 uses the container without
        // looking at it again. An empty slot is not filtered here, so each test must handle a null
        // record.
        if (!m_source.container) {
            return false;
        }
        // The settings are passed as a mutable reference, which lets a test carry state from one
        // evaluation to the next, as kinds 53 and 61 do.
        return m_test(m_source, m_source.Find(), m_settings);
    }

    // Has an effect for kind 61 alone, whose timer goes back to zero. The other settings inherit
    // an empty Reset, so the last value of kind 53 survives it.
    void Reset() override { m_settings.Reset(); }

private:
    PerceptionSource m_source;
    Test m_test;
    Settings m_settings;
};

// The test's type depends on Settings and is not deduced from the argument, which is what lets
// callers pass a lambda directly. The lambda must capture nothing to become a plain function
// pointer, so whatever a test needs has to travel in the source or the settings.
template <class Settings>
std::unique_ptr<IComparison> MakeDirect(PerceptionSource source,
                                        typename DirectPerceptionComparison<Settings>::Test test,
                                        Settings settings) {
    return MakeRule<DirectPerceptionComparison<Settings>>(std::move(source), test,
                                                          std::move(settings));
}

// One row of the float table. The id is the code the factory is registered under, the name appears
// in error messages, and a null initial reader means that the normal reader also seeds the last
// value.
struct FloatKind {
    int32_t id;
    const char* name;
    FloatReader read;
    // The value shown at creation (the head distances without the scale).
    FloatReader initial;
};

// One row of the bool table. There is no separate initial reader; the existence kind is picked out
// by its id at registration instead.
struct BoolKind {
    int32_t id;
    const char* name;
    BoolReader read;
};

// The count is stored as an integer and converted for the float test. An entity without
// properties, or without the key, counts as 0.
float ReadHearts(const PerceptionSource& s, const PerceptionInfo& info) {
    static const StringToken heartsKey("HeartsTotal");
    IKRPropertyContainer* properties = s.PerceivedProperties(info);
    return properties != nullptr ? static_cast<float>(ReadInt(*properties, heartsKey, 0)) : 0.0f;
}

// To add a plain float kind, add a row here with an id that no other kind uses. The readers get a
// record that is known to exist, but must check whatever they reach through it.
const FloatKind kFloatKinds[] = {
    {24, "PerceptionInfoDistanceComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.distance; }, nullptr},
    {25, "PerceptionInfoPlayerProxyDistanceComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.playerProxyDistance; },
     nullptr},
    {26, "PerceptionInfoHeadDistanceComparison",
     [](const PerceptionSource& s, const PerceptionInfo& i) {
         // The scale is read at every evaluation, so a perceiver that grows changes the result at
         // once. With a scale of 0.5 the factor is 1 / 0.25 = 4, and a stored 3 is tested as 12.
         // With IgnoreScale the stored value is used as it is.
         return i.headDistance * (1.0f / s.ScaleSquared());
     },
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.headDistance; }},
    {27, "PerceptionInfoHeadDistanceIgnoreYComparison",
     [](const PerceptionSource& s, const PerceptionInfo& i) {
         return i.headDistanceIgnoreY * (1.0f / s.ScaleSquared());
     },
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.headDistanceIgnoreY; }},
    {28, "PerceptionInfoHeadDistanceProjectedComparison",
     [](const PerceptionSource& s, const PerceptionInfo& i) {
         return i.projectedHeadDistance * (1.0f / s.ScaleSquared());
     },
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.projectedHeadDistance; }},
    {34, "PerceptionInfoSpeedComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.speed; }, nullptr},
    {35, "PerceptionInfoTransformComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.transformValue; }, nullptr},
    {36, "PerceptionInfoTimeHeldByPlayerComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.timeHeldByPlayer; }, nullptr},
    {37, "PerceptionInfoTimeSinceMouseOverComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.timeSinceMouseOver; },
     nullptr},
    {38, "PerceptionInfoTrustComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) {
         // Trust comes from the variable table attached to the record, not from the perceived
         // entity's properties; 0 is the fallback.
         static const StringToken trustKey("Trust");
         return rule_description::VariableFloat(i.ownerTable.Get(), trustKey, 0.0f);
     },
     nullptr},
    {39, "PerceptionInfoRandomNumberComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.randomNumber; }, nullptr},
    {42, "PerceptionInfoActivationCountComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.activationCount; }, nullptr},
    {49, "PerceptionInfoHeartsComparison", ReadHearts, nullptr},
    {59, "PerceptionInfoVerticalHeadDistanceComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.verticalHeadDistance; },
     nullptr},
    {60, "PerceptionInfoVerticalDistanceComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.verticalDistance; }, nullptr},
};

// An empty slot never reaches these readers: the comparison turns it into false first. That is why
// the existence reader can simply return true.
const BoolKind kBoolKinds[] = {
    {23, "PerceptionInfoExistenceComparison",
     [](const PerceptionSource&, const PerceptionInfo&) { return true; }},
    {29, "PerceptionInfoEngagedComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.engaged; }},
    {40, "PerceptionInfoLookingAtMeComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.lookingAtMe; }},
    {45, "PerceptionInfoReachableComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.reachable; }},
    {47, "PerceptionInfoIncomingComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.incoming; }},
    {52, "PerceptionInfoAttachableComparison",
     [](const PerceptionSource&, const PerceptionInfo& i) { return i.attachable; }},
    {55, "PerceptionInfoBoolPropertyComparison",
     [](const PerceptionSource& s, const PerceptionInfo& i) {
         // Looks on the perceived entity itself, while kind 56 looks in the object parameters held
         // by the record. In both, a missing map or key reads as false.
         IKRPropertyContainer* properties = s.PerceivedProperties(i);
         return properties != nullptr && ReadBool(*properties, s.sourceKey, false);
     }},
    {56, "PerceptionInfoBoolObjectParamComparison",
     [](const PerceptionSource& s, const PerceptionInfo& i) {
         return i.objectParameters && ReadBool(*i.objectParameters, s.sourceKey, false);
     }},
};

// Settings of the direct kinds. Each has a Reset for the comparison's own.
struct NoState {
    // Lets the comparison call Reset on any settings type without a special case for those that
    // have nothing to reset.
    void Reset() {}
};

// Shared by several kinds, each using a part of it. Kinds 41 and 54 use the value, 51 the
// threshold, 48, 57 and 58 the token; the flag selects the attachment field in 46 and the map to
// read in 57 and 58. All but 41 also compare their result with testValue.
struct ExpectedValue : NoState {
    bool testValue = false;
    int32_t value = 0;
    bool flag = false;
    float threshold = 0.0f;
    StringToken token;
};

struct InteractionSettings : NoState {
    bool testValue = false;
    bool includeMine = false;
    // 6 stands for an interaction of whatever type; other numbers are handed to the interaction
    // service as a specific type.
    int32_t type = 6;
    IEntityInteractionService* interactions = nullptr;
};

struct SightSettings : NoState {
    bool testValue = true;
    IRulePhysics* physics = nullptr;
    // Found at creation from the perceiver's properties and kept. When it is null no ray is cast
    // and the target counts as seen.
    KRIntrusivePointer<IBehaviorComponent> behavior;
};

// Filled by position from a braced list, test first and clock second, so the order of these
// members matters. It does not derive from NoState because it has a Reset of its own.
struct ReachableTimer {
    FloatValueTest test;
    const FrameClock* clock;
    float seconds = 0.0f;
    float last = 0.0f;
    // The last value handed to the float test is left as it was; just the count starts over.
    void Reset() { seconds = 0.0f; }
};

// The NoState base takes the first place in the braced list that builds this, ahead of the test
// and the variable.
struct ObjectValueSettings : NoState {
    FloatValueTest test;
    StringToken variable;
    float last = 0.0f;
};

// A heading from a world matrix: its third row is the forward axis.
float Heading(const Matrix44& world) {
    // The quarter turn taken off makes a forward axis along +z give 0: atan2(1, 0) is 1.5708.
    // Forward along +x gives atan2(0, -1) - 1.5708 = 1.5708, and along -x gives -1.5708. Results
    // run from about -4.71 to 1.57, not symmetrically around zero.
    return std::atan2(world.At(2, 2), -world.At(2, 0)) - 1.5707964f;
}

// The translation sits in the fourth row, matching the row layout that the heading uses.
Vector3 Position(const Matrix44& world) {
    Vector3 position;
    position.x = world.At(3, 0);
    position.y = world.At(3, 1);
    position.z = world.At(3, 2);
    return position;
}

// An empty slot, a missing map and a missing key all give the default token, so the caller cannot
// tell them apart and compares that token like any other.
StringToken PerceivedToken(const PerceptionSource& s, const PerceptionInfo* info, bool object) {
    if (info == nullptr) {
        return StringToken();
    }
    const IKRPropertyContainer* map =
        object ? info->objectParameters.Get() : s.PerceivedProperties(*info);
    return map != nullptr ? ReadToken(*map, s.sourceKey, StringToken()) : StringToken();
}

} // namespace

// The factories run long after this call, so each captures its own copy of the services and of its
// table row. The pointers inside the services are copied as they are and must outlive the
// registry's factories.
void RegisterPerceptionComparisons(ComparisonFactoryRegistry& registry, const RuleServices& s) {
    // Static so that the lambdas below can use it without capturing it, which also keeps it valid
    // after this function returns.
    static const StringToken testBoolKey("TestValueBool");
    for (const FloatKind& kind : kFloatKinds) {
        registry.Register(
            kind.id, MakeKindFactory<IComparisonFactory>([s, kind](IKRPropertyContainer& d) {
                // Made in a statement of its own because the value test needs the variable table
                // from it before the source is moved away.
                PerceptionSource source = ReadSource(d, s, kind.name);
                FloatValueTest test(source.variableTable, s.clock, FloatValueTest::Read(d));
                return MakeRule<FloatPerceptionComparison>(
                    std::move(source), kind.read,
                    kind.initial != nullptr ? kind.initial : kind.read, test);
            }));
    }
    for (const BoolKind& kind : kBoolKinds) {
        registry.Register(kind.id,
                          MakeKindFactory<IComparisonFactory>([s, kind](IKRPropertyContainer& d) {
                              // Kind 23 is the one whose last value is seeded from the record's
                              // presence.
                              return MakeRule<BoolPerceptionComparison>(
                                  ReadSource(d, s, kind.name), kind.read, kind.id == 23,
                                  BoolValueTest(s.clock, BoolValueTest::Read(d)));
                          }));
    }

    registry.Register(41, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          static const StringToken directionKey("Direction");
                          ExpectedValue settings;
                          settings.value = ReadInt(d, directionKey, 0);
                          return MakeDirect<ExpectedValue>(
                              ReadSource(d, s, "PerceptionInfoPeekDirectionComparison"),
                              [](const PerceptionSource&, PerceptionInfo* info, ExpectedValue& e) {
                                  // An empty slot answers false whatever direction is asked for,
                                  // and there is no TestValueBool to invert the result.
                                  return info != nullptr && info->peekDirection == e.value;
                              },
                              settings);
                      }));
    registry.Register(43, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          return MakeDirect<NoState>(
                              ReadSource(d, s, "PerceptionInfoOrientationComparison"),
                              [](const PerceptionSource& src, PerceptionInfo* info, NoState&) {
                                  // The other side of the comparison is the perceiver's own
                                  // record, so an empty self slot makes the answer false just like
                                  // an empty perceived slot.
                                  PerceptionInfo* self = src.container->Find(kPerceptionInfoSelf);
                                  Matrix44 first;
                                  Matrix44 second;
                                  // The null checks must stay ahead of the transform lookups,
                                  // which read the entity from the records. The limit applied
                                  // afterwards is about 10 degrees. Headings of 1.5 and -4.7 point
                                  // nearly the same way, yet their difference of 6.2 fails it.
                                  if (info == nullptr || self == nullptr ||
                                      !src.entities->GetWorldTransform(info->entity, first) ||
                                      !src.entities->GetWorldTransform(self->entity, second)) {
                                      return false;
                                  }
                                  // No wrap-around: data is tuned to the plain difference.
                                  return std::fabs(Heading(first) - Heading(second)) < 0.175f;
                              },
                              NoState());
                      }));
    registry.Register(
        44, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
            static const StringToken includeKey("IncludeMyInteraction");
            static const StringToken typeKey("EntityInteractionType");
            InteractionSettings settings;
            settings.testValue = ReadBool(d, testBoolKey, false);
            settings.includeMine = ReadBool(d, includeKey, false);
            settings.type = ReadInt(d, typeKey, 6);
            settings.interactions = s.interactions;
            return MakeDirect<InteractionSettings>(
                ReadSource(d, s, "InteractionExistenceComparison"),
                [](const PerceptionSource& src, PerceptionInfo* info, InteractionSettings& e) {
                    bool found = false;
                    if (info != nullptr) {
                        if (e.type == 6) {
                            // With the default type, an entity busy in the perceiver's own
                            // interaction counts as having none unless IncludeMyInteraction is
                            // set. Otherwise a role as either initiator or target is enough,
                            // whoever the partner is.
                            if (!e.includeMine && info->partOfMyInteraction) {
                                found = false;
                            } else {
                                found = e.interactions->HasInteractionAsInitiator(info->entity) ||
                                        e.interactions->HasInteractionAsTarget(info->entity);
                            }
                        } else {
                            // A specific type asks about an interaction between the perceiver and
                            // this entity, so IncludeMyInteraction plays no part here.
                            found =
                                e.interactions->HasInteraction(src.perceiver, info->entity, e.type);
                        }
                    }
                    // An empty slot arrives here as not found, so with TestValueBool false, which
                    // is also the default, it answers true.
                    return found == e.testValue;
                },
                settings);
        }));
    registry.Register(46, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          static const StringToken otherKey("AttachedToAnotherAnimal");
                          ExpectedValue settings;
                          settings.testValue = ReadBool(d, testBoolKey, false);
                          settings.flag = ReadBool(d, otherKey, false);
                          return MakeDirect<ExpectedValue>(
                              ReadSource(d, s, "PerceptionInfoAttachedComparison"),
                              [](const PerceptionSource&, PerceptionInfo* info, ExpectedValue& e) {
                                  // The flag chooses which of two fields of the record is read. An
                                  // empty slot counts as not attached and therefore matches an
                                  // expected value of false.
                                  const bool attached =
                                      info != nullptr &&
                                      (e.flag ? info->attachedToAnotherAnimal : info->attached);
                                  return attached == e.testValue;
                              },
                              settings);
                      }));
    registry.Register(48, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          static const StringToken variableKey("VariableToTest");
                          static const StringToken zero("zero");
                          ExpectedValue settings;
                          settings.token = ReadToken(d, variableKey, zero);
                          // The expected value is stored in the description under the tag's own
                          // name, not under TestValueBool. If VariableToTest names a tag T, the
                          // entry T says whether the tag must be true or false, and a missing
                          // entry means false. The token must therefore be read first.
                          settings.testValue = ReadBool(d, settings.token, false);
                          return MakeDirect<ExpectedValue>(
                              ReadSource(d, s, "ObjectTagComparison"),
                              [](const PerceptionSource&, PerceptionInfo* info, ExpectedValue& e) {
                                  // Unlike in kind 46, an empty slot fails even when the expected
                                  // value is false. A record without object parameters does go on
                                  // to the comparison, with the tag taken as false.
                                  if (info == nullptr) {
                                      return false;
                                  }
                                  const bool tag =
                                      info->objectParameters &&
                                      ReadBool(*info->objectParameters, e.token, false);
                                  return tag == e.testValue;
                              },
                              settings);
                      }));
    registry.Register(
        50, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
            SightSettings settings;
            settings.testValue = ReadBool(d, testBoolKey, true);
            settings.physics = s.physics;
            // Uses the entity of the description directly, since the source is not read until the
            // call below.
            settings.behavior.AssignFrom(
                FindBehaviorComponent(s.entities->GetProperties(ReadEntity(d))));
            return MakeDirect<SightSettings>(
                ReadSource(d, s, "PerceptionInfoLineOfSightComparison"),
                [](const PerceptionSource& src, PerceptionInfo* info, SightSettings& e) {
                    bool sight = false;
                    if (info != nullptr) {
                        // A perceived entity is taken as visible until a ray proves otherwise. It
                        // stays so without a behavior component, without a transform for the
                        // target, or when the ray hits nothing.
                        sight = true;
                        Matrix44 eye;
                        Matrix44 target;
                        if (e.behavior && src.entities->GetWorldTransform(info->entity, target)) {
                            e.behavior->GetReferenceTransform(eye);
                            Vector3 to = Position(target);
                            // Aims a little above the target's origin rather than at the origin
                            // itself.
                            to.y += 0.25f;
                            RayHit hit;
                            // Layer 6: everything but animals.
                            if (e.physics->CastRay(6, Position(eye), to, hit)) {
                                // A hit on the target itself is no obstacle, and neither is one in
                                // the last tenth of the ray. Another object hit at fraction 0.5
                                // blocks the view; at 0.93 it does not.
                                sight = hit.entity.GetId() == info->entity.GetId() ||
                                        hit.fraction >= 0.9f;
                            }
                        }
                    }
                    return sight == e.testValue;
                },
                std::move(settings));
        }));
    registry.Register(51, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          static const StringToken floatKey("TestValueFloat");
                          ExpectedValue settings;
                          settings.testValue = ReadBool(d, testBoolKey, true);
                          settings.threshold = ReadFloat(d, floatKey, 0.0f);
                          return MakeDirect<ExpectedValue>(
                              ReadSource(d, s, "PerceptionInfoInFrontOfMeComparison"),
                              [](const PerceptionSource&, PerceptionInfo* info, ExpectedValue& e) {
                                  // The comparison is strict: with a threshold of 0, a value of
                                  // exactly 0 is not in front. An empty slot is not in front
                                  // either, so it satisfies an expected value of false.
                                  const bool inFront =
                                      info != nullptr && e.threshold < info->inFrontValue;
                                  return inFront == e.testValue;
                              },
                              settings);
                      }));
    registry.Register(
        53, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
            static const StringToken variableKey("VariableToTest");
            static const StringToken zero("zero");
            PerceptionSource source = ReadSource(d, s, "PerceptionInfoObjectValueComparison");
            // The empty braces initialise the NoState base. The variable table has to be taken
            // from the source here, before the source is moved into the comparison.
            ObjectValueSettings settings{
                {},
                FloatValueTest(source.variableTable, s.clock, FloatValueTest::Read(d)),
                ReadToken(d, variableKey, zero)};
            // Seeds the last value with the variable's current reading, as the float kinds do.
            // With an empty slot it keeps its 0.
            if (PerceptionInfo* info = source.Find()) {
                settings.last = info->objectParameters
                                    ? ReadFloat(*info->objectParameters, settings.variable, 0.0f)
                                    : 0.0f;
            }
            return MakeDirect<ObjectValueSettings>(
                std::move(source),
                [](const PerceptionSource&, PerceptionInfo* info, ObjectValueSettings& e) {
                    // Leaves before the test runs, so the last value stays what it was until a
                    // record is present again.
                    if (info == nullptr) {
                        return false;
                    }
                    const float value = info->objectParameters
                                            ? ReadFloat(*info->objectParameters, e.variable, 0.0f)
                                            : 0.0f;
                    return e.test.Evaluate(value, e.last);
                },
                std::move(settings));
        }));
    registry.Register(54, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
                          static const StringToken testTypeKey("PerceptionInfoTestType");
                          ExpectedValue settings;
                          settings.value = ReadInt(d, testTypeKey, kPerceptionInfoNone);
                          settings.testValue = ReadBool(d, testBoolKey, false);
                          return MakeDirect<ExpectedValue>(
                              ReadSource(d, s, "PerceptionInfoTypeComparison"),
                              [](const PerceptionSource&, PerceptionInfo* info, ExpectedValue& e) {
                                  // Needs a record in either case, then compares the outcome with
                                  // the expected value. As TestValueBool defaults to false, a
                                  // description that omits it asks for a type other than the given
                                  // one: a record of type 3 passes against 4 and fails against 3.
                                  return info != nullptr && (info->type == e.value) == e.testValue;
                              },
                              settings);
                      }));
    // The two kinds differ in the map they read and in their name: 57 looks at the perceived
    // entity's properties, 58 at the record's object parameters. The id is captured so that one
    // body serves both.
    for (int32_t id : {57, 58}) {
        registry.Register(
            id, MakeKindFactory<IComparisonFactory>([s, id](IKRPropertyContainer& d) {
                static const StringToken testKey("TestValueString");
                ExpectedValue settings;
                settings.token = ReadToken(d, testKey, StringToken());
                settings.testValue = ReadBool(d, testBoolKey, true);
                settings.flag = id == 58;
                return MakeDirect<ExpectedValue>(
                    ReadSource(d, s,
                               id == 57 ? "PerceptionInfoStringTokenPropertyComparison"
                                        : "PerceptionInfoStringTokenObjectParamComparison"),
                    [](const PerceptionSource& src, PerceptionInfo* info, ExpectedValue& e) {
                        // An empty slot is not rejected here; its default token is compared too.
                        // With an expected name set and TestValueBool false, an empty slot thus
                        // answers true.
                        return (PerceivedToken(src, info, e.flag) == e.token) == e.testValue;
                    },
                    settings);
            }));
    }
    registry.Register(
        61, MakeKindFactory<IComparisonFactory>([s](IKRPropertyContainer& d) {
            PerceptionSource source =
                ReadSource(d, s, "PerceptionInfoTimeSinceReachableComparison");
            // The count starts at 0 at creation, whether or not the entity is reachable at that
            // moment.
            ReachableTimer timer{
                FloatValueTest(source.variableTable, s.clock, FloatValueTest::Read(d)), s.clock};
            return MakeDirect<ReachableTimer>(
                std::move(source),
                [](const PerceptionSource&, PerceptionInfo* info, ReachableTimer& t) {
                    // While the slot is empty the count is neither advanced nor cleared, and goes
                    // on from the same value once a record is back, even if that record is for
                    // another entity.
                    if (info == nullptr) {
                        return false;
                    }
                    // Time is added per evaluation, one frame's delta each, so the count follows
                    // real time as long as this is evaluated once a frame. Three unreachable
                    // evaluations at 0.05 give 0.15, and a reachable one returns it to 0. The
                    // update comes before the test, so the current frame is included.
                    t.seconds = info->reachable ? 0.0f : t.seconds + t.clock->GetDeltaTime();
                    return t.test.Evaluate(t.seconds, t.last);
                },
                std::move(timer));
        }));
}
