// The bank and synthesis tools: ids, and errors that name the file, the line and the reason.
#include "SoundTestSupport.h"

#include "platform/sound/BankReader.h"
#include "tools/soundbank/SoundBankWriter.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace sound_test;

TEST(SoundTools, IdsAreTheFnv1HashOfTheLowerCasedName) {
    EXPECT_EQ(snd::IdFromString(""), 2166136261u);
    // FNV-1 multiplies before it mixes in the byte: the start value 0x811C9DC5 times 0x01000193 is
    // 0x050C5D1F in 32 bits, and xor with 0x61 gives 0x050C5D7E. FNV-1a swaps the two steps and
    // gives another number, so this value pins the order.
    EXPECT_EQ(snd::IdFromString("a"), 0x050C5D7Eu);
    EXPECT_EQ(snd::IdFromString("Play_Tone"), snd::IdFromString("play_tone"));
    // The 16-bit overload must fold case and hash like the narrow one, so that a name has one id
    // whichever string type the caller holds.
    EXPECT_EQ(snd::IdFromString(u"PLAY_TONE"), snd::IdFromString("play_tone"));
    EXPECT_NE(snd::IdFromString("Play_Tone"), snd::IdFromString("Play_Tone2"));
}

// Shared by the two error tests: text is the whole source handed to the parser, and expected is
// searched for inside the message. A case may therefore leave out the file and line, as the one
// about the media folder does.
struct ToolError {
    const char* text;
    const char* expected; // "file:line: reason" in part
};

