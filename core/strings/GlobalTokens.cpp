/*
 * Defines the shared tokens for fixed keys. The header has to be included here: a const object at
 * namespace scope has internal linkage unless an extern declaration comes first, and other files
 * could not link to it.
 */
#include "core/strings/GlobalTokens.h"

const UnicodeStringToken kTokenPropertyMapW(u"propertyMap");

const StringToken kTokenType("type");
const StringToken kTokenVal("val");

const StringToken kTokenAIDataReporter("AIDataReporter");
const StringToken kTokenXMLRefFileName("XMLRefFileName");
const StringToken kTokenUnicodeStringTokenValue("UnicodeStringTokenValue");
const StringToken kTokenArchetype("Archetype");
const StringToken kTokenArchetypeList("ArchetypeList");
const StringToken kTokenNextGUID("NextGUID");
const StringToken kTokenForceIdentity("ForceIdentity");
const StringToken kTokenParticleSystem("ParticleSystem");
const StringToken kTokenResourceName("ResourceName");
const StringToken kTokenForceClear("ForceClear");
