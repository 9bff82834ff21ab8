/*
 * Checks how KRUITextLocalizer replaces references in braces with text from string tables, that
 * KRUIStringTable refuses damaged tables, and that the committed tables match their XML sources.
 * The fixture keeps table bytes in memory under the path the localizer asks for; a test adds
 * tables by name and reads the result of Translate through Expand. The in-memory tables and the
 * comparison with the committed files use the same writer, so a change of the format shows in
 * both. The localizer gets pointers to the fixture's message manager, files, language and
 * configuration, so it has to be destroyed before them.
 */
#include "../UiTestSupport.h"

#include "tools/stringtable/StringTableWriter.h"
#include "ui/KRUITextLocalizer.h"

#include "properties/PropertyErrorSink.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using gui_test::MemoryGuiFiles;

// The bytes are copied one by one into a string by their range, so zero bytes inside the table
// survive. A failed write is reported but does not stop the caller, which goes on with whatever
// bytes were produced.
std::string Table(const std::vector<stringtable::Entry>& entries) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(stringtable::Write(entries, bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

const char kTextConfig[] = R"(<Property type="propertymap">
  <Property name="GUILocalizedTextDirectory" type="unicodestring" val="Text/"/>
</Property>)";

class TextLocalizerTest : public ::testing::Test {
protected:
    TextLocalizerTest() {
        // The map has to be stored before it is requested on the next line, because Make passes
        // the requested container to the localizer.
        files.SetMap(u"Config", kTextConfig);
        config = files.RequestPropertyMap(u"Config");
    }
    std::unique_ptr<KRUITextLocalizer> Make() {
        return std::make_unique<KRUITextLocalizer>(&messages, &files, &language, config.Get());
    }
    // The output starts as junk so that a Translate which appends to it, or leaves it untouched,
    // fails the comparison. The return value tells whether the text held a brace, not whether a
    // reference was found: an unknown id still gives true, while plain text gives false and is
    // nevertheless copied to the output.
    std::u16string Expand(const KRUITextLocalizer& localizer, const std::u16string& text,
                          bool expectBrace = true) {
        std::u16string out = u"junk";
        EXPECT_EQ(localizer.Translate(text, out), expectBrace) << gui_test::Utf8Of(text);
        return out;
    }

    KRMessageManager messages;
    MemoryGuiFiles files;
    // The localizer holds the address of this token, so assigning a new language here reaches it
    // without building it again.
    StringToken language{"US"};
    KRIntrusivePointer<IKRPropertyContainer> config;
};

TEST_F(TextLocalizerTest, ReferencesExpandNestedAndOddOnesGiveNothing) {
    // LONGEST_NAME_20_CHAR has 20 characters, as many as the bytes that stand before the text
    // offset in a 24-byte entry, so it fills that space with no room for a terminating zero. NEST
    // shows that a text found in a table is itself expanded.
    files.raw[u"Text/US/Main.stb"] = Table({{"A", u"x"},
                                            {"B", u"z"},
                                            {"NEST", u"{id:A}{id:B}y"},
                                            {"SELF", u"<{id:SELF}>"},
                                            {"LONGEST_NAME_20_CHAR", u"twenty"}});
    auto localizer = Make();
    localizer->AddTable(u"Main.stb");
    struct Case {
        std::u16string text, expected;
        bool brace;
    };
    // Unknown and empty tags vanish and leave their surroundings joined, so a{other}b{}c becomes
    // abc. A reference that is still open at the end of the text is looked up all the same, which
    // turns "open {id:A" into "open x".
    const Case cases[] = {
        {u"Two{n}words", u"Two\nwords", true},
        {u"{newline}", u"\n", true},
        {u"plain text", u"plain text", false},
        {u"{id:A}{id:B}y", u"xzy", true},
        {u"[{id:NEST}]", u"[xzy]", true},
        {u"a{id:MISSING}b", u"ab", true},
        {u"a{other}b{}c", u"abc", true},
        {u"open {id:A", u"open x", true},
        {u"{id:LONGEST_NAME_20_CHAR}", u"twenty", true},
        // A text that names itself stops after eight levels.
        {u"{id:SELF}", u"<<<<<<<<>>>>>>>>", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Expand(*localizer, c.text, c.brace), c.expected) << gui_test::Utf8Of(c.text);
    }
}

TEST_F(TextLocalizerTest, FanOutAndGrowthStopAtTheLookupAndLengthLimitsReportedOnce) {
    std::u16string fan, grow;
    // FAN holds nothing but references and so never produces a character. The length limit cannot
    // stop it; the limit on look-ups has to. Once that is reached, literal text is no longer added
    // either, which is why the closing bracket is absent from the expected result.
    for (int i = 0; i < 40; ++i) {
        fan += u"{id:FAN}";
    }
    // GROW adds 1600 characters at the first level, 8 times that at the second and so on. Over
    // eight levels that is 200 * (8 + 64 + ... + 8^8), about 3.8 billion, so here the length limit
    // has to end the expansion.
    for (int i = 0; i < 8; ++i) {
        grow += std::u16string(200, u'x') + u"{id:GROW}";
    }
    files.raw[u"Text/US/Main.stb"] = Table({{"FAN", fan}, {"GROW", grow}, {"A", u"a"}});
    auto localizer = Make();
    localizer->AddTable(u"Main.stb");
    struct Sink final : IPropertyErrorSink {
        void ReportPropertyError(const char* text) override { lines.emplace_back(text); }
        std::vector<std::string> lines;
    } sink;
    // The sink is global and lives on this test's stack, so the previous one must be put back
    // before the test returns. The checks in between are EXPECT and not ASSERT, because a fatal
    // check would return early and leave a dangling pointer behind.
    IPropertyErrorSink* previous = SetPropertyErrorSink(&sink);
    // 40^8 look-ups, and 3.8 billion characters, before.
    EXPECT_EQ(Expand(*localizer, u"[{id:FAN}]"), u"[");
    const std::u16string grown = Expand(*localizer, u"{id:GROW}");
    // The result is cut to exactly kMaxLength characters; it is neither dropped nor shortened to
    // the last text that fitted whole.
    EXPECT_EQ(grown, std::u16string(KRUITextLocalizer::kMaxLength, u'x'));
    // Texts within the limits still expand whole afterwards.
    EXPECT_EQ(Expand(*localizer, u"{id:A}{id:A}"), u"aa");
    SetPropertyErrorSink(previous);
    // FAN and GROW each ran into a limit, yet a single line is expected for the two.
    EXPECT_EQ(sink.lines.size(), 1u);
}

// Tables are asked in the order they were added, and the search goes on to the next table when a
// name is absent, which is how ONLY2 is found behind One.stb. Removing the first of One, Two,
// Three leaves the order Three, Two.
TEST_F(TextLocalizerTest, FirstTableWinsAndRemovalMovesTheLast) {
    files.raw[u"Text/US/One.stb"] = Table({{"NAME", u"one"}});
    files.raw[u"Text/US/Two.stb"] = Table({{"NAME", u"two"}, {"ONLY2", u"only two"}});
    files.raw[u"Text/US/Three.stb"] = Table({{"NAME", u"three"}});
    auto localizer = Make();
    localizer->AddTable(u"One.stb");
    localizer->AddTable(u"Two.stb");
    localizer->AddTable(u"Three.stb");
    EXPECT_EQ(Expand(*localizer, u"{id:NAME}"), u"one");
    EXPECT_EQ(Expand(*localizer, u"{id:ONLY2}"), u"only two");
    // The last entry takes the removed one's place: three is now asked before two.
    localizer->RemoveTable(u"One.stb");
    EXPECT_EQ(localizer->GetTableCount(), 2u);
    EXPECT_EQ(Expand(*localizer, u"{id:NAME}"), u"three");
    localizer->RemoveTable(u"one.stb"); // names compare exactly
    EXPECT_EQ(localizer->GetTableCount(), 2u);
}

TEST_F(TextLocalizerTest, ReloadReadsEveryTableFromTheNewLanguage) {
    files.raw[u"Text/US/Main.stb"] = Table({{"HELLO", u"Hello"}});
    files.raw[u"Text/DE/Main.stb"] = Table({{"HELLO", u"Hallo"}});
    auto localizer = Make();
    localizer->AddTable(u"Main.stb");
    EXPECT_EQ(Expand(*localizer, u"{id:HELLO}"), u"Hello");
    language = StringToken("DE");
    // A new language alone changes nothing, since the loaded table keeps its text. Only the reload
    // message makes the localizer read Main.stb again, this time from Text/DE.
    EXPECT_EQ(Expand(*localizer, u"{id:HELLO}"), u"Hello");
    KRMessage reload(MsgType::ReloadLocalizedStrings);
    messages.Send(&reload);
    EXPECT_EQ(Expand(*localizer, u"{id:HELLO}"), u"Hallo");
}

// A list can arrive in two ways: as a path inside a message, which the localizer resolves through
// the files, or as a container handed to AddTablesOf. Both lead to the same table names, so
// RemoveTablesOf can undo what the message added.
TEST_F(TextLocalizerTest, ListResourcesAddAndRemoveTheirTables) {
    files.raw[u"Text/US/Setting.stb"] = Table({{"PARK", u"Meadow"}});
    files.SetMap(u"Settings/Texts.xml", R"(<Property type="propertymap">
      <Property name="GUILocalizedTextFileList" type="propertyvector">
        <Property type="unicodestring" val="Setting.stb"/>
      </Property></Property>)");
    auto localizer = Make();
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*payload, StringToken("GUILocalizedTextResource"),
                                    KRUnicodeString(u"Settings/Texts.xml"));
    KRIntrusivePointer<KRMessage> cache(
        new KRPropertyMapMessage(MsgType::CacheLocalizedStringsFromFile, payload.Get()));
    messages.Send(cache.Get());
    EXPECT_EQ(Expand(*localizer, u"{id:PARK}"), u"Meadow");
    KRIntrusivePointer<IKRPropertyContainer> list = files.RequestPropertyMap(u"Settings/Texts.xml");
    localizer->RemoveTablesOf(*list);
    EXPECT_EQ(localizer->GetTableCount(), 0u);
    localizer->AddTablesOf(*list);
    EXPECT_EQ(Expand(*localizer, u"{id:PARK}"), u"Meadow");
    // A resource that holds no list adds nothing.
    IGuiTextService& service = *localizer;
    KRIntrusivePointer<KRURefCounted> other(new gui_test::NamedTexture(u"x"));
    service.AddTextResource(other.Get());
    EXPECT_EQ(localizer->GetTableCount(), 1u);
}