TEST(SoundTools, BankSourcesWithErrorsStopWithTheirLineAndWriteNothing) {
    const ToolError cases[] = {
        {"<Bank name=\"B\">\n  <Sound name=\"A\"/>\n</Bank>", "B.xml:2: a sound takes one of"},
        {"<Bank name=\"B\">\n\n  <Event name=\"E\"><Play target=\"Nobody\"/></Event>\n</Bank>",
         "B.xml:3: 'Nobody' is no sound"},
        {"<Bank name=\"B\">\n  <Sound name=\"A\" plugin=\"sine\" duration=\"1\">\n"
         "    <Curve parameter=\"P\" target=\"volume\"><Point x=\"1\" y=\"0\"/>\n"
         "      <Point x=\"0\" y=\"0\"/></Curve>\n  </Sound>\n</Bank>",
         "B.xml:4: the points of a curve must rise"},
        {"<Bank name=\"B\">\n  <Sound name=\"A\" plugin=\"sine\" duration=\"1\"/>\n"
         "  <Random name=\"R\"><Child sound=\"S\"/></Random>\n"
         "  <Random name=\"S\"><Child sound=\"R\"/></Random>\n</Bank>",
         "B.xml:1: node 1 is a container that reaches itself"},
        {"<Bank name=\"B\">\n  <Event name=\"E\"><Explode/></Event>\n</Bank>",
         "B.xml:2: unknown action 'Explode'"},
        {"<Bank name=\"B\">\n  <Sound name=\"A\" media=\"Missing.ogg\"/>\n</Bank>",
         "B.xml:2: media 'Missing.ogg' cannot be read"},
        {"<Bank name=\"B\">\n  <Sound name=\"A\" media=\"../Kit.xml\"/>\n</Bank>",
         "outside the media folder"},
        {"<Bank name=\"B\">\n  <Sound name=\"A\" plugin=\"sine\" duration=\"x\"/>\n</Bank>",
         "B.xml:2: 'duration' is not a number"},
        {"<Bank name=\"B\">\n  <Environment name=\"E\" preset=\"Moon\"/>\n</Bank>",
         "B.xml:2: 'Moon' is no reverb"},
        {"<Bank name=\"B\">\n  <Sound name=\"A\" plugin=\"sine\" duration=\"1\" "
         "colour=\"red\"/>\n</Bank>",
         "B.xml:2: 'Sound' has no attribute 'colour'"},
        {"<Bank name=\"B\">\n  <Sound name=\"A\" plugin=\"sine\"\n duration=\"1\">\n</Bank>",
         "B.xml:4: '</Bank>' does not close 'Sound'"},
        {"<Bank name=\"B\">\n  <Bus name=\"X\" volume=\"1\" volume=\"2\"/>\n</Bank>",
         "B.xml:2: attribute 'volume' is given twice"},
        {"<Bank name=\"B\">\n  <!-- open", "B.xml:2: no closing '-->'"},
        {"<Sounds/>", "B.xml:1: the root element must be 'Bank'"},
    };
    for (const ToolError& c : cases) {
        SCOPED_TRACE(c.text);
        // Filled beforehand, so that the check for empty below proves a failed build clears its
        // output and did not merely add nothing.
        std::vector<uint8_t> out{1, 2, 3};
        std::string error;
        EXPECT_FALSE(
            amv::tools::soundbank::BuildBank(c.text, "B.xml", AMV_TEST_FIXTURES, out, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_TRUE(out.empty());
    }
}

TEST(SoundTools, DescriptionsWithErrorsStopWithTheirLine) {
    const ToolError cases[] = {
        {"duration 1\nsine 440\n", "S.synth:2: sine wants a frequency"},
        {"# no length\nsine 440 0.5\n", "S.synth:3: the description has no duration"},
        {"duration 1\nsine 440 0.5\nchannels 3\n", "S.synth:3: channels wants 1 or 2"},
        {"duration 1\nwhistle 440 0.5\n", "S.synth:2: unknown statement 'whistle'"},
        {"duration 0.1\nsine 440 0.5\nfade 0.1 0.1\n", "the fades are longer than the sound"},
        {"duration 1\nrate 44100.5\nsine 440 0.5\n", "S.synth:2: rate wants a whole number"},
        {"duration 1\n", "S.synth:2: the description has no sound"},
    };
    for (const ToolError& c : cases) {
        SCOPED_TRACE(c.text);
        amv::tools::soundsynth::SynthDescription description;
        std::string error;
        EXPECT_FALSE(
            amv::tools::soundsynth::ParseSynthDescription(c.text, "S.synth", description, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

TEST(SoundTools, SynthesisIsRepeatableAndDecodesToItsTone) {
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    std::string error;
    const std::string source = std::string(AMV_TEST_FIXTURES) + "/Tone880.synth";
    // These stop the test on failure because two failed runs could leave two empty vectors, which
    // would compare equal.
    ASSERT_TRUE(amv::tools::soundsynth::SynthesizeFile(source, first, error)) << error;
    ASSERT_TRUE(amv::tools::soundsynth::SynthesizeFile(source, second, error)) << error;
    // The whole files are compared, so a value that differs from run to run, such as a random
    // stream serial in the Ogg pages, would fail here.
    EXPECT_EQ(first, second);
    ASSERT_GT(first.size(), 4u);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "OggS");
}

} // namespace

namespace {

// The sample park's sources (data/SoundSources/) parse and build; the build's sample_sounds
// target writes them into the data folder.
TEST(SoundTools, TheSampleSoundSourcesBuild) {
    const std::filesystem::path sources =
        std::filesystem::path(AMV_TEST_FIXTURES) / "../../../../data/SoundSources";
    // mkdtemp replaces the X's in place, so the string must be writable, and from the next line on
    // it holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "amv-sample-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    size_t descriptions = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sources)) {
        if (entry.path().extension() != ".synth") {
            continue;
        }
        std::ifstream file(entry.path());
        const std::string text((std::istreambuf_iterator<char>(file)), {});
        amv::tools::soundsynth::SynthDescription description;
        std::string error;
        EXPECT_TRUE(amv::tools::soundsynth::ParseSynthDescription(text, entry.path().string(),
                                                                  description, error))
            << error;
        // The bank tool only copies media; the encoding is the build's.
        std::ofstream(pattern + "/" + entry.path().stem().string() + ".ogg") << "OggS";
        ++descriptions;
    }
    // Without a lower bound a folder with no descriptions would pass, the loop having checked
    // nothing.
    EXPECT_GE(descriptions, 5u);
    std::vector<uint8_t> bank;
    std::string error;
    // Media is looked up among the stubs written above, so a sound whose .ogg has no .synth of the
    // same stem makes the build fail.
    EXPECT_TRUE(amv::tools::soundbank::BuildBankFile((sources / "SampleSounds.xml").string(),
                                                     pattern, bank, error))
        << error;
    amv::sound::BankData data;
    std::string reason;
    ASSERT_TRUE(amv::sound::ReadBank(bank.data(), bank.size(), data, reason)) << reason;
    EXPECT_EQ(data.bankId, snd::IdFromString("SampleSounds"));
    EXPECT_GE(data.events.size(), 10u);
    std::filesystem::remove_all(pattern);
}

} // namespace
