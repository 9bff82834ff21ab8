/*
 * Checks how start-up settings travel from XML into a StartupConfig, and what the player is told
 * when they can't be used as written. The parse tests hand a "Config" element straight to Parse;
 * most are table rows holding a text and the expected result. The load tests write real files into
 * temporary folders and go through Load or CreateStartupConfig, which choose between the player's
 * copy and the working folder's. Platform, documents folder, error sink and XML pools are
 * process-wide, so the fixtures and recorders set them before reading and reset them afterwards.
 */
#include "StartupTestSupport.h"

#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "app/pools/XMLNodePoolSet.h"
#include "core/platform/KRPlatform.h"
#include "core/strings/KRUnicodeString.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/XMLNodePools.h"
#include "platform/gpu/FaultPlan.h"
#include "platform/os/SpecialFolders.h"
#include "properties/PropertyErrorSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using startuptest::FileServices;
using startuptest::MessageBoxRecorder;
using startuptest::WorkingFolder;

namespace {

// Copies into a standard string, which compares by content with a u"" literal.
std::u16string Wide(const KRUnicodeString& text) {
    return text.CStr();
}

// The same for a whole list, keeping its order, so that order is part of what a comparison checks.
std::vector<std::u16string> Wide(const std::vector<KRUnicodeString>& list) {
    std::vector<std::u16string> out;
    for (const KRUnicodeString& text : list) {
        out.push_back(text.CStr());
    }
    return out;
}

// Collects property warnings for as long as it lives. It takes the place of the current sink and
// puts that one back at the end, so recorders must end in the reverse order of their making, as
// locals in nested scopes do.
class WarningRecorder final : public IPropertyErrorSink {
public:
    // SetPropertyErrorSink answers the sink it replaces. Since warnings is declared before
    // m_previous, the list already exists when this object becomes the sink.
    WarningRecorder() : m_previous(SetPropertyErrorSink(this)) {}
    ~WarningRecorder() override { SetPropertyErrorSink(m_previous); }
    // A copy would restore the old sink a second time when it is destroyed, possibly while the
    // first recorder is still meant to listen.
    WarningRecorder(const WarningRecorder&) = delete;
    WarningRecorder& operator=(const WarningRecorder&) = delete;

    // Copies the text, so the reporter may build it in a temporary buffer.
    void ReportPropertyError(const char* text) override { warnings.emplace_back(text); }

    std::vector<std::string> warnings;

private:
    IPropertyErrorSink* m_previous;
};

// The platform is registered as program entry registers it, since the reader hands it the
// diagnostics switches and asks it for the display size.
class StartupConfigParse : public ::testing::Test {
protected:
    void SetUp() override { SetPlatform(&m_platform); }
    // Runs before the members are destroyed, so the global pointer is cleared while m_platform
    // still exists.
    void TearDown() override { SetPlatform(nullptr); }

    // Applies the "Config" element of text to config.
    static void Apply(StartupConfig& config, const char* text) {
        // The document ends with this function, so whatever the checks read later has to be held
        // by config itself.
        KRUXMLDocument document;
        // A failed ASSERT leaves only this helper. The calling test goes on with config unparsed,
        // and its own checks may then fail as well.
        ASSERT_TRUE(document.Parse(text)) << text;
        const KRUXMLNode* root = document.FirstChildElement(StringToken("Config"));
        ASSERT_NE(root, nullptr);
        config.Parse(*root->ToElement());
    }

