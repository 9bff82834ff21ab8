// The bank format's checks, through the engine that loads banks.
#include "SoundTestSupport.h"

#include "platform/sound/BankReader.h"
#include "platform/sound/VorbisDecode.h"

#include <cstring>
#include <functional>

namespace {

using namespace sound_test;
namespace bk = amv::sound::bank;

// A bank with one of each record kind and no media, small enough to corrupt by hand.
const char* const kSmallBankXml = R"(<Bank name="Small">
  <Bus name="Sfx" volume="-3"/>
  <State group="Mode" state="Quiet" bus="Sfx" volume="-12"/>
  <Attenuation name="Near" reference="1" maximum="50"/>
  <Environment name="Room" preset="Room"/>
  <Sound name="A" plugin="sine" frequency="440" duration="0.05" bus="Sfx">
    <Curve parameter="Speed" target="pitch"><Point x="0" y="0"/><Point x="1" y="1200"/></Curve>
  </Sound>
  <Sound name="B" plugin="tone" frequency="220" duration="0.05" positioned="true" attenuation="Near"/>
  <Random name="Either"><Child sound="A"/><Child sound="B" weight="2"/></Random>
  <Switch name="Which" group="Size"><Child sound="A" state="Small"/><Child sound="Either" state="Large"/></Switch>
  <Event name="Go">
    <Play target="Which"/><Stop target="A"/><Pause/><Resume/>
    <SetSwitch group="Size" state="Large"/><SetState group="Mode" state="Quiet"/>
    <SetParameter name="Speed" value="0.5"/>
  </Event>
</Bank>)";

// Builds the XML into bank bytes and reads them back, so the tests start from content that has
// passed the reader. Tables keep the order of the XML: nodes 0 and 1 are the sounds A and B, 2 is
// the random container and 3 the switch; the actions of Go run from 0 for Play to 6 for
// SetParameter. The tests below rely on these indices.
amv::sound::BankData SmallBank() {
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT, as ASSERT cannot be used in a function that returns a value; after a failure the
    // bank comes back as it stands.
    EXPECT_TRUE(amv::tools::soundbank::BuildBank(kSmallBankXml, "Small.xml", ".", bytes, error))
        << error;
    amv::sound::BankData bank;
    std::string reason;
    EXPECT_TRUE(amv::sound::ReadBank(bytes.data(), bytes.size(), bank, reason)) << reason;
    return bank;
}

// The section table entry of a kind in written bank bytes.
bk::SectionEntry* Section(std::vector<uint8_t>& bytes, uint32_t kind) {
    // The header is copied out, while the entries are reached in place: the table starts right
    // behind the header, so entry 2 lies at sizeof(Header) + 2 * sizeof(SectionEntry). Writing
    // through the returned pointer changes the bank, and the pointer is good only until the vector
    // is resized.
    bk::Header header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    for (uint32_t i = 0; i < header.sectionCount; ++i) {
        auto* entry = reinterpret_cast<bk::SectionEntry*>(bytes.data() + sizeof(header) +
                                                          i * sizeof(bk::SectionEntry));
        if (entry->kind == kind) {
            return entry;
        }
    }
    ADD_FAILURE() << "no section " << kind;
    static bk::SectionEntry none{};
    return &none;
}

// One way of spoiling the small bank. A case fills in one of the two functions and leaves the
// other null, which makes an empty std::function that the loop tests for and skips.
struct BrokenBank {
    const char* name;
    // Changes the content before it is written...
    std::function<void(amv::sound::BankData&)> content;
    // ...or the written bytes.
    std::function<void(std::vector<uint8_t>&)> bytes;
    const char* reason;
};

