/*
 * Checks where XML nodes get their memory and that each block returns to the set that gave it. One
 * set of pools can be active at a time, as global state: Parse, Create and Clone take blocks from
 * it, while a node remembers its origin and goes back there whatever is active later. With no set
 * active, created nodes live on the heap and parsed ones in storage owned by their document.
 * CountingPools records allocations, blocks in use and the kinds of release, and the tests compare
 * those counts. A set must outlive the nodes taken from it, so the tests destroy or clear
 * documents before their pools go.
 */
#include "XmlTestSupport.h"

#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDeclaration.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"
#include "core/xml/XMLNodePools.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using xmltest::CountingPools;

namespace {

// Makes nine blocks: three elements, two texts, three attributes and one unknown node for the
// DOCTYPE. The counts in the tests below rest on this, so a change here must be carried over to
// them. The document's first child is the DOCTYPE node; the root element has to be fetched with
// FirstElement.
constexpr const char* kSample = "<!-- c --><?xml version='1.0'?><!DOCTYPE s>"
                                "<root a='1' b='2'>text<child c='3'>more</child><empty/></root>";

// Leaves no set active whatever a test did.
class XmlPools : public ::testing::Test {
protected:
    // The sets are local to the test bodies, so one left active would be a dangling pointer for
    // whatever runs next.
    void SetUp() override { SetActiveXMLNodePools(nullptr); }
    void TearDown() override { SetActiveXMLNodePools(nullptr); }
};

} // namespace

TEST_F(XmlPools, ParsedNodesComeFromTheActiveSet) {
    CountingPools pools(32);
    SetActiveXMLNodePools(&pools);
    {
        // The inner scope ends the document while the pools still exist, so the counts after it
        // show what came back.
        KRUXMLDocument document;
        ASSERT_TRUE(document.Parse(kSample));
        EXPECT_EQ(pools.InUse(XMLPoolKind::Element), 3u);
        EXPECT_EQ(pools.InUse(XMLPoolKind::Text), 2u);
        EXPECT_EQ(pools.InUse(XMLPoolKind::Attribute), 3u);
        EXPECT_EQ(pools.InUse(XMLPoolKind::Unknown), 1u);
        // Comments and declarations are read without keeping a node.
        EXPECT_EQ(pools.Allocations(XMLPoolKind::Comment), 0u);
        EXPECT_EQ(pools.Allocations(XMLPoolKind::Declaration), 0u);
        EXPECT_EQ(document.FirstChild()->GetOrigin(), &pools);
        EXPECT_EQ(document.GetOrigin(), nullptr) << "documents never come from a pool";
    }
    for (XMLPoolKind kind :
         {XMLPoolKind::Element, XMLPoolKind::Text, XMLPoolKind::Attribute, XMLPoolKind::Unknown}) {
        EXPECT_EQ(pools.InUse(kind), 0u);
    }
    EXPECT_EQ(pools.ForeignReleases(), 0u);
}

TEST_F(XmlPools, NodesGoBackToTheSetTheyCameFromWhateverIsActiveLater) {
    CountingPools startup(32);
    CountingPools game(32);
    auto* document = new KRUXMLDocument();
    SetActiveXMLNodePools(&startup);
    ASSERT_TRUE(document->Parse(kSample));
    // Taken from startup but not linked yet; it joins the tree only after another set has become
    // active.
    auto* created = KRUXMLElement::Create(StringToken("added"));
    // Taking returns the active set and leaves none active, which sends the next node to the heap.
    EXPECT_EQ(TakeActiveXMLNodePools(), &startup);

    // Nodes made while no set is active live on the heap.
    auto* heapNode = KRUXMLElement::Create(StringToken("heap"));
    ASSERT_NE(heapNode, nullptr);
    EXPECT_EQ(heapNode->GetOrigin(), nullptr);
    heapNode->SetAttribute(StringToken("h"), "1");
    // This hangs under the DOCTYPE node, the document's first child, so the tree now mixes heap
    // and pool memory.
    document->FirstChild()->LinkEndChild(heapNode);

    // Another set is active when the trees go; nothing of theirs may end up in it.
    SetActiveXMLNodePools(&game);
    // Linking does not change a node's origin: this one still belongs to startup although game is
    // active.
    document->FirstChild()->LinkEndChild(created);
    // A single delete has to send each node to its own origin, startup or the heap, and nothing to
    // game.
    delete document;
    EXPECT_EQ(startup.InUse(XMLPoolKind::Element), 0u);
    EXPECT_EQ(startup.InUse(XMLPoolKind::Attribute), 0u);
    EXPECT_EQ(game.ForeignReleases(), 0u);
    EXPECT_EQ(startup.ForeignReleases(), 0u);
    // Checked before game hands out anything, so it shows that linking and deleting did not
    // allocate elements there.
    EXPECT_EQ(game.Allocations(XMLPoolKind::Element), 0u);

    // And the other way round: game nodes deleted with no set active.
    auto* late = KRUXMLText::Create("late");
    EXPECT_EQ(late->GetOrigin(), &game);
    SetActiveXMLNodePools(nullptr);
    delete late;
    EXPECT_EQ(game.InUse(XMLPoolKind::Text), 0u);
}

