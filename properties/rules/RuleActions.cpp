// The actions that set variables, write perception records and drive behaviour graphs.
// Variables are looked up by name on every execution; a missing table, record, component or
// variable makes an action do nothing.

#include "properties/rules/RuleActions.h"

#include "core/math/Vector3.h"
#include "core/util/FrameClock.h"
#include "core/util/IRandomGenerator.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleKindFactory.h"
#include "properties/rules/RuleServices.h"
#include "properties/rules/RuleWorldServices.h"

#include <cmath>
#include <vector>

using namespace rule_description;

// Each of the value, minimum and maximum has two settings: the name of a table variable and a
// constant used as its fallback. The caller picks the default value name because the kinds of
// action differ in it; the limits default to the variable "zero". Only settings are read here, so
// the variables themselves may change between executions.
FloatSetter FloatSetter::Read(const IKRPropertyContainer& d, const StringToken& valueDefault) {
    static const StringToken valueKey("VarValue");
    static const StringToken valueFloatKey("VarValueFloat");
    static const StringToken minKey("MinVarValue");
    static const StringToken minFloatKey("MinVarValueFloat");
    static const StringToken maxKey("MaxVarValue");
    static const StringToken maxFloatKey("MaxVarValueFloat");
    static const StringToken perSecondKey("ApplyValuePerSecond");
    static const StringToken addKey("AddValueToCurrent");
    static const StringToken zero("zero");
    FloatSetter setter;
    setter.valueName = ReadToken(d, valueKey, valueDefault);
    setter.value = ReadFloat(d, valueFloatKey, -1.0f);
    setter.minName = ReadToken(d, minKey, zero);
    setter.minValue = ReadFloat(d, minFloatKey, -1.0f);
    setter.maxName = ReadToken(d, maxKey, zero);
    setter.maxValue = ReadFloat(d, maxFloatKey, -1.0f);
    setter.perSecond = ReadBool(d, perSecondKey, false);
    setter.addToCurrent = ReadBool(d, addKey, false);
    return setter;
}

// The limits are looked up anew at each call. The lower one is tested first and wins when the two
// cross: with low 5 and high 2, a v of 3 gives 5. With low 0 and high 10, a v of 12 gives 10.
float FloatSetter::Clamp(const IKRPropertyContainer* table, float v) const {
    const float low = VariableFloat(table, minName, minValue);
    if (low > v) {
        return low;
    }
    const float high = VariableFloat(table, maxName, maxValue);
    return high < v ? high : v;
}

// The per-second mode takes precedence over adding, and a plain set returns the value without
// applying the limits. With current 4, value 2 and a frame of 0.5 seconds, per second gives 5,
// adding gives 6 and a plain set gives 2; a maximum of 4.5 cuts the first two to 4.5 and leaves
// the 2.
float FloatSetter::Apply(const IKRPropertyContainer* table, float current,
                         float deltaSeconds) const {
    const float v = VariableFloat(table, valueName, value);
    if (perSecond) {
        return Clamp(table, current + v * deltaSeconds);
    }
    if (addToCurrent) {
        return Clamp(table, v + current);
    }
    return v;
}

namespace {

AMV_RULE_KEY(ZeroName, "zero")
AMV_RULE_KEY(OneName, "one")
AMV_RULE_KEY(VarToSetKey, "VarToSet")
AMV_RULE_KEY(VarValueBoolKey, "VarValueBool")
AMV_RULE_KEY(VariableToSetKey, "VariableToSet")
AMV_RULE_KEY(PerceptionTypeKey, "PerceptionInfoType")

// What an action resolves of its owner when it is made.
struct ActionOwner {
    EntityHandle entity;
    // A plain pointer, unlike the two counted ones below: the table must outlive the action.
    IKRPropertyContainer* table = nullptr;
    KRIntrusivePointer<IPerceptionInfoContainer> container;
    KRIntrusivePointer<IBehaviorComponent> behavior;
    int32_t type = kPerceptionInfoNone;

