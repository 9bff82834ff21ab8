/*
 * Checks how the saver treats vector elements that were read from files of their own: which file
 * names it agrees to write, where the text lands, and what it reports or counts when nothing is
 * written. The tests build a FileWorld, save a one-element vector through it and then look at what
 * the doubles recorded: the calls and contents of the file writer, the names asked of the
 * resolver, the texts in the error sink, and the saver's own count of unwritten files. The element
 * that names the file is expected in the saved vector whether or not the file itself was written.
 */
#include "SaveTestDoubles.h"

#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/PropertyMapXmlSaver.h"

#include <gtest/gtest.h>

namespace {

// The three bytes of the UTF-8 byte order mark, which a written file must start with; the
// comparison of the text skips them with substr(3).
const std::string kByteOrderMark = "\xEF\xBB\xBF";

KRUnicodeString Wide(const std::string& text) {
    KRUnicodeString out;
    out.AssignNarrow(text.c_str());
    return out;
}

// A saver writing referenced files into memory under the writable folder "/save".
struct FileWorld {
    FileWorld() : paths("/save"), saver(&schema, &paths, &files, &sink) {
        CorePropertySaverRegistration registration(saver, nullptr, nullptr);
        saver.SetWritableRoot(KRUnicodeString(u"/save"));
        // The key needs a type here, because the saver looks it up in this schema; the leaf then
        // saves as a single int element with val="3".
        schema.codes = {{"hp", KRPropertyType::Int}};
        KRPropertyMap::SetInt(*leaf, StringToken("hp"), 3);
    }

    // A vector whose one map element was read from fileName, saved as a "propertyvector".
    std::unique_ptr<KRUXMLNode> SaveVector(const std::string& fileName) {
        KRIntrusivePointer<KRPropertyVector> vector(new KRPropertyVector());
        // The file name belongs to the vector element, not to the map. The type XMLRef makes the
        // saver write an element holding only the name, while the map goes into the file.
        vector->Append(0, KRPropertyType::XMLRef,
                       KRPropertyValueRef::Make(new MapPropertyValue(leaf.Get())), Wide(fileName));
        // The caller owns the node that SaveProperty returns, so it goes into a unique_ptr at
        // once.
        return std::unique_ptr<KRUXMLNode>(
            saver.SaveProperty(StringToken("v"), KRPropertyType::PropertyVector,
                               VectorPropertyValue(vector.Get()), KRUnicodeString()));
    }

