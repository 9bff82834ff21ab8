#pragma once

#include "core/strings/StringToken.h"

// Tokens of fixed keys, interned by static initialisers before main and released at exit.
// Their tables exist from first use, so constructing these is safe in any order; reading
// them from another translation unit's static initialiser is not (they may not be built yet).

extern const UnicodeStringToken kTokenPropertyMapW; // "propertyMap"

// Attributes of a "Property" element in property-map XML.
extern const StringToken kTokenType; // "type"
extern const StringToken kTokenVal;  // "val"

extern const StringToken kTokenAIDataReporter;          // "AIDataReporter"
extern const StringToken kTokenXMLRefFileName;          // "XMLRefFileName"
extern const StringToken kTokenUnicodeStringTokenValue; // "UnicodeStringTokenValue"
extern const StringToken kTokenArchetype;               // "Archetype"
extern const StringToken kTokenArchetypeList;           // "ArchetypeList"
// Key under which the id generator keeps its position.
extern const StringToken kTokenNextGUID;       // "NextGUID"
extern const StringToken kTokenForceIdentity;  // "ForceIdentity"
extern const StringToken kTokenParticleSystem; // "ParticleSystem"
extern const StringToken kTokenResourceName;   // "ResourceName"
extern const StringToken kTokenForceClear;     // "ForceClear"
