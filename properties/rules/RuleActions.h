#pragma once

#include "core/strings/StringToken.h"

class ActionFactoryRegistry;
class IKRPropertyContainer;
struct RuleServices;

// The float setter that several actions share: the new value from a variable or a constant,
// added to the current one (or applied per second), then held between two bounds.
struct FloatSetter {
    StringToken valueName;
    float value = -1.0f;
    StringToken minName;
    float minValue = -1.0f;
    StringToken maxName;
    float maxValue = -1.0f;
    bool perSecond = false;
    bool addToCurrent = false;

    // Reads "VarValue"/"VarValueFloat", the two bound pairs, "ApplyValuePerSecond" and
    // "AddValueToCurrent"; valueDefault is the name "VarValue" stands for when absent.
    static FloatSetter Read(const IKRPropertyContainer& description,
                            const StringToken& valueDefault);
    // The value to store, from the target's current value and the frame step. The bounds
    // apply only to an added or per-second value.
    float Apply(const IKRPropertyContainer* table, float current, float deltaSeconds) const;
    // Bounds alone.
    float Clamp(const IKRPropertyContainer* table, float value) const;
};

// Registers every action kind that needs no message bus. The message kinds register from the
// message library; 19 to 22 are the animal AI's.
void RegisterPropertyActions(ActionFactoryRegistry& registry, const RuleServices& services);