// Each case spoils a fresh copy of one good bank and expects the load to fail for the matching
// reason. Byte edits reach the checks on the file's layout, such as sizes and offsets; content
// edits reach the checks on records and on the links between them.
TEST(SoundBanks, BrokenBanksAreRefusedWithTheirReasonAndNothingIsKept) {
    const BrokenBank cases[] = {
        {"wrong magic", nullptr, [](std::vector<uint8_t>& b) { b[0] ^= 1; }, "wrong magic"},
        {"other version", nullptr, [](std::vector<uint8_t>& b) { b[4] = 2; }, "version 2"},
        {"shorter than a header", nullptr, [](std::vector<uint8_t>& b) { b.resize(12); },
         "shorter than a bank header"},
        {"cut off", nullptr, [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); },
         "beyond the file"},
        {"section table beyond the file", nullptr,
         [](std::vector<uint8_t>& b) { b.resize(sizeof(bk::Header) + 8); },
         "section table lies beyond"},
        {"too many sections", nullptr, [](std::vector<uint8_t>& b) { b[12] = 200; },
         "too many sections"},
        {"offset beyond the file", nullptr,
         [](std::vector<uint8_t>& b) { Section(b, bk::kNodes)->offset = 0xFFFFFFF0u; },
         "beyond the file"},
        {"count beyond the size", nullptr,
         [](std::vector<uint8_t>& b) { Section(b, bk::kNodes)->count += 1; },
         "does not match its size"},
        {"unknown section", nullptr,
         [](std::vector<uint8_t>& b) { Section(b, bk::kBuses)->kind = 99; }, "unknown kind"},
        {"repeated section", nullptr,
         [](std::vector<uint8_t>& b) { Section(b, bk::kBuses)->kind = bk::kPoints; },
         "repeats an earlier section"},
        {"unsorted curve points", [](amv::sound::BankData& d) { d.points[1].x = -1.0f; }, nullptr,
         "unsorted points"},
        {"curve points beyond the table",
         [](amv::sound::BankData& d) { d.curves[0].pointCount = 9; }, nullptr,
         "beyond the point table"},
        {"container reaching itself",
         [](amv::sound::BankData& d) {
             // The random container's second child becomes the switch that holds it.
             d.children[1].node = 3;
         },
         nullptr, "reaches itself"},
        {"child beyond the nodes", [](amv::sound::BankData& d) { d.children[0].node = 40; },
         nullptr, "beyond the node table"},
        {"unknown action kind", [](amv::sound::BankData& d) { d.actions[2].kind = 42; }, nullptr,
         "unknown kind"},
        {"play beyond the nodes", [](amv::sound::BankData& d) { d.actions[0].target = 17; },
         nullptr, "beyond the node table"},
        {"actions beyond the table", [](amv::sound::BankData& d) { d.events[0].actionCount = 30; },
         nullptr, "beyond the action table"},
        {"unknown node kind", [](amv::sound::BankData& d) { d.nodes[0].kind = 9; }, nullptr,
         "unknown kind"},
        {"volume not a number",
         [](amv::sound::BankData& d) { d.nodes[1].volumeDb = std::nanf(""); }, nullptr,
         "not a number"},
        {"parameter value not a number",
         [](amv::sound::BankData& d) {
             d.actions[6].number = std::numeric_limits<float>::infinity();
         },
         nullptr, "not a number"},
        {"name beyond the data", [](amv::sound::BankData& d) { d.names[0].offset = 1u << 30; },
         nullptr, "beyond the data"},
        {"name that is not its id", [](amv::sound::BankData& d) { d.names[0].id ^= 1; }, nullptr,
         "does not match its id"},
        {"media beyond the data",
         [](amv::sound::BankData& d) {
             d.media.push_back({7, 0, 1u << 20});
         },
         nullptr, "beyond the data"},
        {"sound without its media",
         [](amv::sound::BankData& d) { d.nodes[0].kind = bk::kMemorySound; }, nullptr,
         "media the bank does not hold"},
        {"attenuation beyond the table",
         [](amv::sound::BankData& d) { d.nodes[1].attenuation = 5; }, nullptr,
         "attenuation beyond"},
        {"unknown reverb preset", [](amv::sound::BankData& d) { d.environments[0].preset = 400; },
         nullptr, "unknown reverb preset"},
        {"stream with another codec",
         [](amv::sound::BankData& d) {
             d.nodes[0].kind = bk::kStreamSound;
             d.nodes[0].codec = 3;
         },
         nullptr, "unknown codec"},
    };
    LoopbackEngine kit;
    // A bank that names a source plug-in the engine has not registered is refused, which would
    // hide the reasons these cases look for.
    kit.engine.RegisterPlugin(snd::PluginType::Source, 0, 102);
    const amv::sound::BankData good = SmallBank();
    {
        // The untouched bank loads, and unloads again for the cases.
        const std::vector<uint8_t> bytes = amv::tools::soundbank::WriteBank(good);
        snd::BankId id = 0;
        // Loading the good bank first shows that a refusal below comes from the damage alone. It
        // must be unloaded before the cases, which share its bank id: a bank already loaded is
        // refused for that, and its event Go would still answer.
        ASSERT_EQ(kit.engine.LoadBankMemory(bytes.data(), bytes.size(), id), snd::Result::Success)
            << kit.engine.LastBankError();
        ASSERT_EQ(kit.engine.UnloadBank(id), snd::Result::Success);
    }
    for (const BrokenBank& c : cases) {
        SCOPED_TRACE(c.name);
        amv::sound::BankData content = good;
        if (c.content) {
            c.content(content);
        }
        std::vector<uint8_t> bytes = amv::tools::soundbank::WriteBank(content);
        // Byte edits come after the write, since writing builds the header and the section table
        // anew from the content.
        if (c.bytes) {
            c.bytes(bytes);
        }
        snd::BankId id = 0;
        EXPECT_EQ(kit.engine.LoadBankMemory(bytes.data(), bytes.size(), id), snd::Result::Fail);
        EXPECT_NE(kit.engine.LastBankError().find(c.reason), std::string::npos)
            << kit.engine.LastBankError();
        // Go belongs to the good bank, which is unloaded by now, so an answer other than 0 could
        // come only from records the failed load left behind.
        EXPECT_EQ(kit.engine.PostEvent("Go", snd::kAllGameObjects), 0u)
            << "nothing of the bank is kept";
    }
}