    KRPlatform m_platform;
};

// Pins the defaults that the table cases lean on: when an element is skipped, these are the values
// expected to remain.
TEST_F(StartupConfigParse, AnEmptyConfigKeepsEveryDefault) {
    StartupConfig config;
    Apply(config, "<Config/>");

    EXPECT_EQ(config.fullscreen, 0);
    EXPECT_EQ(config.width, 800);
    EXPECT_EQ(config.height, 600);
    // 800 / 600 is 4:3, so the default ratio agrees with the default size.
    EXPECT_FLOAT_EQ(config.aspectRatio, 4.0f / 3.0f);
    EXPECT_EQ(config.antiAliasing, 0);
    EXPECT_FLOAT_EQ(config.gamma, 1.0f);
    // Joined with ||, so a single switch that defaults to true fails the check.
    EXPECT_FALSE(config.vsync || config.wireframe || config.loadWithNoSound ||
                 config.noForceFeedback);
    EXPECT_STREQ(config.GetLocale().CStr(), "US");
    // The same value that type='IfNoAutomation' gives; leaving the element out therefore differs
    // from writing it without a type, which gives 0.
    EXPECT_EQ(config.GetRandomInitialization(), 2);
    EXPECT_FLOAT_EQ(config.GetVolume(), 1.0f);
    EXPECT_STREQ(config.GetIntroMovie().CStr(), "data/00_Retail/BinkMovies/Intro_640.bik");
    EXPECT_EQ(config.GetPrecacheMode(), 0);
    EXPECT_TRUE(config.GetPackfilesFolder().IsEmpty());
    EXPECT_TRUE(config.GetDefaultSKU().IsEmpty());
    EXPECT_TRUE(config.GetSKUs().empty());
    EXPECT_TRUE(config.GetAnimalFamilyManifests().empty());
    EXPECT_FALSE(config.allowMessageBox || config.allowDebugStrings ||
                 config.GetReportResourceErrors() || config.GetCrashOnResourceErrors() ||
                 config.GetLogResources() || config.GetTrackResourceMemory() || config.saveAsXML ||
                 config.fastIntro);
    EXPECT_FALSE(config.startupLocation.IsSet());
}

// One row of the table: the text to apply and a check on the result. The name becomes part of the
// test's name, so googletest needs it to be unique and made of letters, digits or underscores.
struct ParseCase {
    const char* name;
    const char* text;
    std::function<void(const StartupConfig&)> check;
};

// Adds the row parameter to the parse fixture, so each row gets its own registered platform.
class StartupConfigParseTable : public StartupConfigParse,
                                public ::testing::WithParamInterface<ParseCase> {};

// Each row starts from a new StartupConfig. Rows about repeated elements therefore put both
// elements into one text, where they are applied to the same object in document order.
TEST_P(StartupConfigParseTable, AppliesTheElements) {
    StartupConfig config;
    Apply(config, GetParam().text);
    GetParam().check(config);
}

// Shows the row's name in the test report instead of an index.
std::string CaseName(const ::testing::TestParamInfo<ParseCase>& info) {
    return info.param.name;
}

// Many rows give an element twice, because attributes differ in what their absence means: some
// keep the value read before, others go back to a default. A change to one attribute's fallback
// should be checked against its row here.
INSTANTIATE_TEST_SUITE_P(
    Elements, StartupConfigParseTable,
    ::testing::Values(
        // Without sizes, VideoConfig takes the platform's display size, not 800 by 600.
        ParseCase{"VideoConfigWithoutSizes", "<Config><VideoConfig/></Config>",
                  [](const StartupConfig& c) {
                      // 1024 by 768 is the size the platform reports in these tests. The size
                      // tables further down expect the same numbers wherever a written size is
                      // unusable.
                      EXPECT_EQ(c.width, 1024);
                      EXPECT_EQ(c.height, 768);
                      EXPECT_FLOAT_EQ(c.aspectRatio, 1024.0f / 768.0f);
                  }},
        ParseCase{"VideoConfigFull",
                  "<Config><VideoConfig Width='1280' Height='720' AA='1' VSync='true' "
                  "GammaCorrection='1.5' Wireframe='true'/></Config>",
                  [](const StartupConfig& c) {
                      // All attributes are given here, so neither the platform's size nor a
                      // default may show through; the ratio follows the written size, 1280 / 720.
                      EXPECT_EQ(c.width, 1280);
                      EXPECT_EQ(c.height, 720);
                      EXPECT_FLOAT_EQ(c.aspectRatio, 1280.0f / 720.0f);
                      // AA is written as a boolean but kept as a number: '1' gives 1, and 'yes' in
                      // the next row gives 0.
                      EXPECT_EQ(c.antiAliasing, 1);
                      EXPECT_TRUE(c.vsync);
                      EXPECT_FLOAT_EQ(c.gamma, 1.5f);
                      EXPECT_TRUE(c.GetWireframe());
                  }},
        // Booleans are true for "true" and "1" only.
        ParseCase{"BooleansOtherThanTrueOrOneAreFalse",
                  "<Config><VideoConfig AA='yes' VSync='TRUE'/></Config>",
                  [](const StartupConfig& c) {
                      EXPECT_EQ(c.antiAliasing, 0);
                      EXPECT_FALSE(c.vsync);
                  }},
        ParseCase{"VideoModeWindowed", "<Config><VideoMode mode='windowed'/></Config>",
                  [](const StartupConfig& c) { EXPECT_EQ(c.fullscreen, 0); }},
        // The comparison is exact.
        ParseCase{"VideoModeCapitalWIsFullScreen", "<Config><VideoMode mode='Windowed'/></Config>",
                  [](const StartupConfig& c) { EXPECT_EQ(c.fullscreen, 1); }},
        ParseCase{"VideoModeWithoutModeIsFullScreen", "<Config><VideoMode/></Config>",
                  [](const StartupConfig& c) { EXPECT_EQ(c.fullscreen, 1); }},
        // An element given twice is applied twice: the later one wins.
        ParseCase{"LaterElementWins",
                  "<Config><VideoMode mode='full'/><VideoMode mode='windowed'/>"
                  "<Language locale='DE'/><Language locale='FR'/></Config>",
                  [](const StartupConfig& c) {
                      // 'full' is not 'windowed' and so sets 1; the second element must bring it
                      // back to 0.
                      EXPECT_EQ(c.fullscreen, 0);
                      EXPECT_STREQ(c.GetLocale().CStr(), "FR");
                  }},
        ParseCase{"LanguageWithoutLocaleIsUS",
                  "<Config><Language locale='DE'/><Language/></Config>",
                  [](const StartupConfig& c) { EXPECT_STREQ(c.GetLocale().CStr(), "US"); }},
        // A Sound element without a volume keeps the volume read before.
        ParseCase{"SoundVolumeDefaultsToTheCurrentOne",
                  "<Config><Sound volume='0.25' loadWithNoSound='1'/><Sound/></Config>",
                  [](const StartupConfig& c) {
                      // The second, empty Sound element treats its two attributes differently: the
                      // volume stays at 0.25, while loadWithNoSound falls back from true to false.
                      EXPECT_FLOAT_EQ(c.GetVolume(), 0.25f);
                      EXPECT_FALSE(c.loadWithNoSound);
                  }},
        ParseCase{"ForceFeedback", "<Config><ForceFeedback noForceFeedback='true'/></Config>",
                  [](const StartupConfig& c) { EXPECT_TRUE(c.noForceFeedback); }},
        ParseCase{"PrecacheLoad",
                  "<Config><Precache type='load' packfilesFolder='Pack\xC3\xA9s'/></Config>",
                  [](const StartupConfig& c) {
                      // The attribute is UTF-8: the two bytes C3 A9 have to arrive as the single
                      // character U+00E9.
                      EXPECT_EQ(c.GetPrecacheMode(), 1);
                      EXPECT_EQ(Wide(c.GetPackfilesFolder()), u"Pack\u00E9s");
                  }},
        // Any other type leaves the mode; a missing folder empties it.
        ParseCase{"PrecacheOtherTypeLeavesTheMode",
                  "<Config><Precache type='load' packfilesFolder='P'/>"
                  "<Precache type='Load'/></Config>",
                  [](const StartupConfig& c) {
                      // 'Load' does not match 'load', so the mode stays 1 from the first element.
                      // The folder is read whatever the type is, and its absence here replaces 'P'
                      // with nothing.
                      EXPECT_EQ(c.GetPrecacheMode(), 1);
                      EXPECT_TRUE(c.GetPackfilesFolder().IsEmpty());
                  }},
        ParseCase{
            "SkuAndManifestLists",
            "<Config><DefaultSKU>Retail</DefaultSKU>"
            "<SKUs><A>Retail</A><B>Demo</B></SKUs>"
            "<AnimalFamilyManifests><F>Bears.xml</F><Any>Cats.xml</Any><G/>"
            "</AnimalFamilyManifests></Config>",
            [](const StartupConfig& c) {
                // Only the text of the list entries counts. Their element names are free, as A, B,
                // F and Any show, and the empty G adds no name.
                EXPECT_EQ(Wide(c.GetDefaultSKU()), u"Retail");
                EXPECT_EQ(Wide(c.GetSKUs()), (std::vector<std::u16string>{u"Retail", u"Demo"}));
                EXPECT_EQ(Wide(c.GetAnimalFamilyManifests()),
                          (std::vector<std::u16string>{u"Bears.xml", u"Cats.xml"}));
            }},
        ParseCase{"ListsAreReplacedNotExtended",
                  "<Config><SKUs><A>One</A></SKUs><SKUs><A>Two</A></SKUs>"
                  "<DefaultSKU>X</DefaultSKU><DefaultSKU/></Config>",
                  [](const StartupConfig& c) {
                      // The second SKUs element drops "One" before adding "Two", and an empty
                      // DefaultSKU clears the "X" read before.
                      EXPECT_EQ(Wide(c.GetSKUs()), (std::vector<std::u16string>{u"Two"}));
                      EXPECT_TRUE(c.GetDefaultSKU().IsEmpty());
                  }},
        ParseCase{"SystemSwitches",
                  "<Config><System reportResourceErrors='true' crashOnResourceErrors='1' "
                  "logResources='true' trackResourceMemory='true' saveAsXML='true'/></Config>",
                  [](const StartupConfig& c) {
                      // Mixes 'true' and '1', both of which must switch on.
                      EXPECT_TRUE(c.GetReportResourceErrors());
                      EXPECT_TRUE(c.GetCrashOnResourceErrors());
                      EXPECT_TRUE(c.GetLogResources());
                      EXPECT_TRUE(c.GetTrackResourceMemory());
                      EXPECT_TRUE(c.saveAsXML);
                  }},
        // Each switch defaults to its current value.
        ParseCase{"SystemSwitchesKeepTheirValue",
                  "<Config><System saveAsXML='true'/><System logResources='1'/></Config>",
                  [](const StartupConfig& c) {
                      // Each element carries one switch, and both are on at the end, so the second
                      // element did not reset the first one's saveAsXML.
                      EXPECT_TRUE(c.saveAsXML);
                      EXPECT_TRUE(c.GetLogResources());
                  }},
        ParseCase{"DebugFastIntro", "<Config><Debug fastIntro='true'/><Debug/></Config>",
                  [](const StartupConfig& c) { EXPECT_TRUE(c.fastIntro); }},
        ParseCase{"RandomForce", "<Config><RandomInitialization type='Force'/></Config>",
                  [](const StartupConfig& c) { EXPECT_EQ(c.GetRandomInitialization(), 1); }},
        ParseCase{"RandomIfNoAutomation",
                  "<Config><RandomInitialization type='Force'/>"
                  "<RandomInitialization type='IfNoAutomation'/></Config>",
                  [](const StartupConfig& c) { EXPECT_EQ(c.GetRandomInitialization(), 2); }},
        // Present without a type (or with an unknown one) means never seed.
        ParseCase{"RandomWithoutTypeIsNever", "<Config><RandomInitialization/></Config>",
                  [](const StartupConfig& c) { EXPECT_EQ(c.GetRandomInitialization(), 0); }},
        ParseCase{"RandomUnknownTypeIsNever",
                  "<Config><RandomInitialization type='force'/></Config>",
                  [](const StartupConfig& c) { EXPECT_EQ(c.GetRandomInitialization(), 0); }},
        ParseCase{"StartupLocation",
                  "<Config><StartupLocation setting='Zoo_A' instance='MyZoo'/></Config>",
                  [](const StartupConfig& c) {
                      // The setting is folded to lower case, 'Zoo_A' becoming "zoo_a", while the
                      // instance keeps its spelling.
                      EXPECT_EQ(std::u16string(c.startupLocation.setting.CStr()), u"zoo_a");
                      EXPECT_STREQ(c.startupLocation.instance.CStr(), "MyZoo");
                  }},
        // Only the instance given: the setting stays, the instance is set.
        ParseCase{"StartupLocationInstanceOnly",
                  "<Config><StartupLocation setting='Zoo_A' instance='First'/>"
                  "<StartupLocation setting='' instance='Second'/></Config>",
                  [](const StartupConfig& c) {
                      // An empty setting attribute does not overwrite the one already held,
                      // whereas the instance is replaced by each element.
                      EXPECT_EQ(std::u16string(c.startupLocation.setting.CStr()), u"zoo_a");
                      EXPECT_STREQ(c.startupLocation.instance.CStr(), "Second");
                  }},
        // An absent instance clears the one read before.
        ParseCase{"StartupLocationWithoutInstanceClearsIt",
                  "<Config><StartupLocation instance='First'/><StartupLocation/></Config>",
                  [](const StartupConfig& c) { EXPECT_FALSE(c.startupLocation.IsSet()); }},
        ParseCase{"IntroMovie", "<Config><IntroMovie filename='data/Movies/Short.bik'/></Config>",
                  [](const StartupConfig& c) {
                      // The path is taken as written, with its capitals.
                      EXPECT_STREQ(c.GetIntroMovie().CStr(), "data/Movies/Short.bik");
                  }},
        ParseCase{"IntroMovieWithoutFileNameIsTheDefault",
                  "<Config><IntroMovie filename='x.bik'/><IntroMovie/></Config>",
                  [](const StartupConfig& c) {
                      // The second element goes back to the built-in path and not to 'x.bik',
                      // unlike the volume, which keeps its last value.
                      EXPECT_STREQ(c.GetIntroMovie().CStr(),
                                   "data/00_Retail/BinkMovies/Intro_640.bik");
                  }},
        // Names are exact; unknown elements, text and comments are skipped.
        ParseCase{"UnknownAndMisspelledElementsAreSkipped",
                  "<Config>text<videoconfig Width='640'/><Unknown a='1'/><!-- c -->"
                  "<Sound volume='0.5'/></Config>",
                  [](const StartupConfig& c) {
                      // 'videoconfig' is not taken for VideoConfig. The width is still 800, so
                      // neither the written 640 nor the display's 1024 was applied, and the Sound
                      // element after the skipped ones is still read.
                      EXPECT_EQ(c.width, 800);
                      EXPECT_FLOAT_EQ(c.GetVolume(), 0.5f);
                  }}),
    CaseName);

// A size of zero once divided by zero in the aspect ratio; sizes nobody can display now fall
// back to the display default, with a warning.
struct SizeCase {
    // The expected size is the one in use after the fallback, and warnings counts one for each of
    // the two sizes that could not be taken as written.
    const char* name;
    const char* text;
    int32_t width;
    int32_t height;
    size_t warnings;
};

class StartupConfigSizes : public StartupConfigParse,
                           public ::testing::WithParamInterface<SizeCase> {};

TEST_P(StartupConfigSizes, UnusableSizesFallBackWithAWarning) {
    // Has to exist before Apply, because the warnings are reported while the element is being
    // read.
    WarningRecorder recorder;
    StartupConfig config;
    Apply(config, GetParam().text);

    EXPECT_EQ(config.width, GetParam().width);
    EXPECT_EQ(config.height, GetParam().height);
    // Dividing by a height of zero would give infinity, which this names plainly before the exact
    // comparison.
    EXPECT_TRUE(std::isfinite(config.aspectRatio));
    // The ratio must come from the sizes in use: for HeightZero that is 640 / 768, not 640 / 0.
    EXPECT_FLOAT_EQ(config.aspectRatio,
                    static_cast<float>(GetParam().width) / static_cast<float>(GetParam().height));
    ASSERT_EQ(recorder.warnings.size(), GetParam().warnings);
    // The player has to learn which file to edit, so each warning names it.
    for (const std::string& warning : recorder.warnings) {
        EXPECT_NE(warning.find("StartPC.cfg"), std::string::npos) << warning;
    }
}

// There are two kinds of fallback. A size that is zero, negative or no number becomes the
// display's, 1024 or 768, while one that is too large is cut to 4096: '100000' gives 4096, not
// 1024. Width and height are judged apart, so HeightZero keeps its 640. The last row holds both
// accepted ends, 4096 and 1, without a warning.
INSTANTIATE_TEST_SUITE_P(
    Sizes, StartupConfigSizes,
    ::testing::Values(
        SizeCase{"HeightZero", "<Config><VideoConfig Width='640' Height='0'/></Config>", 640, 768,
                 1},
        SizeCase{"BothNegative", "<Config><VideoConfig Width='-5' Height='-7'/></Config>", 1024,
                 768, 2},
        SizeCase{"WidthNotANumber", "<Config><VideoConfig Width='abc' Height='480'/></Config>",
                 1024, 480, 1},
        SizeCase{"WidthAbsurd", "<Config><VideoConfig Width='100000' Height='600'/></Config>", 4096,
                 600, 1},
        // The device makes nothing larger: the window and back buffer get the largest it makes.
        SizeCase{"BothBeyondTheDevice",
                 "<Config><VideoConfig Width='16384' Height='16384'/></Config>", 4096, 4096, 2},
        SizeCase{"LargestAndSmallestAccepted",
                 "<Config><VideoConfig Width='4096' Height='1'/></Config>", 4096, 1, 0}));

// The start-up file's bound is what the render device makes, not a number of its own.
TEST(StartupConfigBounds, TheLargestSizeIsTheLargestTheDeviceMakes) {
    // The size tables write this bound as 4096, so a change to the device's limit has to be
    // carried into them too.
    EXPECT_EQ(static_cast<uint32_t>(StartupConfig::kMaxDisplaySize),
              amv::gpu::FaultPlan{}.maxTextureSize);
}

// Every value the reader does not take as written is reported with the text the player wrote
// and what the game uses instead.
struct FallbackCase {
    // Here warning is the text after the "StartPC.cfg: " prefix, which the test puts in front.
    const char* name;
    const char* text;
    const char* warning;
    std::function<void(const StartupConfig&)> check;
};

// A separate fixture from the size one, since these rows compare the full wording and not only the
// count.
class StartupConfigFallbacks : public StartupConfigParse,
                               public ::testing::WithParamInterface<FallbackCase> {};

// Compares the whole message, so any change to the reader's wording has to be made in the table as
// well.
TEST_P(StartupConfigFallbacks, QuoteWhatThePlayerWrote) {
    WarningRecorder recorder;
    StartupConfig config;
    Apply(config, GetParam().text);

    // Must hold before the first entry is read. It also shows that one bad value leads to one
    // message.
    ASSERT_EQ(recorder.warnings.size(), 1u);
    EXPECT_EQ(recorder.warnings[0], std::string("StartPC.cfg: ") + GetParam().warning);
    GetParam().check(config);
}

// Same role as CaseName, for this table's row type.
std::string FallbackName(const ::testing::TestParamInfo<FallbackCase>& info) {
    return info.param.name;
}

// Each text holds exactly one bad value, since the test allows a single warning. The AA, VSync and
// GammaCorrection rows leave out the sizes: a missing size takes the display's without a word, and
// only a written one that can't be used is reported. The end of each message names the value then
// in use, and the check beside it confirms that value in the config.
INSTANTIATE_TEST_SUITE_P(
    Values, StartupConfigFallbacks,
    ::testing::Values(
        FallbackCase{"WidthText", "<Config><VideoConfig Width='abc' Height='480'/></Config>",
                     "VideoConfig Width=\"abc\" is not a usable size; using 1024.",
                     [](const StartupConfig& c) { EXPECT_EQ(c.width, 1024); }},
        FallbackCase{"WidthBeyondTheDevice",
                     "<Config><VideoConfig Width='16384' Height='480'/></Config>",
                     "VideoConfig Width=\"16384\" is more than the device can show; using 4096.",
                     [](const StartupConfig& c) { EXPECT_EQ(c.width, 4096); }},
        FallbackCase{"AntiAliasingWord", "<Config><VideoConfig AA='yes'/></Config>",
                     "VideoConfig AA=\"yes\" is not true or false; using false.",
                     [](const StartupConfig& c) { EXPECT_EQ(c.antiAliasing, 0); }},
        FallbackCase{"VSyncCapitalised", "<Config><VideoConfig VSync='True'/></Config>",
                     "VideoConfig VSync=\"True\" is not true or false; using false.",
                     [](const StartupConfig& c) { EXPECT_FALSE(c.vsync); }},
        FallbackCase{"GammaText", "<Config><VideoConfig GammaCorrection='bright'/></Config>",
                     "VideoConfig GammaCorrection=\"bright\" is not a number from 0.1 to 10; "
                     "using 1.",
                     [](const StartupConfig& c) { EXPECT_FLOAT_EQ(c.gamma, 1.0f); }},
        FallbackCase{"GammaZero", "<Config><VideoConfig GammaCorrection='0'/></Config>",
                     "VideoConfig GammaCorrection=\"0\" is not a number from 0.1 to 10; using 1.",
                     [](const StartupConfig& c) { EXPECT_FLOAT_EQ(c.gamma, 1.0f); }},
        FallbackCase{"VolumeText", "<Config><Sound volume='loud'/></Config>",
                     "Sound volume=\"loud\" is not a number from 0 to 1; using 1.",
                     [](const StartupConfig& c) { EXPECT_FLOAT_EQ(c.GetVolume(), 1.0f); }},
        FallbackCase{"VolumeNegative", "<Config><Sound volume='-0.5'/></Config>",
                     "Sound volume=\"-0.5\" is not a number from 0 to 1; using 1.",
                     [](const StartupConfig& c) { EXPECT_FLOAT_EQ(c.GetVolume(), 1.0f); }},
        FallbackCase{"LocaleClimbing", "<Config><Language locale='../FR'/></Config>",
                     "Language locale=\"../FR\" is not a plain locale name; using \"US\".",
                     [](const StartupConfig& c) { EXPECT_STREQ(c.GetLocale().CStr(), "US"); }},
        FallbackCase{"ModeCapitalised", "<Config><VideoMode mode='Windowed'/></Config>",
                     "VideoMode mode=\"Windowed\" is not \"windowed\" or \"fullscreen\"; using "
                     "full screen.",
                     [](const StartupConfig& c) { EXPECT_EQ(c.fullscreen, 1); }},
        FallbackCase{"PrecacheMisspelt", "<Config><Precache type='lod'/></Config>",
                     "Precache type=\"lod\" is not \"load\" or \"none\"; the precache mode stays "
                     "0.",
                     [](const StartupConfig& c) { EXPECT_EQ(c.GetPrecacheMode(), 0); }},
        FallbackCase{"RandomLowerCase", "<Config><RandomInitialization type='force'/></Config>",
                     "RandomInitialization type=\"force\" is not \"Force\" or "
                     "\"IfNoAutomation\"; never seeding.",
                     [](const StartupConfig& c) { EXPECT_EQ(c.GetRandomInitialization(), 0); }},
        FallbackCase{"SystemSwitch", "<Config><System logResources='on'/></Config>",
                     "System logResources=\"on\" is not true or false; using false.",
                     [](const StartupConfig& c) { EXPECT_FALSE(c.GetLogResources()); }}),
    FallbackName);

// Values written as the launcher writes them read without a word.
TEST_F(StartupConfigParse, UsualValuesReadWithoutAWarning) {
    // Listens during the parse, so that even one message about a usual value is caught.
    WarningRecorder recorder;
    StartupConfig config;
    Apply(config, "<Config><VideoMode mode='fullscreen'/><VideoConfig Width='1280' Height='720' "
                  "AA='1' VSync='false' GammaCorrection='1.2' Wireframe='0'/>"
                  "<Sound volume='0.25' loadWithNoSound='true'/><Language locale='DE'/>"
                  "<Precache type='none'/><RandomInitialization type='Force'/></Config>");
    // The message part is evaluated only when the check fails, and then there is a first warning
    // to show.
    EXPECT_TRUE(recorder.warnings.empty()) << recorder.warnings[0];
    // The values are checked too, since a reader that skipped the elements would also be silent.
    EXPECT_EQ(config.fullscreen, 1);
    EXPECT_FLOAT_EQ(config.gamma, 1.2f);
    EXPECT_FLOAT_EQ(config.GetVolume(), 0.25f);
    EXPECT_STREQ(config.GetLocale().CStr(), "DE");
}

// Every loose file is looked for in each pair of SKU folders: a list past the bound keeps its
// first names and its last, the current SKU when none is named, and says so once.
TEST_F(StartupConfigParse, TheSkuListIsCutToItsBoundWithOneWarning) {
    // names is how many the text lists, kept how many must survive.
    struct Case {
        size_t names;
        size_t kept;
        bool warned;
    };
    // 8 and 9 sit on either side of the bound; 3000 shows that the result does not depend on how
    // far a list goes past it.
    const Case cases[] = {{1, 1, false}, {8, 8, false}, {9, 8, true}, {3000, 8, true}};
    // The rows above and the expected message spell out 8 and 7, so a new bound stops the build
    // here instead of failing on wording.
    static_assert(StartupConfig::kMaxSkus == 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        std::string text = "<Config><SKUs>";
        // Writes all names but the last. The condition i + 1 < names avoids subtracting from an
        // unsigned count, and for one name the loop does not run. The comment and the empty
        // element after each name must not be counted.
        for (size_t i = 0; i + 1 < c.names; ++i) {
            text += "<SKU>s" + std::to_string(i) + "</SKU><!-- not a name --><Empty/>";
        }
        // The last name is a special one, so its survival in a shortened list can be told from
        // that of a numbered name.
        text += "<SKU>Retail</SKU></SKUs></Config>";
        WarningRecorder recorder;
        StartupConfig config;
        Apply(config, text.c_str());
        std::vector<std::u16string> expected;
        // With nine names listed, s0 to s6 are kept, s7 is dropped and Retail closes the list:
        // eight in all.
        for (size_t i = 0; i + 1 < c.kept; ++i) {
            const std::string name = "s" + std::to_string(i);
            // The names are plain ASCII, so widening them character by character is exact.
            expected.emplace_back(name.begin(), name.end());
        }
        expected.emplace_back(u"Retail");
        EXPECT_EQ(Wide(config.GetSKUs()), expected);
        if (c.warned) {
            // Comparing with a list of one entry checks the wording and that it is said once. The
            // number in it is that of real names: 9 for the third row, although the text also
            // holds eight empty elements.
            EXPECT_EQ(recorder.warnings, std::vector<std::string>{
                                             "StartPC.cfg: SKUs lists " + std::to_string(c.names) +
                                             " names, more than 8; using the first 7 and the "
                                             "last."});
        } else {
            EXPECT_TRUE(recorder.warnings.empty());
        }
    }
}

// Parse alone must reach the platform; the test makes no further call to pass the switches on.
TEST_F(StartupConfigParse, SwitchesAreHandedToThePlatformAtOnce) {
    StartupConfig config;
    Apply(config, "<Config><System allowMessageBox='true' allowDebugStrings='1'/>"
                  "<Debug disableAppFocus='true'/></Config>");
    EXPECT_TRUE(config.allowMessageBox);
    // Asked of the platform rather than the config, since these are the values in force.
    EXPECT_TRUE(m_platform.AreMessageBoxesEnabled());
    EXPECT_TRUE(m_platform.AreDebugStringsAllowed());
    EXPECT_TRUE(m_platform.IsAppFocusDisabled());

    // A System element without the switch hands on the value kept (false by default), and a
    // Debug element without the focus switch turns it off again.
    StartupConfig other;
    // A new config, but the same platform, whose three switches are still on from above. They can
    // only read false if this parse wrote them.
    Apply(other, "<Config><System/><Debug/></Config>");
    EXPECT_FALSE(m_platform.AreMessageBoxesEnabled());
    EXPECT_FALSE(m_platform.AreDebugStringsAllowed());
    EXPECT_FALSE(m_platform.IsAppFocusDisabled());
}

// Loading from files: the player's folder under a documents folder of the test's own, and the
// working folder.
class StartupConfigLoad : public ::testing::Test {
protected:
    void SetUp() override {
        SetPlatform(&m_platform);
        SetDocuments(m_documents.Path());
    }
    // Clears both process-wide pointers while the members they refer to still exist.
    void TearDown() override {
        amv::os::SetDocumentsFolderOverride(nullptr);
        SetPlatform(nullptr);
    }