// With no set active the document acts as the origin of its parsed nodes. Their memory lasts only
// as long as the document, so code that needs a node for longer has to clone it.
TEST_F(XmlPools, NodesParsedWithoutASetLiveWithTheDocumentAndNeverReachALaterSet) {
    auto* document = new KRUXMLDocument();
    ASSERT_TRUE(document->Parse(kSample));
    KRUXMLElement* root = document->FirstElement();
    ASSERT_NE(root, nullptr);
    // Null would mean the heap. Here it is the document's own storage, which is also a
    // XMLNodePools and is told apart by KeepsBlocks.
    XMLNodePools* arena = root->GetOrigin();
    ASSERT_NE(arena, nullptr) << "parsed nodes come from the document";
    EXPECT_TRUE(arena->KeepsBlocks());
    EXPECT_EQ(root->GetAttribute(0)->GetOrigin(), arena);
    EXPECT_EQ(root->FirstChild()->GetOrigin(), arena);
    // What is made after the parse lives on the heap, inside the tree or not.
    auto* added = KRUXMLElement::Create(StringToken("added"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->GetOrigin(), nullptr);
    root->LinkEndChild(added);
    root->SetAttribute(StringToken("late"), "x");
    EXPECT_EQ(root->FindAttribute(StringToken("late"))->GetOrigin(), nullptr);

    // Parsed nodes deleted while a set is active go back to their document, not to the set;
    // the document parses again over the blocks it holds.
    CountingPools pools(32);
    SetActiveXMLNodePools(&pools);
    // The children are a mix of parsed nodes and the heap element added above, and none of them
    // belongs to the active set.
    root->ClearChildren();
    EXPECT_EQ(pools.ForeignReleases(), 0u);
    // Without this the parse below would draw from pools instead of the document's own storage.
    SetActiveXMLNodePools(nullptr);
    ASSERT_TRUE(document->Parse(kSample));
    EXPECT_STREQ(document->FirstElement()->FirstChild()->Value(), "text");
    SetActiveXMLNodePools(&pools);
    delete document;
    EXPECT_EQ(pools.ForeignReleases(), 0u);
    EXPECT_EQ(pools.Allocations(XMLPoolKind::Element), 0u);
}

// A parsed tree that holds nothing of its own is released in batches, one call for each kind in
// use, without visiting its nodes. A change that makes nodes hold something during a plain parse
// would show up here as single releases.
TEST_F(XmlPools, APooledTreeGoesBackAtOnceAndTheNextParseTakesTheSameBlocks) {
    CountingPools pools(32);
    XMLNodePoolScope scope(&pools);
    // Kept as plain addresses for comparison only, since the nodes behind them are gone when they
    // are used again.
    const void* root = nullptr;
    const void* attribute = nullptr;
    const void* text = nullptr;
    {
        KRUXMLDocument document;
        ASSERT_TRUE(document.Parse(kSample));
        root = document.FirstElement();
        attribute = document.FirstElement()->GetAttribute(0);
        text = document.FirstElement()->FirstChild();
        EXPECT_EQ(document.FirstElement()->GetOrigin(), &pools);
        EXPECT_EQ(document.FirstElement()->GetAttribute(1)->GetOrigin(), &pools);
        // Three elements, two texts, three attributes and one unknown node.
        EXPECT_EQ(pools.InUse(), 9u);
    }
    EXPECT_EQ(pools.InUse(), 0u);
    EXPECT_EQ(pools.SingleReleases(), 0u) << "nothing held: no node is visited";
    EXPECT_EQ(pools.BatchReleases(), 4u) << "one call per kind";

    KRUXMLDocument again;
    ASSERT_TRUE(again.Parse(kSample));
    // Equal addresses mean that the batch release put the blocks back in the order in which they
    // were first handed out.
    EXPECT_EQ(again.FirstElement(), root);
    EXPECT_EQ(again.FirstElement()->GetAttribute(0), attribute);
    EXPECT_EQ(again.FirstElement()->FirstChild(), text);
    EXPECT_STREQ(again.FirstElement()->FirstChild()->Value(), "text");
}

// Enough nodes to show that the order of the blocks survives a large batch, where a mistake in
// joining the returned blocks could lose some or shuffle them.
TEST_F(XmlPools, ALargePooledTreeGoesBackWholeAndInOrder) {
    std::string text = "<r>";
    for (int i = 0; i < 1500; ++i) {
        text += "<e i='" + std::to_string(i) + "'/>";
    }
    text += "</r>";
    const auto children = [](const KRUXMLDocument& document) {
        std::vector<const KRUXMLNode*> nodes;
        for (const KRUXMLNode* child = document.FirstElement()->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            nodes.push_back(child);
        }
        return nodes;
    };
    // The capacity applies to each kind by itself: 1501 elements and 1500 attributes both fit,
    // although together they are more than 1600.
    CountingPools pools(1600);
    XMLNodePoolScope scope(&pools);
    auto document = std::make_unique<KRUXMLDocument>();
    ASSERT_TRUE(document->Parse(text.c_str()));
    const std::vector<const KRUXMLNode*> first = children(*document);
    ASSERT_EQ(first.size(), 1500u);
    // The root, 1500 children and 1500 attributes.
    EXPECT_EQ(pools.InUse(), 3001u);
    document.reset();
    EXPECT_EQ(pools.InUse(), 0u);
    EXPECT_EQ(pools.SingleReleases(), 0u);

    document = std::make_unique<KRUXMLDocument>();
    ASSERT_TRUE(document->Parse(text.c_str()));
    // Compares every child address in order, so a single swapped block fails the test.
    EXPECT_EQ(children(*document), first);
    EXPECT_STREQ(
        document->FirstElement()->LastChild()->ToElement()->Attribute(StringToken("i"), ""),
        "1499");
}

// Whatever happens to a pooled tree between its parse and its end, every block goes back to
// the set it came from exactly once (a block released twice or never shows in the counts).
TEST_F(XmlPools, EveryBlockOfAChangedPooledTreeGoesBackOnce) {
    // The change runs after the parse with the first set active. It also gets a second, empty set,
    // for cases that bring in nodes from elsewhere.
    struct Case {
        const char* name;
        const char* text;
        std::function<void(KRUXMLDocument&, CountingPools& other)> change;
    };
    const auto root = [](KRUXMLDocument& document) { return document.FirstElement(); };
    const Case cases[] = {
        {"unchanged", kSample, [](KRUXMLDocument&, CountingPools&) {}},
        {"a repeated attribute, blank text and CDATA", "<r a='1' a='2'>&#32;<![CDATA[x]]></r>",
         [](KRUXMLDocument&, CountingPools&) {}},
        {"names and values made tokens", kSample,
         [&](KRUXMLDocument& document, CountingPools&) {
             // Asking for a name or value as a token makes the node hold a reference, so this tree
             // can no longer go without being visited. The reference counts taken around each case
             // show whether it was let go.
             EXPECT_EQ(root(document)->GetValue(), StringToken("root"));
             EXPECT_EQ(root(document)->GetAttribute(1)->GetValue(), StringToken("2"));
             EXPECT_EQ(root(document)->FirstChild()->GetValue(), StringToken("text"));
         }},
        {"children deleted while the document lives", kSample,
         [&](KRUXMLDocument& document, CountingPools&) {
             // The cast holds because the loop below installs a CountingPools before it calls the
             // change.
             CountingPools* pools = static_cast<CountingPools*>(GetActiveXMLNodePools());
             root(document)->ClearChildren();
             // Only the root is left, with its attributes a and b; the attribute c went with the
             // child element.
             EXPECT_EQ(pools->InUse(XMLPoolKind::Element), 1u) << "back at once, not later";
             EXPECT_EQ(pools->InUse(XMLPoolKind::Attribute), 2u);
         }},
        {"an attribute added after the parse", kSample,
         [&](KRUXMLDocument& document, CountingPools&) {
             root(document)->SetAttribute(StringToken("late"), "v");
         }},
        {"a heap node linked in", kSample,
         [&](KRUXMLDocument& document, CountingPools&) {
             // With the active set taken away the new element comes from the heap. The set is put
             // back afterwards so that the rest of the case runs as usual.
             XMLNodePools* active = TakeActiveXMLNodePools();
             root(document)->LinkEndChild(KRUXMLElement::Create(StringToken("heap")));
             SetActiveXMLNodePools(active);
         }},
        {"a node of another set linked in", kSample,
         [&](KRUXMLDocument& document, CountingPools& other) {
             XMLNodePools* active = TakeActiveXMLNodePools();
             SetActiveXMLNodePools(&other);
             // One foreign node goes inside the parsed tree and one beside it at the top level, as
             // both places must be handled when the document goes.
             root(document)->LinkEndChild(KRUXMLText::Create("other"));
             document.LinkEndChild(KRUXMLElement::Create(StringToken("top")));
             SetActiveXMLNodePools(active);
         }},
        {"parsed on without a set", kSample,
         [](KRUXMLDocument& document, CountingPools&) {
             XMLNodePools* active = TakeActiveXMLNodePools();
             // This form of Parse adds to the existing tree instead of replacing it and returns
             // null on failure. The document then holds nodes from the set and from its own
             // storage.
             EXPECT_NE(document.Parse("<more m='1'>t</more>", 0), nullptr);
             SetActiveXMLNodePools(active);
         }},
        {"parsed on under another set", kSample,
         [](KRUXMLDocument& document, CountingPools& other) {
             XMLNodePools* active = TakeActiveXMLNodePools();
             SetActiveXMLNodePools(&other);
             EXPECT_NE(document.Parse("<more m='1'>t</more>", 0), nullptr);
             EXPECT_EQ(document.LastChild()->GetOrigin(), &other);
             // The element, its attribute and its text.
             EXPECT_EQ(other.InUse(), 3u);
             SetActiveXMLNodePools(active);
         }},
        {"another set active when the document goes", kSample,
         [](KRUXMLDocument&, CountingPools& other) { SetActiveXMLNodePools(&other); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh sets for each case, declared before the document is made so that they outlive it.
        CountingPools pools(32);
        CountingPools other(32);
        // Tokens the tree made are let go with it.
        const StringToken name("root");
        const StringToken value("2");
        const int32_t nameReferences = name.GetRefCount();
        const int32_t valueReferences = value.GetRefCount();
        SetActiveXMLNodePools(&pools);
        auto* document = new KRUXMLDocument();
        ASSERT_TRUE(document->Parse(c.text));
        c.change(*document, other);
        delete document;
        // Must come before the two sets go out of scope at the end of this round, as either may be
        // the active one.
        SetActiveXMLNodePools(nullptr);
        EXPECT_EQ(name.GetRefCount(), nameReferences);
        EXPECT_EQ(value.GetRefCount(), valueReferences);
        EXPECT_EQ(pools.InUse(), 0u);
        EXPECT_EQ(other.InUse(), 0u);
        EXPECT_EQ(pools.ForeignReleases(), 0u);
        EXPECT_EQ(other.ForeignReleases(), 0u);
    }
}

// A scope is no stack: leaving it clears the active set, even if another was installed before it.
// Code that nests scopes has to install the outer set again itself.
TEST_F(XmlPools, ScopeInstallsAndLeavesNoneActive) {
    CountingPools first(1);
    CountingPools second(1);
    SetActiveXMLNodePools(&first);
    {
        XMLNodePoolScope scope(&second);
        EXPECT_EQ(GetActiveXMLNodePools(), &second);
    }
    EXPECT_EQ(GetActiveXMLNodePools(), nullptr) << "the earlier set is not restored";
    EXPECT_EQ(TakeActiveXMLNodePools(), nullptr);
}

TEST_F(XmlPools, ExhaustedPoolsFailTheParseAndEveryBlockComesBack) {
    struct Case {
        XMLPoolKind exhausted;
        const char* text;
    };
    const Case cases[] = {
        // A top-level element that cannot be made fails the document, too.
        {XMLPoolKind::Element, "<a/>"},
        {XMLPoolKind::Element, "<r><a/></r>"},
        {XMLPoolKind::Text, "<a>x</a>"},
        {XMLPoolKind::Attribute, "<a b='1'/>"},
        {XMLPoolKind::Unknown, "<!DOCTYPE x><a/>"},
        {XMLPoolKind::Unknown, "<a><?pi?></a>"},
    };
    for (const Case& c : cases) {
        // The order of these three matters: they are destroyed in reverse, so the document goes
        // first, then the scope, then the pools.
        CountingPools pools(8);
        XMLNodePoolScope scope(&pools);
        KRUXMLDocument document;
        // Shows that the text parses while blocks are available, so the failure below can only
        // come from the empty pool.
        ASSERT_TRUE(document.Parse(c.text)) << c.text;
        // Gives back the blocks of the first parse before the pool is emptied.
        document.Clear();
        pools.Exhaust(c.exhausted);
        EXPECT_FALSE(document.Parse(c.text)) << c.text;
        // The failed parse may have kept blocks of other kinds, and they go back here.
        document.Clear();
        pools.Refill(c.exhausted);
    }
}

TEST_F(XmlPools, ExactCapacityIsEnoughAndOneMoreNodeIsNot) {
    // n counts the root as well, so the loop starts at 1: elements(10) is r with nine children.
    const auto elements = [](int n) {
        std::string text = "<r>";
        for (int i = 1; i < n; ++i) {
            text += "<e/>";
        }
        return text + "</r>";
    };
    CountingPools pools(10);
    XMLNodePoolScope scope(&pools);
    KRUXMLDocument document;
    EXPECT_TRUE(document.Parse(elements(10).c_str()));
    EXPECT_EQ(pools.InUse(XMLPoolKind::Element), 10u);
    // Parsing again first frees the ten blocks of the old tree, so the eleventh element is the one
    // that finds no block.
    EXPECT_FALSE(document.Parse(elements(11).c_str()));
    // The failed parse kept what it had made; clearing gives it all back.
    EXPECT_EQ(pools.InUse(XMLPoolKind::Element), 10u);
    document.Clear();
    EXPECT_EQ(pools.InUse(XMLPoolKind::Element), 0u);
}

// Clone copies the whole subtree, and each part comes from the set active at the time of the call,
// not from the set of the original. Both sets are declared before the owning pointers, so the
// nodes are destroyed while their sets still exist.
TEST_F(XmlPools, CreateAndCloneTakeFromTheSetActiveAtTheTime) {
    CountingPools first(4);
    CountingPools second(4);
    SetActiveXMLNodePools(&first);
    // Made by hand because the parser keeps no node for a declaration.
    std::unique_ptr<KRUXMLDeclaration> declaration(KRUXMLDeclaration::Create());
    std::unique_ptr<KRUXMLElement> element(KRUXMLElement::Create(StringToken("e")));
    element->SetAttribute(StringToken("a"), "1");
    element->LinkEndChild(KRUXMLText::Create("t"));
    EXPECT_EQ(first.InUse(XMLPoolKind::Declaration), 1u);

    SetActiveXMLNodePools(&second);
    std::unique_ptr<KRUXMLNode> clone(element->Clone());
    EXPECT_EQ(clone->GetOrigin(), &second);
    EXPECT_EQ(second.InUse(XMLPoolKind::Element), 1u);
    EXPECT_EQ(second.InUse(XMLPoolKind::Text), 1u);
    EXPECT_EQ(second.InUse(XMLPoolKind::Attribute), 1u);

    // A clone whose pool is dry is null, not a half-made node.
    second.Exhaust(XMLPoolKind::Element);
    // The caller has to expect null, as a dry pool is reported by the return value.
    EXPECT_EQ(element->Clone(), nullptr);
    second.Refill(XMLPoolKind::Element);
}

// Nodes are built in blocks of the size named here, so a block smaller than its class would let
// the object run into the next one. Larger blocks only cost memory, hence the comparison by at
// least.
TEST_F(XmlPools, BlockSizesHoldEveryKind) {
    EXPECT_GE(XMLNodeBlockSize(XMLPoolKind::Element), sizeof(KRUXMLElement));
    EXPECT_GE(XMLNodeBlockSize(XMLPoolKind::Text), sizeof(KRUXMLText));
    EXPECT_GE(XMLNodeBlockSize(XMLPoolKind::Declaration), sizeof(KRUXMLDeclaration));
    EXPECT_GE(XMLNodeBlockSize(XMLPoolKind::Attribute), sizeof(KRUXMLAttribute));
}
