#include "properties/input/HotkeyTable.h"
#include "properties/input/HotkeyTableLoader.h"
#include "properties/input/HotkeyVisitor.h"
#include "properties/input/InputHandlerFactory.h"

#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/IResourceRequester.h"

#include "MemoryXMLResource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// A handler that knows the node it was made from, and counts the handlers alive, so that
// references the table forgets to drop show up as survivors.
class NamedHandler final : public InputHandler {
public:
    explicit NamedHandler(std::string name) : m_name(std::move(name)) { ++s_alive; }
    ~NamedHandler() override { --s_alive; }

    const std::string& GetName() const { return m_name; }
    static int Alive() { return s_alive; }

private:
    std::string m_name;
    static inline int s_alive = 0;
};

// Makes a handler from every element except "Unbound", and none from any other node; records
// every node it was shown, as "<name>" for elements and "#text" for text.
class RecordingFactory final : public InputHandlerFactory {
public:
    KRIntrusivePointer<InputHandler> CreateHandler(const KRUXMLNode& node) override {
        if (node.GetKind() != KRUXMLNode::kElement) {
            seen.emplace_back("#text");
            return nullptr;
        }
        const std::string name = node.Value();
        seen.push_back("<" + name + ">");
        if (name == "Unbound") {
            return nullptr;
        }
        return KRIntrusivePointer<InputHandler>(new NamedHandler(name));
    }

    std::vector<std::string> seen;
};

class RecordingVisitor final : public HotkeyVisitor {
public:
    void VisitHandler(InputHandler& handler) override {
        visited.push_back(static_cast<NamedHandler&>(handler).GetName());
    }

    std::vector<std::string> visited;
};

// Files by name; every request is recorded with its synchronous flag.
class FakeResources final : public IResourceRequester {
public:
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken& name,
                                                bool synchronous) override {
        requests.emplace_back(name, synchronous);
        const auto it = files.find(name);
        if (it == files.end()) {
            return nullptr;
        }
        return KRIntrusivePointer<IXMLResource>(new MemoryXMLResource(it->second));
    }

    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& /*name*/,
                                                                int32_t /*loadMode*/) override {
        ADD_FAILURE() << "hotkeys are read as XML";
        return nullptr;
    }

    std::map<UnicodeStringToken, const char*> files;
    std::vector<std::pair<UnicodeStringToken, bool>> requests;
};

const UnicodeStringToken kGlobalPath(u"ui/hotkeys/global.xml");

std::vector<std::string> DispatchNames(const HotkeyTable& table, int32_t keyCode) {
    RecordingVisitor visitor;
    table.Dispatch(visitor, keyCode);
    return visitor.visited;
}

using Names = std::vector<std::string>;

class HotkeyLoaderTest : public ::testing::Test {
protected:
    // Loads the text as the global hotkey file into table.
    bool LoadText(const char* text) {
        resources.files[kGlobalPath] = text;
        HotkeyTableLoader loader(resources, factory);
        return loader.Load(table, kGlobalPath);
    }

    void TearDown() override {
        table.Clear();
        EXPECT_EQ(NamedHandler::Alive(), 0);
    }

    FakeResources resources;
    RecordingFactory factory;
    HotkeyTable table;
};

TEST(HotkeyTableTest, KeepsHandlersOfOneKeyInOrderAndDispatchesOnlyThatKey) {
    {
        HotkeyTable table;
        EXPECT_TRUE(table.IsEmpty());
        const KRIntrusivePointer<InputHandler> first(new NamedHandler("first"));
        const KRIntrusivePointer<InputHandler> other(new NamedHandler("other"));
        const KRIntrusivePointer<InputHandler> second(new NamedHandler("second"));
        // Interleaved with another key, and added under a smaller key afterwards, so that a
        // table kept in key order or in plain insertion order both show.
        table.Add(27, first.Get());
        table.Add(13, other.Get());
        table.Add(27, second.Get());
        table.Add(27, first.Get());
        table.Add(9, other.Get());
        table.Add(27, nullptr);

        EXPECT_EQ(table.GetCount(), 5u);
        EXPECT_EQ(table.GetCount(27), 3u);
        EXPECT_EQ(DispatchNames(table, 27), (Names{"first", "second", "first"}));
        EXPECT_EQ(DispatchNames(table, 13), (Names{"other"}));
        EXPECT_TRUE(DispatchNames(table, 290).empty());
        // One reference per stored pair, besides ours.
        EXPECT_EQ(first->GetRefCount(), 3);
        EXPECT_EQ(other->GetRefCount(), 3);
        EXPECT_EQ(second->GetRefCount(), 2);
    }
    EXPECT_EQ(NamedHandler::Alive(), 0);
}