    FixedKeyTypes schema;
    RecordingErrorSink sink;
    MemoryFileWriter files;
    FolderPathResolver paths;
    PropertyMapFactory factory;
    KRIntrusivePointer<KRPropertyMap> leaf{factory.CreateWithPropertyMapName(0)};
    // Declared last, because it is given the addresses of the schema, resolver, writer and sink:
    // it is built after them and destroyed before them.
    PropertyMapXmlSaver saver;
};

// The "XMLRef" element stays whatever becomes of the file: the parent must still name it.
void ExpectReferenceElement(const KRUXMLNode& vector, const std::string& fileName) {
    const KRUXMLElement* ref = vector.FirstChild()->ToElement();
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(PrintNode(*ref), "<Property name=\"\" type=\"XMLRef\" val=\"" + fileName + "\" />");
}

struct NameCase {
    const char* label;
    const char* name;
    const char* path; // where the file lands; null when the name is refused
};

class ReferencedFileNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReferencedFileNames, StayInsideTheWritableFolder) {
    const NameCase& c = GetParam();
    FileWorld w;
    std::unique_ptr<KRUXMLNode> saved = w.SaveVector(c.name);
    ASSERT_NE(saved, nullptr);
    // The element keeps the name exactly as given, with its backslashes or "./" steps; only the
    // path on disk is tidied.
    ExpectReferenceElement(*saved, c.name);
    if (c.path != nullptr) {
        ASSERT_EQ(w.files.files.size(), 1u);
        // Neither double tidies a path, so "./parts//leaf.xml" can land at "/save/parts/leaf.xml"
        // only if the saver tidied the name before asking the resolver.
        EXPECT_EQ(w.files.files.begin()->first, c.path);
        EXPECT_TRUE(w.sink.texts.empty());
        EXPECT_EQ(w.saver.GetUnwrittenFileCount(), 0u);
    } else {
        // These names are refused by their text alone, before the resolver or the writer is
        // called. "parts/../../leaf.xml" enters one folder and leaves two, so it ends above the
        // writable one.
        EXPECT_TRUE(w.files.calls.empty());
        EXPECT_TRUE(w.paths.asked.empty());
        EXPECT_EQ(w.sink.texts,
                  std::vector<std::string>{"XMLRef file name '" + std::string(c.name) +
                                           "' is not inside the writable folder"});
        EXPECT_EQ(w.saver.GetUnwrittenFileCount(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReferencedFileNames,
    ::testing::Values(NameCase{"Plain", "leaf.xml", "/save/leaf.xml"},
                      NameCase{"Backslashes", "parts\\leaf.xml", "/save/parts/leaf.xml"},
                      NameCase{"DotSteps", "./parts//leaf.xml", "/save/parts/leaf.xml"},
                      NameCase{"Parent", "../leaf.xml", nullptr},
                      NameCase{"ParentFurtherIn", "parts/../../leaf.xml", nullptr},
                      NameCase{"BackslashParent", "parts\\..\\..\\leaf.xml", nullptr},
                      NameCase{"Absolute", "/etc/passwd", nullptr},
                      NameCase{"DriveLetter", "C:\\evil.xml", nullptr}),
    [](const ::testing::TestParamInfo<NameCase>& param) { return param.param.label; });

// The name is plain here but the resolver's answer is not, so the answer must be checked as well.
// "/savegame/leaf.xml" begins with the same five characters as "/save" without being below it,
// "/save" and "/save/" name the folder itself, and "save/leaf.xml" lacks the leading slash.
TEST(ReferencedFiles, PathsTheResolverPutsOutsideTheFolderAreRefused) {
    for (const char* answer : {"/elsewhere/leaf.xml", "/save/../leaf.xml", "/savegame/leaf.xml",
                               "/save", "/save/", "save/leaf.xml"}) {
        FileWorld w;
        w.paths.fixedAnswer = answer;
        std::unique_ptr<KRUXMLNode> saved = w.SaveVector("leaf.xml");
        ExpectReferenceElement(*saved, "leaf.xml");
        EXPECT_TRUE(w.files.calls.empty()) << answer;
        EXPECT_EQ(w.sink.texts,
                  std::vector<std::string>{"XMLRef file 'leaf.xml' resolves to '" +
                                           std::string(answer) + "', outside the writable folder"})
            << answer;
        EXPECT_EQ(w.saver.GetUnwrittenFileCount(), 1u) << answer;
    }
    // Inside, written the other way round, is fine.
    FileWorld w;
    w.paths.fixedAnswer = "\\save\\parts\\leaf.xml";
    w.SaveVector("leaf.xml");
    EXPECT_TRUE(w.sink.texts.empty());
    // The writer gets the path just as the resolver gave it; slashes and backslashes count as
    // equal only when the path is compared with the folder.
    EXPECT_EQ(w.files.files.count("\\save\\parts\\leaf.xml"), 1u);
}

TEST(ReferencedFiles, WithoutAFolderOrAPathNothingIsWritten) {
    FileWorld noFolder;
    // An empty root takes back the folder set by the constructor and counts as none.
    noFolder.saver.SetWritableRoot(KRUnicodeString());
    ExpectReferenceElement(*noFolder.SaveVector("leaf.xml"), "leaf.xml");
    EXPECT_TRUE(noFolder.files.calls.empty());
    EXPECT_EQ(noFolder.sink.texts,
              std::vector<std::string>{"XMLRef file 'leaf.xml' is not written: no writable "
                                       "folder is set"});

    // The resolver having no path for a name is no data fault: not reported, but counted.
    FileWorld noPath;
    noPath.paths.refuse = true;
    ExpectReferenceElement(*noPath.SaveVector("leaf.xml"), "leaf.xml");
    EXPECT_EQ(noPath.paths.asked, std::vector<std::string>{"leaf.xml"});
    EXPECT_TRUE(noPath.files.calls.empty());
    EXPECT_TRUE(noPath.sink.texts.empty());
    EXPECT_EQ(noPath.saver.GetUnwrittenFileCount(), 1u);
    noPath.saver.ResetUnwrittenFileCount();
    EXPECT_EQ(noPath.saver.GetUnwrittenFileCount(), 0u);
}

TEST(ReferencedFiles, AreWrittenWholeAsOneReplacement) {
    FileWorld w;
    w.files.files["/save/leaf.xml"] = "old";
    w.SaveVector("leaf.xml");
    // One begin and one finish with keep: the text goes to a stream first, and the old file is
    // replaced in a single step.
    EXPECT_EQ(w.files.calls,
              (std::vector<std::string>{"begin /save/leaf.xml", "finish /save/leaf.xml keep"}));
    ASSERT_EQ(w.files.files.size(), 1u);
    const std::string& text = w.files.files["/save/leaf.xml"];
    ASSERT_EQ(text.compare(0, 3, kByteOrderMark), 0);
    // The outer element has an empty name because a map in its own file has no key.
    EXPECT_EQ(text.substr(3), "<Property name=\"\" type=\"propertymap\">\n"
                              "\t<Property name=\"hp\" type=\"int\" val=\"3\" />\n"
                              "</Property>\n");
}

// Three faults at three stages. With Open there is no stream, so no finish may follow; with Full
// the saver must notice the short write and drop the stream; with Replace all the text is taken
// and only the last step fails.
TEST(ReferencedFiles, AFailedWriteLeavesTheOldFile) {
    enum class Fault { Open, Full, Replace };
    const std::map<Fault, std::string> lastCall = {
        {Fault::Open, "begin /save/leaf.xml"},
        {Fault::Full, "finish /save/leaf.xml drop"},
        {Fault::Replace, "finish /save/leaf.xml keep"},
    };
    for (Fault fault : {Fault::Open, Fault::Full, Fault::Replace}) {
        FileWorld w;
        w.files.files["/save/leaf.xml"] = "old";
        w.files.failOpen = fault == Fault::Open;
        // Of the 20 bytes the byte order mark takes 3, so the text is cut after 17 characters,
        // inside its first tag.
        w.files.writeLimit = fault == Fault::Full ? 20 : static_cast<size_t>(-1);
        w.files.failReplace = fault == Fault::Replace;
        std::unique_ptr<KRUXMLNode> saved = w.SaveVector("leaf.xml");
        ExpectReferenceElement(*saved, "leaf.xml");
        // Comparing the whole map also catches a stray second file.
        EXPECT_EQ(w.files.files, (std::map<std::string, std::string>{{"/save/leaf.xml", "old"}}));
        EXPECT_EQ(w.files.calls.back(), lastCall.at(fault));
        EXPECT_EQ(w.saver.GetUnwrittenFileCount(), 1u);
        // A failed write shows only in the count; the saver sends nothing to the sink for it.
        EXPECT_TRUE(w.sink.texts.empty());
    }
}

TEST(ReferencedFiles, AValueThatIsNoMapLeavesItsFileAlone) {
    FileWorld w;
    w.files.files["/save/scale.xml"] = "<Property type='float' val='2'/>";
    KRIntrusivePointer<KRPropertyVector> vector(new KRPropertyVector());
    // SaveVector always stores a map, so the vector is built by hand with a float under the type
    // XMLRef. Writing it as a map would replace the file's own single value.
    vector->Append(0, KRPropertyType::XMLRef, KRPropertyValueRef::Make(new FloatPropertyValue(2)),
                   KRUnicodeString(u"scale.xml"));
    std::unique_ptr<KRUXMLNode> saved(
        w.saver.SaveProperty(StringToken("v"), KRPropertyType::PropertyVector,
                             VectorPropertyValue(vector.Get()), KRUnicodeString()));
    ExpectReferenceElement(*saved, "scale.xml");
    EXPECT_TRUE(w.files.calls.empty());
    EXPECT_EQ(w.files.files["/save/scale.xml"], "<Property type='float' val='2'/>");
    EXPECT_EQ(w.sink.texts, std::vector<std::string>{"XMLRef file 'scale.xml' is not written: "
                                                     "its value is not a property map"});
    EXPECT_EQ(w.saver.GetUnwrittenFileCount(), 1u);
}

} // namespace
