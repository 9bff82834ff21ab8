/*
 * Checks how a property of type XMLRef is replaced by the root of the file it names. Each test
 * puts small files into the in-memory resources of a LoaderWorld, loads a document that refers to
 * them, and then looks at the resulting map, the requests made and the messages in the sink. An
 * observer, where one is given, receives the names of the files that were loaded. The tests also
 * cover the limits on references: names outside the data root, cycles, nesting depth and the
 * number of files behind one top-level reference.
 */
#include "XmlLoadSupport.h"

#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"

#include <gtest/gtest.h>

namespace {

const char* kLeaf =
    "<Property type='propertymap'><Property name='hp' type='int' val='12'/></Property>";

std::string FileNameOf(const IKRPropertyContainer& map) {
    const auto* name = ValueAt<UnicodeStringValue>(map, "XMLRefFileName");
    return name != nullptr ? Utf8(name->Payload()) : std::string("<none>");
}

TEST(XMLRef, LoadsTheReferencedRootAndNamesTheFile) {
    RecordingObserver observer;
    LoaderWorld world(&observer);
    // The file is stored with a forward slash while the data writes a backslash, so it is found
    // only if the loader converts the name before asking for it.
    world.resources.files["Data/leaf.xml"] = kLeaf;
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<m><Property name='stats' type='XMLRef' val='Data\\leaf.xml'/></m>");
    ASSERT_TRUE(map);
    const auto* stats = ValueAt<MapPropertyValue>(*map, "stats");
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(ValueAt<IntPropertyValue>(*stats->Get(), "hp")->Payload(), 12);
    // The entry keeps the name as the data wrote it; the request is made under the data root.
    EXPECT_EQ(FileNameOf(*stats->Get()), "Data\\leaf.xml");
    EXPECT_EQ(world.resources.requests, std::vector<std::string>{"Data/leaf.xml"});
    EXPECT_TRUE(world.resources.synchronousOnly);
    EXPECT_EQ(observer.names, std::vector<std::string>{"Data\\leaf.xml"});
    EXPECT_TRUE(world.sink.texts.empty());
}

// A float has no entries in which a file name could be kept, so the reference simply gives the
// value itself.
TEST(XMLRef, AReferencedScalarRootLoadsWithoutAFileNameEntry) {
    LoaderWorld world;
    world.resources.files["n.xml"] = "<Property type='float' val='2.5'/>";
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<m><Property name='n' type='XMLRef' val='n.xml'/></m>");
    ASSERT_NE(ValueAt<FloatPropertyValue>(*map, "n"), nullptr);
    EXPECT_FLOAT_EQ(ValueAt<FloatPropertyValue>(*map, "n")->Payload(), 2.5f);
}

struct RefusedCase {
    const char* label;
    const char* name;
    const char* report; // null: skipped without a report
};

class RefusedNames : public ::testing::TestWithParam<RefusedCase> {};

// A refused reference leaves no entry under its own key, and the property after it still loads.
// The target 'secret.xml' does exist in the resources, so a name that slipped through could really
// load it.
TEST_P(RefusedNames, AreSkippedWithoutARequest) {
    const RefusedCase& c = GetParam();
    LoaderWorld world;
    world.resources.files["secret.xml"] = kLeaf;
    const std::string xml = std::string("<m><Property name='r' type='XMLRef' val='") + c.name +
                            "'/><Property name='ok' type='int' val='1'/></m>";
    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(xml);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->Get(StringToken("r")), KRPropertyMap::NullValue());
    EXPECT_NE(ValueAt<IntPropertyValue>(*map, "ok"), nullptr);
    // The silent cases are not checked for requests, because a well-formed name such as
    // 'nowhere.xml' has to be asked for before it is known to be missing.
    if (c.report == nullptr) {
        EXPECT_TRUE(world.sink.texts.empty());
    } else {
        EXPECT_TRUE(world.resources.requests.empty());
        EXPECT_EQ(world.sink.texts, std::vector<std::string>{c.report});
    }
}

// A parent step is refused wherever it stands in the name, with either separator, and the report
// quotes the name as the data wrote it. A missing file and an empty name are skipped without a
// word.
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedNames,
    ::testing::Values(
        RefusedCase{"ParentStep", "a/../../secret.xml",
                    "XMLRef file name 'a/../../secret.xml' is not inside the data root"},
        RefusedCase{"BackslashParent", "..\\secret.xml",
                    "XMLRef file name '..\\secret.xml' is not inside the data root"},
        RefusedCase{"Absolute", "/etc/secret.xml",
                    "XMLRef file name '/etc/secret.xml' is not inside the data root"},
        RefusedCase{"DriveLetter", "C:\\secret.xml",
                    "XMLRef file name 'C:\\secret.xml' is not inside the data root"},
        RefusedCase{"MissingFile", "nowhere.xml", nullptr}, RefusedCase{"EmptyName", "", nullptr}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return param.param.label; });