// The byte positions below follow the layout of a table: a 4-byte header with the entry count in
// bytes 2 and 3, low byte first, then 24 bytes for each entry with its text offset at byte 20,
// then the text area.
TEST(KRUIStringTable, TablesThatDoNotFitTheirFileStayEmpty) {
    const std::string good = Table({{"A", u"alpha"}, {"B", u"beta"}});
    auto bytesOf = [](std::string s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    KRUIStringTable table;
    std::u16string out;
    ASSERT_TRUE(table.Load(reinterpret_cast<const uint8_t*>(good.data()), good.size()));
    EXPECT_TRUE(table.Lookup(StringToken("B"), out));
    EXPECT_EQ(out, u"beta");

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> negative = bytesOf(good);
    negative[2] = 0xff;
    negative[3] = 0xff; // -1 entries
    std::vector<uint8_t> oversized = bytesOf(good);
    oversized[2] = 0xff;
    oversized[3] = 0x7f; // 32767 entries in a file of two
    std::vector<uint8_t> cut = bytesOf(good);
    // These 38 bytes hold the header, the whole first entry and 10 of the second entry's 24 bytes.
    cut.resize(4 + 24 + 10); // the second entry runs past the end
    const Case cases[] = {{"negative count", negative},
                          {"oversized count", oversized},
                          {"entries past the end", cut},
                          {"header cut", {1, 0, 2}}};
    for (const Case& c : cases) {
        KRUIStringTable bad;
        EXPECT_FALSE(bad.Load(c.bytes.data(), c.bytes.size())) << c.what;
        // A refused table must also be empty, so that a caller who ignores the result of Load
        // finds no half-read entries.
        EXPECT_EQ(bad.GetEntryCount(), 0u) << c.what;
        EXPECT_FALSE(bad.Lookup(StringToken("A"), out)) << c.what;
    }

    // Offsets and lengths that leave the text area give nothing.
    std::vector<uint8_t> wild = bytesOf(good);
    // The low byte alone moves the offset to at least 240, while the text area is 22 bytes long:
    // 12 for alpha and 10 for beta.
    wild[4 + 20] = 0xf0; // A's offset far beyond the text
    std::vector<uint8_t> longRecord = bytesOf(good);
    const size_t textStart = 4 + 2 * 24;
    // The text of A takes 12 bytes, a 2-byte length and five 2-byte characters, so the length of B
    // starts at byte 6 * 2 of the text area.
    longRecord[textStart + 6 * 2] = 0xff; // B's length runs past the end
    const Case records[] = {{"A", wild}, {"B", longRecord}};
    for (const Case& c : records) {
        KRUIStringTable t;
        // Load accepts these tables because their entries fit the file. A text's place and length
        // are checked at look-up, so one damaged record does not take the other name with it.
        ASSERT_TRUE(t.Load(c.bytes.data(), c.bytes.size()));
        EXPECT_FALSE(t.Lookup(StringToken(c.what), out)) << c.what;
        EXPECT_TRUE(t.Lookup(StringToken(c.what[0] == 'A' ? "B" : "A"), out));
    }
}

// Writes each XML source again in memory and compares the result byte for byte with the committed
// table. A source edited without rebuilding its table, or a writer whose output changed, fails
// here. The first missing file ends the whole test, and the trace names the pair.
TEST(StringTableData, CommittedTablesMatchTheirSources) {
    const std::string root = std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..")
                                 .lexically_normal()
                                 .string();
    struct Pair {
        const char* source;
        const char* table;
    };
    for (const Pair& p : {Pair{"US/Common.xml", "US/Retail/Common.stb"},
                          Pair{"UK/Common.xml", "UK/Retail/Common.stb"},
                          Pair{"US/Animals.xml", "US/Retail/Animals.stb"},
                          Pair{"UK/Animals.xml", "UK/Retail/Animals.stb"},
                          Pair{"US/Photos.xml", "US/Retail/Photos.stb"},
                          Pair{"UK/Photos.xml", "UK/Retail/Photos.stb"}}) {
        SCOPED_TRACE(p.source);
        // Both files are opened as binary so that no line-end translation alters the bytes on
        // Windows.
        std::ifstream source(root + "/tools/stringtable/samples/" + p.source, std::ios::binary);
        std::ifstream committed(root + "/data/data/Retail/UI/Text/" + p.table, std::ios::binary);
        ASSERT_TRUE(source.good());
        ASSERT_TRUE(committed.good());
        std::stringstream text, bytes;
        text << source.rdbuf();
        bytes << committed.rdbuf();
        std::vector<stringtable::Entry> entries;
        std::vector<uint8_t> expected;
        std::string error;
        ASSERT_TRUE(stringtable::ReadXml(text.str(), entries, error)) << error;
        ASSERT_TRUE(stringtable::Write(entries, expected, error)) << error;
        // str() returns a new string at each call, so one copy is kept to take both iterators
        // from.
        const std::string s = bytes.str();
        EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.end()), expected)
            << "build the sample_strings target to write the tables again";
    }
}

} // namespace