    // The path is stored in the fixture first and the override gets the stored text, so the
    // pointer stays good after the call even when path is a temporary, as in the long-folder test.
    void SetDocuments(const std::string& path) {
        m_documentsPath = path;
        amv::os::SetDocumentsFolderOverride(m_documentsPath.c_str());
    }
    // Follows m_documentsPath, so a test that moves the documents folder must do so before using
    // it.
    std::string PlayerCopy() const {
        return m_documentsPath + "/My Games/Ambervale Demo/StartPC.cfg";
    }
    // Creates the missing parent folders first, since fopen makes only the file. A failed ASSERT
    // leaves just this helper, and the test then goes on without the file.
    void WritePlayerCopy(const std::string& text) const {
        std::filesystem::create_directories(m_documentsPath + "/My Games/Ambervale Demo");
        std::FILE* file = std::fopen(PlayerCopy().c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }

    // Declaration order matters: m_work must exist before m_cwd takes its path, and members are
    // destroyed in reverse, m_cwd before the folder.
    KRPlatform m_platform;
    TempFolder m_documents;
    TempFolder m_work;
    WorkingFolder m_cwd{m_work.Path()};
    FileServices m_files;
    MessageBoxRecorder m_boxes;
    std::string m_documentsPath;
};

// The player's folder is left empty, so the search has to go on to the working folder without
// showing a box.
TEST_F(StartupConfigLoad, ReadsTheWorkingFolderCopyWhenThePlayerHasNone) {
    m_work.Write("StartPC.cfg", "<Config><Language locale='FR'/></Config>");
    StartupConfig config;

    ASSERT_TRUE(config.Load());
    EXPECT_STREQ(config.GetLocale().CStr(), "FR");
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(StartupConfigLoad, ThePlayersCopyWinsEvenWhenOlder) {
    m_work.Write("StartPC.cfg", "<Config><Language locale='FR'/></Config>");
    WritePlayerCopy("<Config><Language locale='DE'/></Config>");
    // Makes the player's copy a year older than the other, so a choice by date would give FR.
    std::filesystem::last_write_time(
        PlayerCopy(), std::filesystem::last_write_time(m_work.Path() + "/StartPC.cfg") -
                          std::chrono::hours(24 * 365));
    StartupConfig config;

    ASSERT_TRUE(config.Load());
    EXPECT_STREQ(config.GetLocale().CStr(), "DE");
}

// The player's path was a fixed buffer of 249 characters; a longer documents folder works.
TEST_F(StartupConfigLoad, ALongDocumentsFolderWorks) {
    // Splits 300 letters over three folder names, since one name of that length would exceed what
    // common file systems accept.
    SetDocuments(m_documents.Path() + "/" + std::string(120, 'd') + "/" + std::string(120, 'e') +
                 "/" + std::string(60, 'f'));
    // Guards the premise: if the path became shorter, the test would pass without trying a long
    // one.
    ASSERT_GT(PlayerCopy().size(), 300u);
    WritePlayerCopy("<Config><Language locale='IT'/></Config>");
    StartupConfig config;

    ASSERT_TRUE(config.Load());
    EXPECT_STREQ(config.GetLocale().CStr(), "IT");
}

TEST_F(StartupConfigLoad, WithoutADocumentsFolderOnlyTheWorkingFolderCounts) {
    SetDocuments("");
    m_work.Write("StartPC.cfg", "<Config><Language locale='NL'/></Config>");
    StartupConfig config;

    ASSERT_TRUE(config.Load());
    EXPECT_STREQ(config.GetLocale().CStr(), "NL");
    // Starts with some text, so that the empty result below proves the call cleared it and did not
    // just leave it alone.
    KRUnicodeString folder(u"unchanged");
    EXPECT_FALSE(GetPlayerFolder(folder));
    EXPECT_TRUE(folder.IsEmpty());
}

// Well-formed XML with the wrong root is not an abort, unlike a file that can't be parsed: Load
// still answers true.
TEST_F(StartupConfigLoad, ADocumentWithoutConfigKeepsTheDefaultsAndSaysSo) {
    m_work.Write("StartPC.cfg", "<?xml version='1.0'?><Settings><Language locale='FR'/>"
                                "</Settings>");
    StartupConfig config;

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(config.Load());
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The Language element sits under Settings, so its FR must not be picked up.
    EXPECT_STREQ(config.GetLocale().CStr(), "US");
    const std::string path = std::filesystem::current_path().string() + "/StartPC.cfg";
    // Both lines give the full path even though the file was found in the working folder, and the
    // line naming the file comes before the complaint about it.
    EXPECT_EQ(said, "Start-up configuration: '" + path + "'\nStartPC.cfg: '" + path +
                        "' has no \"Config\" element; every setting keeps its default.\n");
}

// A start-up file is a few hundred bytes: a huge one (one long comment here) is not read
// into memory, and the game starts on the defaults, saying why.
TEST_F(StartupConfigLoad, AFileBeyondTheBoundIsNotReadAndKeepsTheDefaults) {
    // The markup around the comment takes 47 bytes. The first file is thus 153 bytes below the
    // bound and the second 48 above it.
    const struct {
        size_t commentBytes;
        bool read;
    } cases[] = {{StartupConfig::kMaxFileBytes - 200, true},
                 {StartupConfig::kMaxFileBytes + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.commentBytes);
        m_work.Write("StartPC.cfg", "<Config><Language locale='FR'/><!--" +
                                        std::string(c.commentBytes, 'x') + "--></Config>");
        StartupConfig config;
        ::testing::internal::CaptureStderr();
        // True in both rows: an oversized file is no reason to abort.
        ASSERT_TRUE(config.Load());
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_STREQ(config.GetLocale().CStr(), c.read ? "FR" : "US");
        // Compares two booleans, so the refusal must be there when the file is too big and absent
        // when it was read.
        EXPECT_EQ(said.find("a start-up file may be; it is not read, and every setting keeps its "
                            "default.\n") != std::string::npos,
                  !c.read)
            << said;
        // One line in either case: a refused file is not followed by a further message such as the
        // missing "Config" one.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_TRUE(m_boxes.Boxes().empty());
    }
}

// The game says which of the two copies it runs on.
TEST_F(StartupConfigLoad, TheFileReadIsNamed) {
    // Both copies exist, so the line has to name the one chosen and not simply the one found.
    m_work.Write("StartPC.cfg", "<Config/>");
    WritePlayerCopy("<Config/>");
    StartupConfig config;

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(config.Load());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Start-up configuration: '" + PlayerCopy() + "'\n");
}

// Neither folder holds a file. Load itself shows the box before it answers false, so a caller need
// not explain the failure again.
TEST_F(StartupConfigLoad, NoFileAnywhereAborts) {
    StartupConfig config;

    EXPECT_FALSE(config.Load());
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    const startuptest::ShownBox& box = m_boxes.Boxes()[0];
    EXPECT_EQ(box.caption, "Aborting");
    EXPECT_EQ(box.text, "Could not find 'StartPC.cfg'.\nConsider changing your working folder?");
    // The box only informs: one Ok button, and no answer that could change the outcome.
    EXPECT_EQ(box.icon, amv::os::MessageBoxIcon::Warning);
    EXPECT_EQ(box.buttons, amv::os::MessageBoxButtons::Ok);
}

// The working folder's copy is well formed, yet a broken player's copy is not passed over in its
// favour: that would hide the player's mistake behind settings from another file.
TEST_F(StartupConfigLoad, AMalformedFileAbortsWithItsPath) {
    m_work.Write("StartPC.cfg", "<Config><Language locale='FR'/></Config>");
    // Language is left open, so the closing Config tag does not match.
    WritePlayerCopy("<Config><Language locale='DE'></Config>");
    StartupConfig config;

    EXPECT_FALSE(config.Load());
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].caption, "Aborting");
    EXPECT_EQ(m_boxes.Boxes()[0].text, "Error parsing XML in '" + PlayerCopy() + "'.");
}

TEST_F(StartupConfigLoad, AnEmptyFileIsNotWellFormed) {
    m_work.Write("StartPC.cfg", "");
    StartupConfig config;

    EXPECT_FALSE(config.Load());
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    // The working folder's copy is named by its bare file name here, while a broken player's copy
    // is named with its full path.
    EXPECT_EQ(m_boxes.Boxes()[0].text, "Error parsing XML in 'StartPC.cfg'.");
}

TEST_F(StartupConfigLoad, WhileBoxesAreOffTheAbortIsSilentButStillAnAbort) {
    // A new platform lets boxes through, as the abort tests above rely on, so they are switched
    // off by hand. Only the box may go; the answer stays false.
    m_platform.SetMessageBoxesEnabled(false);
    StartupConfig config;

    EXPECT_FALSE(config.Load());
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

// The file is read with a temporary pool set; the set that was active before is back after,
// and none of its blocks was used.
TEST_F(StartupConfigLoad, CreateReadsWithATemporaryPoolSetAndRestoresThePrevious) {
    m_work.Write("StartPC.cfg", "<Config><VideoConfig Width='640' Height='480'/>"
                                "<Language locale='SE'/></Config>");
    CommandLine commandLine;
    // Stands for a pool set that was in use before the call. Its counters must not move.
    ProcessXMLNodePoolSet previous;
    SetActiveXMLNodePools(&previous);

    // The caller owns the returned object, hence the unique_ptr.
    const std::unique_ptr<StartupConfig> config(CreateStartupConfig(commandLine));

    EXPECT_EQ(GetActiveXMLNodePools(), &previous);
    // Taken out of use before the ASSERT below can leave the test, since previous is a local and
    // the global must not outlive it.
    SetActiveXMLNodePools(nullptr);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->width, 640);
    EXPECT_STREQ(config->GetLocale().CStr(), "SE");
    // A high-water mark of 0 means that no block was taken at any time, not just that all were
    // given back.
    EXPECT_EQ(previous.GetPool(XMLPoolKind::Element).GetHighWaterMark(), 0);
    EXPECT_EQ(previous.GetPool(XMLPoolKind::Attribute).GetHighWaterMark(), 0);
}

TEST_F(StartupConfigLoad, CreateAnswersNullWhenTheFileIsMissing) {
    CommandLine commandLine;

    EXPECT_EQ(CreateStartupConfig(commandLine), nullptr);
    // The temporary pool set has to be withdrawn on the failing path too; here that leaves none,
    // as before the call.
    EXPECT_EQ(GetActiveXMLNodePools(), nullptr);
    // The box comes from loading the file, and creating the config adds no second one.
    EXPECT_EQ(m_boxes.Boxes().size(), 1u);
}

// The sample data set's own file is complete and reads without a warning.
TEST_F(StartupConfigLoad, TheSampleConfigurationReads) {
    // The data folder is found relative to the fixtures folder, so this path changes if either one
    // moves.
    const std::string sample =
        std::filesystem::path(AMV_TEST_FIXTURES).parent_path().string() + "/../../../data";
    // Overrides the fixture's empty working folder. As a local it is destroyed before m_cwd, so
    // the two changes unwind in order.
    WorkingFolder cwd(sample);
    WarningRecorder warnings;
    StartupConfig config;

    ASSERT_TRUE(config.Load());
    EXPECT_TRUE(warnings.warnings.empty());
    // Sizes are only checked to be positive, which leaves the sample free to change them; window
    // mode and locale are fixed.
    EXPECT_EQ(config.fullscreen, 0);
    EXPECT_GT(config.width, 0);
    EXPECT_GT(config.height, 0);
    EXPECT_STREQ(config.GetLocale().CStr(), "US");
    EXPECT_FALSE(config.GetSKUs().empty());
}

} // namespace