TEST(XMLRef, CyclesAreBrokenAndReported) {
    LoaderWorld world;
    world.resources.files["a.xml"] =
        "<Property type='propertymap'><Property name='b' type='XMLRef' val='b.xml'/>"
        "<Property name='own' type='int' val='1'/></Property>";
    // The way back is written './A.XML' although the file was opened as 'a.xml'. The cycle is
    // found only if the comparison drops the './' and ignores case.
    world.resources.files["b.xml"] =
        "<Property type='propertymap'><Property name='back' type='XMLRef' val='./A.XML'/>"
        "<Property name='own' type='int' val='2'/></Property>";
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<m><Property name='a' type='XMLRef' val='a.xml'/></m>");
    ASSERT_TRUE(map);
    const auto* a = ValueAt<MapPropertyValue>(*map, "a");
    ASSERT_NE(a, nullptr);
    const auto* b = ValueAt<MapPropertyValue>(*a->Get(), "b");
    ASSERT_NE(b, nullptr);
    // Only the reference that closes the circle is dropped. Both files keep their other entries,
    // so 'own' is still there beside the missing 'back'.
    EXPECT_EQ(ValueAt<IntPropertyValue>(*b->Get(), "own")->Payload(), 2);
    EXPECT_EQ(b->Get()->Get(StringToken("back")), KRPropertyMap::NullValue());
    EXPECT_EQ(world.sink.texts,
              std::vector<std::string>{"XMLRef cycle: './A.XML' is already being loaded"});
}

TEST(XMLRef, SelfReferenceIsACycleToo) {
    LoaderWorld world;
    world.resources.files["self.xml"] = "<Property type='propertymap'><Property name='me' "
                                        "type='XMLRef' val='self.xml'/></Property>";
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<m><Property name='s' type='XMLRef' val='self.xml'/></m>");
    ASSERT_NE(ValueAt<MapPropertyValue>(*map, "s"), nullptr);
    EXPECT_EQ(world.sink.texts.size(), 1u);
    // The cycle is seen before the file is asked for again.
    EXPECT_EQ(world.resources.requests.size(), 1u);
}

// The missing file takes up no slot, so four children give three elements and 'two.xml' moves up
// to index 2. The vector stores the file name for each element, with an empty name for the plain
// int, and the loaded map carries the name as well.
TEST(XMLRef, VectorsRecordTheFileOfEachElement) {
    RecordingObserver observer;
    LoaderWorld world(&observer);
    world.resources.files["one.xml"] = kLeaf;
    world.resources.files["two.xml"] = kLeaf;
    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(
        "<m><Property name='list' type='propertyvector'>"
        "<Property type='XMLRef' val='one.xml'/><Property type='int' val='3'/>"
        "<Property type='XMLRef' val='missing.xml'/><Property type='XMLRef' val='two.xml'/>"
        "</Property></m>");
    const auto* list = ValueAt<VectorPropertyValue>(*map, "list");
    ASSERT_NE(list, nullptr);
    const KRPropertyVector& vector = *list->Get();
    ASSERT_EQ(vector.Count(), 3);
    EXPECT_EQ(vector.ElementAt(0)->typeCode, 17);
    EXPECT_EQ(Utf8(vector.GetFileName(*vector.ElementAt(0))), "one.xml");
    EXPECT_EQ(vector.ElementAt(1)->typeCode, 0);
    EXPECT_EQ(Utf8(vector.GetFileName(*vector.ElementAt(1))), "");
    EXPECT_EQ(Utf8(vector.GetFileName(*vector.ElementAt(2))), "two.xml");
    const auto* second = dynamic_cast<const MapPropertyValue*>(vector.HolderAt(2)->GetValue());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(FileNameOf(*second->Get()), "two.xml");
    // The observer hears of files that were loaded, in load order, and not of 'missing.xml'.
    EXPECT_EQ(observer.names, (std::vector<std::string>{"one.xml", "two.xml"}));
}

// The set serves as the observer here. 'b\two.xml' and 'b/two.xml' count as one path, and the
// order is that of the paths, not of loading: 'a/one.xml' comes first although it was read second.
TEST(XMLRef, TheFileSetHoldsEachPathOnceInOrder) {
    ReferencedFileSet files(nullptr);
    LoaderWorld world(&files);
    world.resources.files["b/two.xml"] = kLeaf;
    world.resources.files["a/one.xml"] = kLeaf;
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<m><Property name='x' type='XMLRef' val='b\\two.xml'/>"
                   "<Property name='y' type='XMLRef' val='a/one.xml'/>"
                   "<Property name='z' type='XMLRef' val='b/two.xml'/></m>");
    ASSERT_TRUE(map);
    ASSERT_EQ(files.Count(), 2);
    EXPECT_EQ(Utf8(files.PathAt(0)), "a/one.xml");
    EXPECT_EQ(Utf8(files.PathAt(1)), "b/two.xml");
}

