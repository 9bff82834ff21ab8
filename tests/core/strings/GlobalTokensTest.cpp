/*
 * Checks that the global tokens already hold their texts when the tests run, and that building a
 * token from equal text yields the same shared, counted entry.
 */
#include "core/strings/GlobalTokens.h"

#include <gtest/gtest.h>

#include <string>

TEST(GlobalTokens, AreInternedBeforeMainAndMatchTheirTexts) {
    const struct {
        const StringToken& token;
        const char* text;
    } globals[] = {
        {kTokenType, "type"},
        {kTokenVal, "val"},
        {kTokenAIDataReporter, "AIDataReporter"},
        {kTokenXMLRefFileName, "XMLRefFileName"},
        {kTokenUnicodeStringTokenValue, "UnicodeStringTokenValue"},
        {kTokenArchetype, "Archetype"},
        {kTokenArchetypeList, "ArchetypeList"},
        {kTokenNextGUID, "NextGUID"},
        {kTokenForceIdentity, "ForceIdentity"},
        {kTokenParticleSystem, "ParticleSystem"},
        {kTokenResourceName, "ResourceName"},
        {kTokenForceClear, "ForceClear"},
    };
    for (const auto& g : globals) {
        ASSERT_FALSE(g.token.IsNull()) << g.text;
        EXPECT_STREQ(g.token.CStr(), g.text);
        const int32_t held = g.token.GetRefCount();
        EXPECT_GE(held, 1) << g.text;
        // While this second token lives it shares the entry of the global one, so the count read
        // before it was made must have grown by exactly one; a separate entry would leave it
        // unchanged.
        StringToken same(g.text);
        EXPECT_EQ(same, g.token) << g.text;
        EXPECT_EQ(g.token.GetRefCount(), held + 1) << g.text;
    }

    ASSERT_TRUE(kTokenPropertyMapW.HasText());
    EXPECT_EQ(std::u16string(kTokenPropertyMapW.CStr()), u"propertyMap");
    EXPECT_EQ(UnicodeStringToken(u"propertyMap"), kTokenPropertyMapW);
}