    // Looks the slot up at each call instead of keeping the record, so an action follows whatever
    // the AI has put in the slot since. Null covers both an owner without a container and an empty
    // slot, so one check serves the callers.
    PerceptionInfo* Find() const { return container ? container->Find(type) : nullptr; }
};

ActionOwner ReadOwner(const IKRPropertyContainer& d, const RuleServices& s) {
    ActionOwner owner;
    owner.entity = ReadEntity(d);
    owner.table = ReadVariableTable(d);
    // The container and the behaviour component are looked up only here, when the action is made;
    // one given to the entity later is not picked up by an existing action. An entity without
    // properties leaves both empty.
    IKRPropertyContainer* properties = s.entities->GetProperties(owner.entity);
    owner.container.AssignFrom(FindPerceptionContainer(properties));
    owner.behavior.AssignFrom(FindBehaviorComponent(properties));
    owner.type = ReadInt(d, PerceptionTypeKey(), kPerceptionInfoNone);
    return owner;
}

class NullAction final : public IAction {
public:
    void Execute() override {}
};

// An action made of a function over its owner and settings.
template <class Settings>
class OwnerAction final : public IAction {
public:
    using Run = void (*)(ActionOwner&, Settings&);
    // Run is a plain function pointer, so the functions given here cannot capture anything:
    // whatever they need at execution must travel in the owner or the settings. Both are passed by
    // mutable reference, which lets an action keep state from one execution to the next, as the
    // wave's time does.
    OwnerAction(ActionOwner owner, Run run, Settings settings)
        : m_owner(std::move(owner)), m_run(run), m_settings(std::move(settings)) {}
    void Execute() override { m_run(m_owner, m_settings); }

private:
    ActionOwner m_owner;
    Run m_run;
    Settings m_settings;
};

template <class Settings>
std::unique_ptr<IAction> MakeOwnerAction(ActionOwner owner, typename OwnerAction<Settings>::Run run,
                                         Settings settings) {
    return MakeRule<OwnerAction<Settings>>(std::move(owner), run, std::move(settings));
}

// Shared by many actions, each of which fills only the fields its function reads. The clock and
// the generator stay null unless the factory sets them, so a function that uses one depends on its
// factory having copied it from the services.
struct ValueSettings {
    StringToken name;
    bool flag = false;
    int32_t number = 0;
    float amount = 0.0f;
    StringToken token;
    const FrameClock* clock = nullptr;
    IRandomGenerator* random = nullptr;
};

struct SetterSettings {
    StringToken name;
    FloatSetter setter;
    const FrameClock* clock = nullptr;
};

struct WaveSettings {
    StringToken name;
    // The three inputs are names of table variables, not numbers, so the wave can be reshaped
    // while it runs.
    StringToken amplitude;
    StringToken frequency;
    StringToken offset;
    const FrameClock* clock = nullptr;
    // Seconds this action has accumulated over its own executions; two wave actions therefore run
    // with separate phases.
    float time = 0.0f;
};

// Property updaters: names of the target and of the inputs, all floats of the table.
struct UpdaterSettings {
    StringToken target;
    // Filled in the order in which MakeUpdater gets its keys, so inputs[0] belongs to the first
    // key. Six is the limit for a kind: the value buffers that ReadInputs fills have the same
    // size.
    StringToken inputs[6];
    int32_t count = 0;
};

// The target must already exist as a float, so an updater changes variables but does not add them.
// On false the values may be only partly filled and must not be used.
bool ReadInputs(const ActionOwner& owner, const UpdaterSettings& u, float* values) {
    if (owner.table == nullptr ||
        owner.table->GetValueOrDefault<float>(u.target, nullptr) == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < u.count; ++i) {
        if (!HasVariableFloat(owner.table, u.inputs[i], values[i])) {
            return false;
        }
    }
    return true;
}

// Builds the action shared by the three property updaters. An input the description does not name
// falls back to the variable "zero", or to "one" for the keys also listed in oneKeys. The kind is
// used only in the error messages.
std::unique_ptr<IAction> MakeUpdater(IKRPropertyContainer& d, const RuleServices& s,
                                     const char* kind, std::initializer_list<const char*> keys,
                                     std::initializer_list<const char*> oneKeys,
                                     OwnerAction<UpdaterSettings>::Run run) {
    static const StringToken targetKey("PropertyToUpdate");
    ActionOwner owner = ReadOwner(d, s);
    UpdaterSettings settings;
    settings.target = ReadToken(d, targetKey, ZeroName());
    for (const char* key : keys) {
        bool one = false;
        for (const char* oneKey : oneKeys) {
            // Compared as tokens because two equal string literals need not have the same address.
            one = one || StringToken(oneKey) == StringToken(key);
        }
        settings.inputs[settings.count++] = ReadToken(d, key, one ? OneName() : ZeroName());
    }
    // A trial read whose values are dropped: it only reports a missing table or variable early.
    // The action is made regardless, since each execution checks again and starts working once the
    // variables exist.
    float values[6];
    if (owner.table == nullptr) {
        ReportPropertyError("%s: no variable table", kind);
    } else if (!ReadInputs(owner, settings, values)) {
        ReportPropertyError("%s: the variable table lacks a variable the action names", kind);
    }
    return MakeOwnerAction<UpdaterSettings>(std::move(owner), run, std::move(settings));
}

// Executes its children in list order.
class ActionGroup final : public IAction {
public:
    explicit ActionGroup(std::vector<std::unique_ptr<IAction>> children)
        : m_children(std::move(children)) {}
    void Execute() override {
        for (const auto& child : m_children) {
            // A child may be null because a factory can refuse its description, as the peek
            // direction action does without a direction; its siblings still run.
            if (child != nullptr) {
                child->Execute();
            }
        }
    }

private:
    std::vector<std::unique_ptr<IAction>> m_children;
};

class ControllerActionAdapter final : public IAction {
public:
    // Takes ownership of the controller, which is deleted with the action.
    explicit ControllerActionAdapter(IRuleUpdatable* controller) : m_controller(controller) {}
    void Execute() override {
        if (m_controller != nullptr) {
            // One execution is one update, so the controller advances only as often as the rule
            // executes the action.
            m_controller->Update();
        }
    }

private:
    std::unique_ptr<IRuleUpdatable> m_controller;
};

template <class Make>
void Add(ActionFactoryRegistry& registry, int32_t id, Make make) {
    registry.Register(id, MakeKindFactory<IActionFactory>(std::move(make)));
}

} // namespace

