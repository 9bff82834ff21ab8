/*
 * Exercises a two-way map between names and integers that derived classes fill in their
 * constructors. Lookups that miss go to overridable hooks for the default value and the default
 * name, and two small subclasses show the base answers and replaced ones. The remaining tests
 * cover repeated names, shared values and the token references that the entries hold, which must
 * follow copies, assignment and destruction.
 */
#include "properties/enums/StringToEnumConverter.h"

#include <gtest/gtest.h>

namespace {

class ColourConverter : public StringToEnumConverter {
public:
    ColourConverter() {
        AddName("Red", 1);
        AddName("Green", 2);
        AddName("Blue", 4);
    }
};

// Unknown names read a key from their first byte; unknown values have a name of their own.
class KeyLikeConverter : public StringToEnumConverter {
public:
    KeyLikeConverter() {
        AddName("LeftMouse", 256);
        AddName("Space", 32);
    }

    int32_t GetDefaultValue(const StringToken& name) const override {
        // The empty token can have a null text, so that is checked before the first byte is read.
        // The cast keeps bytes above 127 positive where char is signed: 0xE9 gives 233, not -23.
        const char* text = name.CStr();
        return text != nullptr ? static_cast<unsigned char>(text[0]) : 0;
    }
    StringToken GetDefaultName(int32_t /*value*/) const override { return StringToken("Unbound"); }
};

TEST(StringToEnumConverterTest, LooksUpBothWaysWithBaseDefaults) {
    const ColourConverter colours;
    EXPECT_EQ(colours.GetCount(), 3u);
    EXPECT_EQ(colours.GetValue(StringToken("Red")), 1);
    EXPECT_EQ(colours.GetValue(StringToken("Blue")), 4);
    EXPECT_EQ(colours.GetName(2), StringToken("Green"));

    // Unknown names, other case and the empty token give 0; unknown values the empty token.
    EXPECT_EQ(colours.GetValue(StringToken("Purple")), 0);
    EXPECT_EQ(colours.GetValue(StringToken("red")), 0);
    EXPECT_EQ(colours.GetValue(StringToken()), 0);
    EXPECT_EQ(colours.GetValue(StringToken("")), 0);
    EXPECT_TRUE(colours.GetName(3).IsNull());
    // The two defaults are not inverses: an unknown name gives 0, yet 0 has no name here.
    EXPECT_TRUE(colours.GetName(0).IsNull());
}

TEST(StringToEnumConverterTest, DerivedDefaultsAnswerUnknownNamesAndValues) {
    const KeyLikeConverter keys;
    EXPECT_EQ(keys.GetValue(StringToken("LeftMouse")), 256);
    EXPECT_EQ(keys.GetValue(StringToken("A")), 65);
    EXPECT_EQ(keys.GetValue(StringToken("a")), 97);
    EXPECT_EQ(keys.GetValue(StringToken("\xE9")), 0xE9); // unsigned, not negative
    EXPECT_EQ(keys.GetValue(StringToken()), 0);
    EXPECT_EQ(keys.GetName(32), StringToken("Space"));
    EXPECT_EQ(keys.GetName(999), StringToken("Unbound"));

    // Through the base class, as users that keep a converter by reference see it.
    const StringToEnumConverter& base = keys;
    // The override must be reached through the base type too, so the default hook has to be
    // virtual; "Q" is 81 in ASCII.
    EXPECT_EQ(base.GetValue(StringToken("Q")), 81);
}

TEST(StringToEnumConverterTest, SecondAddNameOverwritesTheValue) {
    StringToEnumConverter converter;
    converter.AddName("Mode", 1);
    converter.AddName("Mode", 7);
    EXPECT_EQ(converter.GetCount(), 1u);
    EXPECT_EQ(converter.GetValue(StringToken("Mode")), 7);
    // After the overwrite the old value must not be found by reverse lookup either, so no trace of
    // 1 may remain.
    EXPECT_TRUE(converter.GetName(1).IsNull());
    EXPECT_EQ(converter.GetName(7), StringToken("Mode"));
}

TEST(StringToEnumConverterTest, SharedValueAnswersTheFirstEntryInMapOrder) {
    StringToEnumConverter converter;
    converter.AddName("Alias", 5);
    converter.AddName("Other", 6);
    converter.AddName("Original", 5);
    // Map order is token identity, so which alias comes first varies between runs; the
    // answer must still be the first of them in iteration order.
    StringToken first;
    for (const auto& [token, value] : converter.GetEntries()) {
        if (value == 5) {
            first = token;
            break;
        }
    }
    EXPECT_EQ(converter.GetName(5), first);
    EXPECT_TRUE(first == StringToken("Alias") || first == StringToken("Original"));
}

TEST(StringToEnumConverterTest, CopiesOwnTheirEntriesAndReleaseTheirTokens) {
    // The probe keeps its own reference, so the token stays alive and its count can be read after
    // the converters are gone.
    const StringToken probe("CopyProbeName");
    const int32_t refsBefore = probe.GetRefCount();
    {
        StringToEnumConverter original;
        original.AddName("CopyProbeName", 3);
        // AddName was given plain text, yet the probe's count rises by one: equal texts share one
        // token, and an entry holds a reference to it.
        EXPECT_EQ(probe.GetRefCount(), refsBefore + 1);
        {
            StringToEnumConverter copy = original;
            EXPECT_EQ(probe.GetRefCount(), refsBefore + 2);
            copy.AddName("CopyProbeName", 9);
            copy.AddName("OnlyInCopy", 1);
            EXPECT_EQ(original.GetValue(probe), 3);
            EXPECT_EQ(original.GetCount(), 1u);
            EXPECT_EQ(copy.GetValue(probe), 9);

            StringToEnumConverter assigned;
            assigned.AddName("Dropped", 2);
            // Assignment replaces the entries rather than merging them, so "Dropped" is gone and
            // the count is 1.
            assigned = original;
            EXPECT_EQ(assigned.GetCount(), 1u);
            EXPECT_EQ(assigned.GetValue(probe), 3);
            // One reference each for original, copy and assigned. Overwriting the value in copy
            // added none, because its key was already there.
            EXPECT_EQ(probe.GetRefCount(), refsBefore + 3);
        }
        EXPECT_EQ(probe.GetRefCount(), refsBefore + 1);
    }
    EXPECT_EQ(probe.GetRefCount(), refsBefore);
}

} // namespace