TEST(XMLRef, NameNormalisation) {
    struct Case {
        const char16_t* in;
        bool accepted;
        const char* out;
    };
    // Empty and '.' steps are dropped and backslashes become slashes. Two dots are refused only as
    // a whole step, so 'a..b.xml' passes while 'a/..' does not. './' is refused because nothing is
    // left of it.
    const Case cases[] = {{u"a\\b\\c.xml", true, "a/b/c.xml"},
                          {u"./a//b.xml", true, "a/b.xml"},
                          {u"a/./b.xml", true, "a/b.xml"},
                          {u"a..b.xml", true, "a..b.xml"},
                          {u"a/..", false, ""},
                          {u"\\\\server\\x", false, ""},
                          {u"./", false, ""},
                          {u"http://x", false, ""}};
    for (const Case& c : cases) {
        KRUnicodeString out;
        EXPECT_EQ(XMLRefLoader::NormaliseName(KRUnicodeString(c.in), out), c.accepted)
            << Utf8(KRUnicodeString(c.in));
        // The output is compared only for accepted names, so callers should not count on its
        // content after a refusal.
        if (c.accepted) {
            EXPECT_EQ(Utf8(out), c.out);
        }
    }
}

TEST(XMLRef, ALongChainOfDistinctFilesStopsAtTheNestingLimit) {
    LoaderWorld world;
    // Five files more than the limit allows, so the chain is cut by the limit and never gets as
    // far as the last file, whose target does not exist.
    const int files = XMLRefLoader::kMaxNesting + 5;
    for (int i = 0; i < files; ++i) {
        world.resources.files["f" + std::to_string(i) + ".xml"] =
            "<Property type='propertymap'><Property name='next' type='XMLRef' val='f" +
            std::to_string(i + 1) + ".xml'/></Property>";
    }
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<m><Property name='start' type='XMLRef' val='f0.xml'/></m>");
    ASSERT_TRUE(map);
    ASSERT_EQ(world.sink.texts.size(), 1u);
    EXPECT_NE(world.sink.texts[0].find("nests more than"), std::string::npos);
    // The files f0 up to f(kMaxNesting - 1) are requested. The next reference is refused before
    // its request, and the maps already loaded are kept.
    EXPECT_EQ(static_cast<int>(world.resources.requests.size()), XMLRefLoader::kMaxNesting);
}

// Each file references the next one twice: 2^depth loads from a handful of small files. One
// top-level reference stops at its budget, fails as a whole and says why.
TEST(XMLRef, FanOutStopsAtTheBudgetOfOneReference) {
    LoaderWorld world;
    // The chain is 15 files deep with the leaf, which must stay within kMaxNesting, or a nesting
    // report would appear instead of the budget report expected below.
    const int levels = 14; // 2^14 - 1 loads without the budget
    for (int i = 0; i < levels; ++i) {
        const std::string next = "f" + std::to_string(i + 1) + ".xml";
        world.resources.files["f" + std::to_string(i) + ".xml"] =
            "<Property type='propertymap'><Property name='a' type='XMLRef' val='" + next +
            "'/><Property name='b' type='XMLRef' val='" + next + "'/></Property>";
    }
    world.resources.files["f" + std::to_string(levels) + ".xml"] = kLeaf;
    // 'small' starts two levels above the leaf and costs 1 + 2 + 4 = 7 loads, far below the
    // budget.
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<m><Property name='start' type='XMLRef' val='f0.xml'/><Property name='small' "
                   "type='XMLRef' val='f" +
                   std::to_string(levels - 2) + ".xml'/></m>");
    ASSERT_TRUE(map);
    // Going over the budget drops the whole tree under 'start', not just the references beyond the
    // limit.
    EXPECT_EQ(ValueAt<MapPropertyValue>(*map, "start"), nullptr);
    ASSERT_EQ(world.sink.texts.size(), 1u);
    EXPECT_NE(world.sink.texts[0].find("goes beyond the 1024 files"), std::string::npos)
        << world.sink.texts[0];
    // The next top-level reference has a budget of its own, and this one fits it.
    EXPECT_NE(ValueAt<MapPropertyValue>(*map, "small"), nullptr);
    // The first reference may use up the full budget, and the 8 on top covers the 7 loads of
    // 'small' with one to spare.
    EXPECT_LE(world.resources.requests.size(), XMLRefLoader::kMaxReferencedFiles + 8u);
}

} // namespace