TEST(SoundBanks, ContentSurvivesWritingAndReading) {
    const amv::sound::BankData bank = SmallBank();
    EXPECT_EQ(bank.bankId, snd::IdFromString("Small"));
    ASSERT_EQ(bank.nodes.size(), 4u);
    EXPECT_EQ(bank.nodes[2].kind, bk::kRandomContainer);
    EXPECT_EQ(bank.children[bank.nodes[2].firstChild + 1].weight, 2.0f);
    EXPECT_EQ(bank.nodes[3].switchGroup, snd::IdFromString("size"));
    EXPECT_EQ(bank.actions.size(), 7u);
    EXPECT_EQ(bank.stateOffsets[0].volumeDb, -12.0f);
    // Every name is written with its id beside it.
    for (const bk::NameRecord& name : bank.names) {
        // A name is an offset and a length into the bank's data. The copy into a std::string adds
        // the terminator that c_str() hands to IdFromString, so the data need not hold one.
        const std::string text(reinterpret_cast<const char*>(bank.data.data()) + name.offset,
                               name.length);
        EXPECT_EQ(name.id, snd::IdFromString(text.c_str())) << text;
    }
}

} // namespace

namespace {

using Clock = std::chrono::steady_clock;

// Writes the content and reads it back, so a timed call covers both directions. The reason is
// cleared first: without that, a message from an earlier call could satisfy a later search.
bool Read(const amv::sound::BankData& content, std::string& reason) {
    const std::vector<uint8_t> bytes = amv::tools::soundbank::WriteBank(content);
    amv::sound::BankData parsed;
    reason.clear();
    return amv::sound::ReadBank(bytes.data(), bytes.size(), parsed, reason);
}

// Holds the reader to checks whose cost does not grow with the square of the bank. Both banks are
// read once intact and once with a fault that shows up only at the last record.
TEST(SoundBanks, LongContainerChainsAndManyEventsAreCheckedInLinearTime) {
    // 300,000 containers in a chain, each the only child of the one before.
    amv::sound::BankData chain = SmallBank();
    const bk::NodeRecord container = chain.nodes[2];
    const auto first = static_cast<uint32_t>(chain.nodes.size());
    constexpr uint32_t kChain = 300000;
    for (uint32_t i = 0; i < kChain; ++i) {
        bk::NodeRecord node = container;
        node.firstChild = static_cast<uint32_t>(chain.children.size());
        node.childCount = 1;
        chain.nodes.push_back(node);
        // The small bank has four nodes, so first is 4: the head of the chain is node 4 and points
        // to node 5, and so on. The last container, i = 299999, points to node 0, the sound A,
        // which ends the chain.
        chain.children.push_back({i + 1 < kChain ? first + i + 1 : 0u, 1.0f, 0});
    }
    // 400,000 events with ids of their own.
    amv::sound::BankData events = SmallBank();
    const bk::EventRecord event = events.events[0];
    for (uint32_t i = 0; i < 400000; ++i) {
        // The events share the actions of Go, since only their ids have to differ. With Go at
        // index 0, the new ones take 1 to 400000.
        events.events.push_back({0x40000000u + i, event.firstAction, event.actionCount});
    }
    std::string reason;
    const auto start = Clock::now();
    EXPECT_TRUE(Read(chain, reason)) << reason;
    EXPECT_TRUE(Read(events, reason)) << reason;
    // The same with a fault at the far end.
    chain.children.back().node = first;
    // The last container now points to node 4, the head, which closes a loop of all 300,000
    // containers.
    EXPECT_FALSE(Read(chain, reason));
    EXPECT_NE(reason.find("reaches itself"), std::string::npos) << reason;
    events.events.back().id = events.events[1].id;
    EXPECT_FALSE(Read(events, reason));
    EXPECT_NE(reason.find("event 400000 repeats the id"), std::string::npos) << reason;
    // Comparing 400,000 events pair by pair would take about 80 billion comparisons in a single
    // read, while work in step with the record count stays far below the limit.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

// The lambda makes a bank in which a given number of sounds share one media entry that does not
// decode. The smaller bank still loads, so a bad sound is not an error of its bank, but the pool
// is charged for each sound: 100 times 40,000 bytes is 4 MB and fits, 1,000 times is 40 MB and
// does not.
TEST(SoundBanks, MediaThatDoesNotDecodeIsTriedOnceAndHoldsItsPlaceInThePool) {
    // Forty kilobytes that are no Ogg stream, used by many sounds.
    auto bank = [](uint32_t sounds) {
        amv::sound::BankData b = SmallBank();
        const auto offset = static_cast<uint32_t>(b.data.size());
        b.data.resize(b.data.size() + 40000, 0x5a);
        b.media.push_back({77, offset, 40000});
        bk::NodeRecord sound = b.nodes[0];
        sound.kind = bk::kMemorySound;
        sound.source = 77;
        // Sound A has a curve; with an empty range the copies do not refer to it.
        sound.firstCurve = sound.curveCount = 0;
        b.nodes.insert(b.nodes.end(), sounds, sound);
        return amv::tools::soundbank::WriteBank(b);
    };
    LoopbackEngine kit;
    kit.engine.RegisterPlugin(snd::PluginType::Source, 0, 102);
    const std::vector<uint8_t> few = bank(100);
    snd::BankId id = 0;
    ASSERT_EQ(kit.engine.LoadBankMemory(few.data(), few.size(), id), snd::Result::Success)
        << kit.engine.LastBankError();
    EXPECT_EQ(kit.engine.UnloadBank(id), snd::Result::Success);
    // A thousand silent sounds would hold 40 MB of the 32 MB pool.
    const std::vector<uint8_t> many = bank(1000);
    EXPECT_EQ(kit.engine.LoadBankMemory(many.data(), many.size(), id), snd::Result::Fail);
    EXPECT_NE(kit.engine.LastBankError().find("does not fit the sound memory pool"),
              std::string::npos)
        << kit.engine.LastBankError();
}

// A sound decoded whole keeps what its chained file holds up to a link in another format, and
// the engine says so once.
TEST(SoundBanks, AMemorySoundEndsWhereItsChainedFileChangesFormat) {
    const std::vector<uint8_t> same = ChainedOgg({1, 48000}, {1, 48000});
    const std::vector<uint8_t> changed = ChainedOgg({1, 48000}, {2, 44100});
    std::vector<int16_t> samples;
    uint32_t rate = 0;
    uint32_t channels = 0;
    bool tooLarge = false;
    std::string cut;
    ASSERT_TRUE(snd::DecodeOggVorbis(same.data(), same.size(), 1u << 20, samples, rate, channels,
                                     tooLarge, cut));
    EXPECT_EQ(samples.size(), 24000u);
    EXPECT_EQ(cut, "");
    // The same outputs are used again. The 12,000 samples show that a decode replaces what the
    // vector held; they are the first link alone, half of the 24,000 that two matching links gave.
    ASSERT_TRUE(snd::DecodeOggVorbis(changed.data(), changed.size(), 1u << 20, samples, rate,
                                     channels, tooLarge, cut));
    EXPECT_EQ(samples.size(), 12000u);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(cut, "linked stream 2 has 2 channels at 44100 Hz, not 1 at 48000 Hz as the first; "
                   "the sound ends there");

    // Through a bank: the line names the media and the bank.
    amv::sound::BankData b = SmallBank();
    const auto offset = static_cast<uint32_t>(b.data.size());
    b.data.insert(b.data.end(), changed.begin(), changed.end());
    b.media.push_back({78, offset, static_cast<uint32_t>(changed.size())});
    bk::NodeRecord sound = b.nodes[0];
    sound.kind = bk::kMemorySound;
    sound.source = 78;
    sound.firstCurve = sound.curveCount = 0;
    // Three sounds use the one media entry, yet a single notice is expected below: it goes by
    // media and not by sound.
    b.nodes.insert(b.nodes.end(), 3, sound);
    const std::vector<uint8_t> bytes = amv::tools::soundbank::WriteBank(b);
    LoopbackEngine kit;
    kit.engine.RegisterPlugin(snd::PluginType::Source, 0, 102);
    snd::BankId id = 0;
    ASSERT_EQ(kit.engine.LoadBankMemory(bytes.data(), bytes.size(), id), snd::Result::Success)
        << kit.engine.LastBankError();
    EXPECT_EQ(kit.engine.TakeNotices(),
              std::vector<std::string>{"sound: media 78 of bank " + std::to_string(b.bankId) +
                                       ": linked stream 2 has 2 channels at 44100 Hz, not 1 at "
                                       "48000 Hz as the first; the sound ends there"});
    EXPECT_TRUE(kit.engine.TakeNotices().empty());
}

} // namespace