// Binds each kind number to a factory that reads the description once and returns an action ready
// to run repeatedly. The factories hold their own copy of the services, but the pointers in it are
// shared, so the clock, the generator and the other services must outlive the factories and the
// actions made by them.
void RegisterPropertyActions(ActionFactoryRegistry& registry, const RuleServices& s) {
    Add(registry, 0, [](IKRPropertyContainer&) { return MakeRule<NullAction>(); });
    Add(registry, 1, [s](IKRPropertyContainer& d) {
        ValueSettings v;
        v.name = ReadToken(d, VarToSetKey(), ZeroName());
        v.flag = ReadBool(d, VarValueBoolKey(), false);
        return MakeOwnerAction<ValueSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, ValueSettings& x) {
                if (o.table != nullptr) {
                    KRPropertyMap::SetBool(*o.table, x.name, x.flag);
                }
            },
            v);
    });
    Add(registry, 2, [s](IKRPropertyContainer& d) {
        SetterSettings v{ReadToken(d, VarToSetKey(), ZeroName()),
                         FloatSetter::Read(d, StringToken()), s.clock};
        return MakeOwnerAction<SetterSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, SetterSettings& x) {
                if (o.table == nullptr) {
                    return;
                }
                // A variable the table lacks counts as 0, so accumulation begins there. The
                // current value matters only when the setter adds or applies per second.
                const float current = VariableFloat(o.table, x.name, 0.0f);
                KRPropertyMap::SetFloat(*o.table, x.name,
                                        x.setter.Apply(o.table, current, x.clock->GetDeltaTime()));
            },
            v);
    });
    Add(registry, 3, [s](IKRPropertyContainer& d) {
        static const StringToken valueKey("VarValueString");
        ValueSettings v;
        v.name = ReadToken(d, VarToSetKey(), ZeroName());
        v.token = ReadToken(d, valueKey, StringToken());
        return MakeOwnerAction<ValueSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, ValueSettings& x) {
                if (o.table != nullptr) {
                    KRPropertyMap::SetStringToken(*o.table, x.name, x.token);
                }
            },
            v);
    });
    // The result goes to the behaviour graph, while the value and its limits are still read from
    // the owner's table.
    Add(registry, 4, [s](IKRPropertyContainer& d) {
        SetterSettings v{ReadToken(d, VariableToSetKey(), ZeroName()),
                         FloatSetter::Read(d, ZeroName()), s.clock};
        // Never added to the current value: only applied per second.
        v.setter.addToCurrent = false;
        return MakeOwnerAction<SetterSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, SetterSettings& x) {
                if (!o.behavior) {
                    return;
                }
                float current = 0.0f;
                // The current value is fetched only for the per-second mode, the one mode left
                // that uses it. When the graph lacks the variable the start is set to 0 again, so
                // nothing GetFloat may have written counts.
                if (x.setter.perSecond && !o.behavior->GetFloat(x.name, current)) {
                    current = 0.0f;
                }
                o.behavior->SetFloat(x.name,
                                     x.setter.Apply(o.table, current, x.clock->GetDeltaTime()));
            },
            v);
    });
    Add(registry, 5, [s](IKRPropertyContainer& d) {
        static const StringToken valueKey("VarValueInt");
        static const StringToken addKey("AddValueToCurrent");
        ValueSettings v;
        v.name = ReadToken(d, VariableToSetKey(), ZeroName());
        v.number = ReadInt(d, valueKey, -1);
        // The flag here means add rather than a value to store.
        v.flag = ReadBool(d, addKey, false);
        return MakeOwnerAction<ValueSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, ValueSettings& x) {
                if (!o.behavior) {
                    return;
                }
                if (!x.flag) {
                    o.behavior->SetInt(x.name, x.number);
                    return;
                }
                int32_t current = 0;
                // Adding needs a current value, so nothing is written when the graph lacks the
                // variable, whereas the plain set above does not check. With the default number of
                // -1, a variable at 3 becomes 2.
                if (o.behavior->GetInt(x.name, current)) {
                    o.behavior->SetInt(x.name, current + x.number);
                }
            },
            v);
    });
    Add(registry, 6, [s](IKRPropertyContainer& d) {
        ValueSettings v;
        v.name = ReadToken(d, VariableToSetKey(), ZeroName());
        v.flag = ReadBool(d, VarValueBoolKey(), false);
        return MakeOwnerAction<ValueSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, ValueSettings& x) {
                if (o.behavior) {
                    o.behavior->SetBool(x.name, x.flag);
                }
            },
            v);
    });
    // Both kinds apply a setter to one float of the perception record and differ only in the
    // field: 7 the time since mouse-over, 17 the activation count.
    for (int32_t id : {7, 17}) {
        Add(registry, id, [s, id](IKRPropertyContainer& d) {
            SetterSettings v{StringToken(), FloatSetter::Read(d, StringToken()), s.clock};
            // The kind is decided once, when the action is made. Neither function may capture,
            // because both must convert to the same function pointer type.
            auto run = id == 7 ? [](ActionOwner& o, SetterSettings& x) {
                if (PerceptionInfo* info = o.Find()) {
                    info->timeSinceMouseOver = x.setter.Apply(o.table, info->timeSinceMouseOver,
                                                              x.clock->GetDeltaTime());
                }
            }
                               : [](ActionOwner& o, SetterSettings& x) {
                                     if (PerceptionInfo* info = o.Find()) {
                                         info->activationCount = x.setter.Apply(
                                             o.table, info->activationCount,
                                             x.clock->GetDeltaTime());
                                     }
                                 };
            return MakeOwnerAction<SetterSettings>(ReadOwner(d, s), run, v);
        });
    }
    Add(registry, 8, [s](IKRPropertyContainer& d) {
        static const StringToken eventKey("EventToSend");
        ValueSettings v;
        v.token = ReadToken(d, eventKey, StringToken());
        return MakeOwnerAction<ValueSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, ValueSettings& x) {
                if (o.behavior) {
                    o.behavior->SendEvent(x.token);
                }
            },
            v);
    });
    Add(registry, 13, [s](IKRPropertyContainer& d) {
        ValueSettings v;
        v.flag = ReadBool(d, VarValueBoolKey(), false);
        return MakeOwnerAction<ValueSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, ValueSettings& x) {
                if (PerceptionInfo* info = o.Find()) {
                    info->incoming = x.flag;
                }
            },
            v);
    });
    Add(registry, 14, [s](IKRPropertyContainer& d) {
        ValueSettings v;
        v.flag = ReadBool(d, VarValueBoolKey(), false);
        v.clock = s.clock;
        return MakeOwnerAction<ValueSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, ValueSettings& x) {
                if (PerceptionInfo* info = o.Find()) {
                    // SetEngaged stamps the time only on a change, so running this repeatedly does
                    // not restart the count: engaged at 10 and again at 12, the record reports 5
                    // seconds at time 15.
                    info->SetEngaged(x.flag, x.clock->GetTime());
                }
            },
            v);
    });
    Add(registry, 15, [s](IKRPropertyContainer& d) {
        static const StringToken resetKey("ResetValue");
        ValueSettings v;
        v.flag = ReadBool(d, resetKey, false);
        v.random = s.random;
        return MakeOwnerAction<ValueSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, ValueSettings& x) {
                if (PerceptionInfo* info = o.Find()) {
                    // A draw is scaled by 32767, so 16384 becomes about 0.5. The reset value of -1
                    // cannot be mistaken for a draw that is not negative.
                    info->randomNumber =
                        x.flag ? -1.0f : static_cast<float>(x.random->Rand()) / 32767.0f;
                }
            },
            v);
    });
    Add(registry, 16, [s](IKRPropertyContainer& d) -> std::unique_ptr<IAction> {
        static const StringToken directionKey("Direction");
        // The direction has no usable default here, so a description without one yields no action
        // at all; callers must expect the null.
        if (!Require(d, directionKey, "SetPerceptionInfoPeekDirectionAction")) {
            return nullptr;
        }
        ValueSettings v;
        v.number = ReadInt(d, directionKey, 0);
        return MakeOwnerAction<ValueSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, ValueSettings& x) {
                if (PerceptionInfo* info = o.Find()) {
                    info->peekDirection = x.number;
                }
            },
            v);
    });
    Add(registry, 18, [s](IKRPropertyContainer& d) {
        ValueSettings v;
        v.clock = s.clock;
        return MakeOwnerAction<ValueSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, ValueSettings& x) {
                if (PerceptionInfo* info = o.Find()) {
                    // Stamps the moment of execution, unconditionally: a second run overwrites the
                    // first time.
                    info->hidePointEvalTime = x.clock->GetTime();
                }
            },
            v);
    });
    Add(registry, 23, [s](IKRPropertyContainer& d) {
        static const StringToken nameKey("VariableName");
        static const StringToken amplitudeKey("Amplitude");
        static const StringToken frequencyKey("Frequency");
        static const StringToken offsetKey("Offset");
        WaveSettings v{ReadToken(d, nameKey, StringToken()), ReadToken(d, amplitudeKey, ZeroName()),
                       ReadToken(d, frequencyKey, ZeroName()), ReadToken(d, offsetKey, ZeroName()),
                       s.clock};
        return MakeOwnerAction<WaveSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, WaveSettings& x) {
                if (!o.behavior) {
                    return;
                }
                // Time advances only when the action executes on an owner with a behaviour graph,
                // so the wave pauses while the rule does not run and resumes from the same phase.
                x.time += x.clock->GetDeltaTime();
                const float amplitude = VariableFloat(o.table, x.amplitude, 0.0f);
                const float frequency = VariableFloat(o.table, x.frequency, 0.0f);
                const float offset = VariableFloat(o.table, x.offset, 0.0f);
                // The frequency is in radians per second. With time 0.5, frequency 2, amplitude 3
                // and offset 1 the result is sin(1) * 3 + 1, about 3.52. Because the whole elapsed
                // time is multiplied, changing the frequency midway makes the phase jump: at time
                // 10, going from 1 to 2 moves it from 10 to 20 radians.
                o.behavior->SetFloat(x.name, std::sin(x.time * frequency) * amplitude + offset);
            },
            v);
    });
    Add(registry, 24, [s](IKRPropertyContainer& d) {
        return MakeUpdater(d, s, "FloatInterpolationPropertyUpdater",
                           {"MinimumValue", "MaximumValue", "Interpolant"}, {},
                           [](ActionOwner& o, UpdaterSettings& u) {
                               float in[6];
                               if (ReadInputs(o, u, in)) {
                                   // The interpolant is not limited to 0 to 1: between 10 and 20,
                                   // 0.5 gives 15 and 1.5 gives 25.
                                   KRPropertyMap::SetFloat(*o.table, u.target,
                                                           in[0] + (in[1] - in[0]) * in[2]);
                               }
                           });
    });
    Add(registry, 25, [s](IKRPropertyContainer& d) {
        return MakeUpdater(d, s, "FloatScalerPropertyUpdater", {"ScaleValue", "SourceValue"}, {},
                           [](ActionOwner& o, UpdaterSettings& u) {
                               float in[6];
                               if (ReadInputs(o, u, in)) {
                                   // Scale times source: 0.5 and 8 give 4.
                                   KRPropertyMap::SetFloat(*o.table, u.target, in[1] * in[0]);
                               }
                           });
    });
    // Maps the interpolant from the threshold range onto the minimum and maximum. With the
    // thresholds and the default value left out, the range runs from the variable "zero" to "one"
    // and the fallback result is "one".
    Add(registry, 26, [s](IKRPropertyContainer& d) {
        return MakeUpdater(d, s, "FloatRangedInterpolationPropertyUpdater",
                           {"MinimumValue", "MaximumValue", "Interpolant", "MinThresholdValue",
                            "MaxThresholdValue", "DefaultValueProperty"},
                           {"MaxThresholdValue", "DefaultValueProperty"},
                           [](ActionOwner& o, UpdaterSettings& u) {
                               float in[6];
                               if (!ReadInputs(o, u, in)) {
                                   return;
                               }
                               const float low = in[3];
                               const float high = in[4];
                               const float i = in[2];
                               // The default value stands whenever the interpolant lies outside
                               // the thresholds, which includes thresholds given in reverse order,
                               // since nothing can lie between them.
                               float target = in[5];
                               if (low <= i && i <= high) {
                                   // Equal thresholds would divide zero by zero: the range start
                                   // stands.
                                   const float t = high > low ? (i - low) / (high - low) : 0.0f;
                                   // With minimum 10, maximum 20, thresholds 0.5 and 1 and
                                   // interpolant 0.75, t is 0.5 and the target 15.
                                   target = in[0] + t * (in[1] - in[0]);
                               }
                               KRPropertyMap::SetFloat(*o.table, u.target, target);
                           });
    });
    Add(registry, 29, [s](IKRPropertyContainer& d) {
        return MakeOwnerAction<ValueSettings>(
            ReadOwner(d, s),
            [](ActionOwner& o, ValueSettings&) {
                PerceptionInfo* info = o.Find();
                // The event name comes from the record at execution, not from the description, so
                // it can differ from run to run; an empty name sends nothing.
                if (info != nullptr && o.behavior && !info->performanceEventName.IsEmpty()) {
                    o.behavior->SendEvent(info->performanceEventName);
                }
            },
            ValueSettings());
    });
    Add(registry, 31, [s](IKRPropertyContainer& d) {
        static const StringToken listKey("ActionList");
        std::vector<std::unique_ptr<IAction>> children;
        ForEachChildDescription(d, listKey, [&](IKRPropertyContainer* child) {
            if (child != nullptr) {
                // Goes back through the action registry, so a list may itself contain lists. The
                // children are made together with the group, and a refused child is stored as null
                // and skipped at execution.
                children.push_back(s.actions->Create(*child));
            }
        });
        return MakeRule<ActionGroup>(std::move(children));
    });
    Add(registry, 33, [s](IKRPropertyContainer& d) {
        static const StringToken amountKey("WobbleAmount");
        struct Wobble {
            float amount;
            IMeshModification* meshes;
        };
        // Uses only the entity and the mesh service, so it needs neither a table nor a perception
        // record. The amount is fixed when the action is made.
        return MakeOwnerAction<Wobble>(
            ReadOwner(d, s),
            [](ActionOwner& o, Wobble& w) {
                Vector3 up;
                up.y = 1.0f;
                w.meshes->ApplyToEntity(o.entity, w.amount, up);
            },
            Wobble{ReadFloat(d, amountKey, 0.0f), s.meshes});
    });
    // The controller is built from the same description as the action and passes into the
    // adapter's ownership. A failure is reported here once, and the adapter made around the null
    // then does nothing when executed.
    Add(registry, 36, [s](IKRPropertyContainer& d) {
        IRuleUpdatable* controller = s.controllers->CreateController(ReadEntity(d), d);
        if (controller == nullptr) {
            ReportPropertyError("ControllerActionAdapter: the description makes no controller");
        }
        return MakeRule<ControllerActionAdapter>(controller);
    });
}