TEST(HotkeyTableTest, DestructionReleasesTheOnlyReferences) {
    {
        HotkeyTable table;
        NamedHandler* handler = new NamedHandler("held by the table alone");
        table.Add(256, handler);
        table.Add(267, handler);
        EXPECT_EQ(handler->GetRefCount(), 2);
        EXPECT_EQ(NamedHandler::Alive(), 1);
    }
    EXPECT_EQ(NamedHandler::Alive(), 0);
}

TEST_F(HotkeyLoaderTest, KeyAndButtonStoreEveryHandlerUnderBothCodesInDocumentOrder) {
    ASSERT_TRUE(LoadText("<Hotkeys>"
                         "<Hotkey key=\"Esc\" button=\"360_Back\">"
                         "<OpenPauseMenu/><PlayClick/>"
                         "</Hotkey>"
                         "</Hotkeys>"));
    ASSERT_EQ(resources.requests.size(), 1u);
    EXPECT_EQ(resources.requests[0].first, kGlobalPath);
    EXPECT_TRUE(resources.requests[0].second);

    EXPECT_EQ(table.GetCount(), 4u);
    EXPECT_EQ(DispatchNames(table, 27), (Names{"OpenPauseMenu", "PlayClick"}));
    EXPECT_EQ(DispatchNames(table, 273), (Names{"OpenPauseMenu", "PlayClick"}));
    // The same handler under both codes, made once.
    const auto esc = table.GetHandlers().equal_range(27);
    const auto back = table.GetHandlers().equal_range(273);
    EXPECT_EQ(esc.first->second, back.first->second);
    EXPECT_EQ(esc.first->second->GetRefCount(), 2);
    EXPECT_EQ(NamedHandler::Alive(), 2);
}

TEST_F(HotkeyLoaderTest, EntriesAreReadByAttributesWhateverTheirNames) {
    ASSERT_TRUE(LoadText("<Hotkeys>\n"
                         "  <!-- comments and text between entries are not entries -->\n"
                         "  <Hotkey button=\"Wii_A\"><Jump/></Hotkey>\n"
                         "  <Binding key=\"Escape\"><Quit/></Binding>\n"
                         "  <Hotkey key=\"B\" button=\"\"><Build/></Hotkey>\n"
                         "  <Hotkey key=\"F1\"><Help/><Unbound/>text<Help2/></Hotkey>\n"
                         "  <Hotkey><NeverMade/></Hotkey>\n"
                         "  <Hotkey key=\"\" button=\"\"><NeverMade/></Hotkey>\n"
                         "  <Hotkey keys=\"Esc\"><NeverMade/></Hotkey>\n"
                         "  <Hotkey key=\"Esc\"/>\n"
                         "</Hotkeys>\n"));
    EXPECT_EQ(DispatchNames(table, 277), (Names{"Jump"}));
    // A misspelt name is its first letter's key, not an error.
    EXPECT_EQ(DispatchNames(table, 69), (Names{"Quit"}));
    EXPECT_EQ(DispatchNames(table, 66), (Names{"Build"}));
    EXPECT_EQ(DispatchNames(table, 112), (Names{"Help", "Help2"}));
    EXPECT_EQ(table.GetCount(), 5u);
    EXPECT_TRUE(DispatchNames(table, 290).empty());
    EXPECT_TRUE(DispatchNames(table, 27).empty());

    // Entries without a key or a button are skipped before the factory sees their nodes; the
    // nodes of the others are all offered, text included.
    EXPECT_EQ(factory.seen,
              (Names{"<Jump>", "<Quit>", "<Build>", "<Help>", "<Unbound>", "#text", "<Help2>"}));
}

TEST_F(HotkeyLoaderTest, AFileThatCannotBeHadLeavesTheTableAsItWas) {
    HotkeyTableLoader loader(resources, factory);
    EXPECT_FALSE(loader.Load(table, UnicodeStringToken(u"ui/hotkeys/inworld.xml")));
    EXPECT_TRUE(table.IsEmpty());
    ASSERT_EQ(resources.requests.size(), 1u);
    EXPECT_TRUE(resources.requests[0].second);

    // Filled from one file, then a missing and an unparsable one: the first file's keys stay.
    ASSERT_TRUE(LoadText("<Hotkeys><Hotkey key=\"Tab\"><Toggle/></Hotkey></Hotkeys>"));
    resources.files[UnicodeStringToken(u"ui/hotkeys/broken.xml")] = "no element here";
    EXPECT_FALSE(loader.Load(table, UnicodeStringToken(u"ui/hotkeys/intromovies.xml")));
    EXPECT_FALSE(loader.Load(table, UnicodeStringToken(u"ui/hotkeys/broken.xml")));
    EXPECT_EQ(table.GetCount(), 1u);
    EXPECT_EQ(DispatchNames(table, 9), (Names{"Toggle"}));
}

TEST_F(HotkeyLoaderTest, AnEmptyRootGivesAnEmptyTable) {
    EXPECT_TRUE(LoadText("<Hotkeys/>"));
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_TRUE(factory.seen.empty());
}

} // namespace
