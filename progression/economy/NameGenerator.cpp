/*
 * Names a new animal by overwriting out with the next adjective.
 */
#include "progression/economy/NameGenerator.h"

#include "core/strings/KRUnicodeString.h"

void AdjectiveNameGenerator::Generate(KRUnicodeString& out, const KRUnicodeString&) {
    out = m_adjectives.Next();
}
