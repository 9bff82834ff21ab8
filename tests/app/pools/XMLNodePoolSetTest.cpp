/*
 * Runs the pools for XML nodes directly and through parsed documents, and tells from counters
 * where the blocks came from. While a set is active, a new node takes a block from the pool of its
 * kind, or memory beyond it when that pool is empty, and the block returns there when the node or
 * its document goes. The active set is process-wide, so a scope object installs it and the fixture
 * clears it around each test. Documents are declared after the set and the scope, which makes them
 * go first. The heap block count covers all blocks beyond a pool, including those that lie in
 * slabs.
 */
#include "app/pools/XMLNodePoolSet.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The order matters: the tests use the same index for their arrays of names, capacities and
// blocks.
constexpr XMLPoolKind kKinds[] = {XMLPoolKind::Element,     XMLPoolKind::Comment,
                                  XMLPoolKind::Declaration, XMLPoolKind::Unknown,
                                  XMLPoolKind::Text,        XMLPoolKind::Attribute};

// Five elements, five attributes, three texts and one unknown node.
constexpr const char* kDocument = "<!DOCTYPE zoo><Config a='1' b='2'>"
                                  "<Window width='800' height='600'>w</Window>"
                                  "<Locale id='US'>l</Locale><Sound/><Movie>m</Movie></Config>";

// Counts the elements below a node, not the node itself, so a document's result includes its root
// element. For the document above, Config gives 1 plus its four children, which makes 5. Nodes of
// other kinds are passed over and not searched.
int CountElements(const KRUXMLNode* node) {
    int count = 0;
    for (const KRUXMLNode* child = node->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        if (child->ToElement() != nullptr) {
            count += 1 + CountElements(child);
        }
    }
    return count;
}

// Clears the active set before and after a test, so that one left installed cannot serve the nodes
// of the next.
class XMLNodePoolSetTest : public ::testing::Test {
protected:
    void SetUp() override { SetActiveXMLNodePools(nullptr); }
    void TearDown() override { SetActiveXMLNodePools(nullptr); }
};

} // namespace

TEST_F(XMLNodePoolSetTest, BothSetsHaveTheirCapacitiesAndNames) {
    StartupXMLNodePoolSet startup;
    ProcessXMLNodePoolSet process;
    const char* names[] = {"KRUXMLElement", "KRUXMLComment", "KRUXMLDeclaration",
                           "KRUXMLUnknown", "KRUXMLText",    "KRUXMLAttribute"};
    // In the order of kKinds: 2000 elements, 32 comments, 4 declarations, 32 unknown nodes, 1000
    // texts and 5000 attributes.
    const int32_t processCapacities[] = {2000, 32, 4, 32, 1000, 5000};
    for (int i = 0; i < 6; ++i) {
        const XMLPoolKind kind = kKinds[i];
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(names[i], startup.GetPool(kind).GetName());
        EXPECT_STREQ(names[i], process.GetPool(kind).GetName());
        EXPECT_EQ(100, startup.GetPool(kind).GetCapacity());
        EXPECT_EQ(processCapacities[i], process.GetPool(kind).GetCapacity());
        EXPECT_GE(process.GetPool(kind).GetBlockSize(), XMLNodeBlockSize(kind));
    }
}

TEST_F(XMLNodePoolSetTest, EveryOperationServesItsOwnKind) {
    // With one block for each kind, an operation that drew on the wrong pool would show at once,
    // as the owner would not match.
    XMLNodePoolSet pools({1, 1, 1, 1, 1, 1});
    void* blocks[] = {pools.AllocateElement(), pools.AllocateComment(), pools.AllocateDeclaration(),
                      pools.AllocateUnknown(), pools.AllocateText(),    pools.AllocateAttribute()};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(pools.GetPool(kKinds[i]).Owns(blocks[i])) << i;
    }
    pools.ReleaseElement(blocks[0]);
    pools.ReleaseComment(blocks[1]);
    pools.ReleaseDeclaration(blocks[2]);
    pools.ReleaseUnknown(blocks[3]);
    pools.ReleaseText(blocks[4]);
    pools.ReleaseAttribute(blocks[5]);
    for (XMLPoolKind kind : kKinds) {
        EXPECT_EQ(0, pools.GetPool(kind).GetInUseCount());
    }
}

TEST_F(XMLNodePoolSetTest, AnExhaustedPoolFallsBackToTheHeap) {
    XMLNodePoolSet pools({2, 2, 2, 2, 2, 2});
    // Installed outside the inner block, so the pools are still active while both documents are
    // destroyed and their counters can be read afterwards.
    XMLNodePoolScope scope(&pools);
    {
        KRUXMLDocument document;
        ASSERT_TRUE(document.Parse(kDocument));
        EXPECT_EQ(5, CountElements(&document));
        const KRUXMLElement* window = document.FirstChildElement(StringToken("Config"))
                                          ->FirstChildElement(StringToken("Window"))
                                          ->ToElement();
        ASSERT_NE(nullptr, window);
        EXPECT_EQ(600, window->IntAttribute(StringToken("height"), 0));

        // Each pool holds two blocks. Of five elements and five attributes three each lie beyond,
        // of three texts one does, and the single unknown node fits.
        EXPECT_EQ(2, pools.GetPool(XMLPoolKind::Element).GetInUseCount());
        EXPECT_EQ(3, pools.GetHeapBlockCount(XMLPoolKind::Element));
        EXPECT_EQ(3, pools.GetHeapBlockCount(XMLPoolKind::Attribute));
        EXPECT_EQ(1, pools.GetHeapBlockCount(XMLPoolKind::Text));
        EXPECT_EQ(0, pools.GetHeapBlockCount(XMLPoolKind::Unknown));

        // A second document while the first holds every pool block parses all the same.
        KRUXMLDocument second;
        ASSERT_TRUE(second.Parse(kDocument));
        EXPECT_EQ(5, CountElements(&second));
        // The pool is empty when the second document starts, so all its five elements join the
        // three already beyond: 3 + 5 = 8.
        EXPECT_EQ(8, pools.GetHeapBlockCount(XMLPoolKind::Element));
    }
    // Heap blocks went back to the heap (ASan checks each went where it came from) and the
    // pool blocks to their pools.
    for (XMLPoolKind kind : kKinds) {
        EXPECT_EQ(0, pools.GetHeapBlockCount(kind));
        EXPECT_EQ(0, pools.GetPool(kind).GetInUseCount());
    }
    // The mark covers the pool's own blocks only: ten elements were alive at once, yet it stays at
    // 2.
    EXPECT_EQ(2, pools.GetPool(XMLPoolKind::Element).GetHighWaterMark());

    // Freed pool blocks serve the next document first.
    KRUXMLDocument third;
    ASSERT_TRUE(third.Parse("<a x='1'/>"));
    EXPECT_EQ(1, pools.GetPool(XMLPoolKind::Element).GetInUseCount());
    EXPECT_EQ(0, pools.GetHeapBlockCount(XMLPoolKind::Element));
}

TEST_F(XMLNodePoolSetTest, ABatchGoesBackToThePoolAndTheHeapInItsOrder) {
    XMLNodePoolSet pools({2, 2, 2, 2, 2, 2});
    // Two of these blocks come from the pool and two from beyond it, so the batch released below
    // is mixed and has to be sorted by owner.
    void* blocks[] = {pools.AllocateAttribute(), pools.AllocateAttribute(),
                      pools.AllocateAttribute(), pools.AllocateAttribute()};
    EXPECT_EQ(2, pools.GetHeapBlockCount(XMLPoolKind::Attribute));
    const int32_t highWater = pools.GetPool(XMLPoolKind::Attribute).GetHighWaterMark();
    pools.ReleaseBlocks(XMLPoolKind::Attribute, blocks, 4);
    EXPECT_EQ(0, pools.GetPool(XMLPoolKind::Attribute).GetInUseCount());
    EXPECT_EQ(0, pools.GetHeapBlockCount(XMLPoolKind::Attribute));
    // Giving a batch back only lowers the use of the pool; it must not move the peak.
    EXPECT_EQ(highWater, pools.GetPool(XMLPoolKind::Attribute).GetHighWaterMark());
    for (XMLPoolKind kind : kKinds) {
        EXPECT_EQ(0, pools.GetPool(kind).GetInUseCount());
    }
    // The first block of the batch is the next one handed out.
    void* next = pools.AllocateAttribute();
    // In a last-in, first-out list the first block can only be on top if it went in after the
    // other pool block of the batch.
    EXPECT_EQ(blocks[0], next);
    pools.ReleaseAttribute(next);
}

TEST_F(XMLNodePoolSetTest, PooledAndUnpooledDocumentsLiveSideBySide) {
    XMLNodePoolSet pools({4, 4, 4, 4, 4, 4});
    KRUXMLDocument unpooled;
    // No set is active yet, so this tree is made without pools and has to outlive the pooled one
    // unharmed.
    ASSERT_TRUE(unpooled.Parse(kDocument));
    {
        XMLNodePoolScope scope(&pools);
        KRUXMLDocument pooled;
        ASSERT_TRUE(pooled.Parse(kDocument));
        EXPECT_EQ(4, pools.GetPool(XMLPoolKind::Element).GetInUseCount());
        EXPECT_EQ(1, pools.GetHeapBlockCount(XMLPoolKind::Element));
        // The origin tells which set a node came from, and so keeps the two trees apart although
        // they were parsed from the same text.
        EXPECT_NE(&pools, unpooled.FirstElement()->GetOrigin());
        EXPECT_EQ(&pools, pooled.FirstElement()->GetOrigin());
        // Reparsing gives the first tree back before the second takes its blocks.
        ASSERT_TRUE(pooled.Parse(kDocument));
        // Had the new tree been built while the old one held the four pool blocks, its five
        // elements would all lie beyond the pool. The counts would then be 0 and 5 instead of 4
        // and 1.
        EXPECT_EQ(4, pools.GetPool(XMLPoolKind::Element).GetInUseCount());
        EXPECT_EQ(1, pools.GetHeapBlockCount(XMLPoolKind::Element));
        EXPECT_EQ(4, pools.GetPool(XMLPoolKind::Element).GetHighWaterMark());
    }
    for (XMLPoolKind kind : kKinds) {
        EXPECT_EQ(0, pools.GetPool(kind).GetInUseCount());
        EXPECT_EQ(0, pools.GetHeapBlockCount(kind));
    }
    // Walking the first tree again shows that the pooled document's life and end did not touch its
    // nodes.
    EXPECT_EQ(5, CountElements(&unpooled));
}

TEST_F(XMLNodePoolSetTest, TheStartupSetReadsAConfigurationFile) {
    StartupXMLNodePoolSet pools;
    XMLNodePoolScope scope(&pools);
    std::string text = "<Config>";
    for (int i = 0; i < 150; ++i) {
        // One element for each entry, and the root makes 151: the pool of 100 runs full and the
        // other 51 lie beyond it.
        text += "<Entry name='e" + std::to_string(i) + "'/>";
    }
    text += "</Config>";
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse(text.c_str()));
    EXPECT_EQ(151, CountElements(&document));
    EXPECT_EQ(100, pools.GetPool(XMLPoolKind::Element).GetHighWaterMark());
    EXPECT_EQ(51, pools.GetHeapBlockCount(XMLPoolKind::Element));
}

TEST_F(XMLNodePoolSetTest, ASetThatGoesAwayIsNoLongerActive) {
    // Made with new so that it can be destroyed while it is still the active set.
    auto* pools = new StartupXMLNodePoolSet();
    SetActiveXMLNodePools(pools);
    delete pools;
    // The destructor takes the set out; otherwise the next parse would ask a destroyed object for
    // its nodes.
    EXPECT_EQ(nullptr, GetActiveXMLNodePools());
    KRUXMLDocument document;
    EXPECT_TRUE(document.Parse("<a b='c'>d</a>")) << "nodes from the heap again";
}

// A document far beyond the pools: statistics count every block beyond them, the second parse
// counts the same, and afterwards the set keeps no more than its bound.
TEST_F(XMLNodePoolSetTest, LargeDocumentsOverflowIntoSlabsThatTheSetBoundsAfterwards) {
    // 256 shifted left by 10 is 262144 bytes, the most that the set may keep once its blocks are
    // back.
    constexpr size_t kKept = size_t{256} << 10;
    XMLNodePoolSet pools({50, 2, 2, 2, 20, 100}, kKept);
    XMLNodePoolScope scope(&pools);
    std::string text = "<Map>";
    for (int i = 0; i < 6000; ++i) {
        // Each property is one element with two attributes: 12000 attributes in all, and 6000
        // elements that become 6002 with Map and Note.
        text += "<Property name='k" + std::to_string(i) + "' val='" + std::to_string(i) + "'/>";
    }
    text += "<Note>text</Note></Map>";
    // The second pass starts with the slabs kept from the first, and they must not change what the
    // counters say.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        {
            KRUXMLDocument document;
            ASSERT_TRUE(document.Parse(text.c_str()));
            EXPECT_EQ(6002, CountElements(&document));
            EXPECT_EQ(50, pools.GetPool(XMLPoolKind::Element).GetInUseCount());
            EXPECT_EQ(6002 - 50, pools.GetHeapBlockCount(XMLPoolKind::Element));
            EXPECT_EQ(12000 - 100, pools.GetHeapBlockCount(XMLPoolKind::Attribute));
            // The only text is the one in Note, which fits in the pool of 20.
            EXPECT_EQ(0, pools.GetHeapBlockCount(XMLPoolKind::Text));
            // The bound applies to what is kept afterwards, not to memory in use, so a live
            // document may go past it.
            EXPECT_GT(pools.GetOverflowHeapBytes(), kKept);
            // Every node holds its own values: none shares memory with another.
            const KRUXMLNode* property = document.FirstElement()->FirstChild();
            int index = 0;
            for (const KRUXMLNode* child = property; child != nullptr;
                 child = child->NextSibling(), ++index) {
                const KRUXMLElement* element = child->ToElement();
                // The child at index 6000 is Note, which has no val attribute. For the others val
                // equals the position, and a missing or damaged value would give something else,
                // such as the default of -1.
                if (index < 6000) {
                    ASSERT_EQ(index, element->IntAttribute(StringToken("val"), -1));
                }
            }
        }
        for (XMLPoolKind kind : kKinds) {
            EXPECT_EQ(0, pools.GetPool(kind).GetInUseCount());
            EXPECT_EQ(0, pools.GetHeapBlockCount(kind));
        }
        // The peaks equal the capacities after both passes, since blocks beyond a pool do not
        // count towards them.
        EXPECT_EQ(50, pools.GetPool(XMLPoolKind::Element).GetHighWaterMark());
        EXPECT_EQ(100, pools.GetPool(XMLPoolKind::Attribute).GetHighWaterMark());
        EXPECT_LE(pools.GetOverflowHeapBytes(), kKept);
        EXPECT_GT(pools.GetOverflowHeapBytes(), 0u) << "slabs kept for the next document";
    }
}

// Nodes deleted one by one and documents given back as lists take turns on the same slabs.
TEST_F(XMLNodePoolSetTest, SingleAndListReleasesOfOverflowBlocksMix) {
    // A bound of 0 means that no empty overflow memory is kept between documents.
    XMLNodePoolSet pools({2, 2, 2, 2, 2, 2}, 0);
    XMLNodePoolScope scope(&pools);
    std::string text = "<Map>";
    for (int i = 0; i < 3000; ++i) {
        text += "<P v='" + std::to_string(i) + "'/>";
    }
    text += "</Map>";
    KRUXMLDocument kept;
    // This document comes first and takes both pool blocks, for its root and its first child; its
    // other 2999 elements lie beyond the pool.
    ASSERT_TRUE(kept.Parse(text.c_str()));
    {
        KRUXMLDocument other;
        ASSERT_TRUE(other.Parse(text.c_str()));
        // Children deleted one by one while the other document's blocks are still out.
        kept.FirstElement()->ClearChildren();
        // The kept document's root holds a pool block; the other document's every element is
        // beyond the pool.
        EXPECT_EQ(3001, pools.GetHeapBlockCount(XMLPoolKind::Element));
    }
    // The other document is gone and the kept one has lost its children, so no attribute is left
    // anywhere.
    EXPECT_EQ(0, pools.GetHeapBlockCount(XMLPoolKind::Attribute));
    // The kept root is the only element alive. The sum of both counters holds wherever its block
    // lies.
    EXPECT_EQ(1, pools.GetPool(XMLPoolKind::Element).GetInUseCount() +
                     pools.GetHeapBlockCount(XMLPoolKind::Element));
    KRUXMLDocument again;
    ASSERT_TRUE(again.Parse(text.c_str()));
    // The last of the 3000 elements carries 2999; reading it back shows that memory released in
    // both ways serves a new tree correctly.
    EXPECT_EQ(2999,
              again.FirstElement()->LastChild()->ToElement()->IntAttribute(StringToken("v"), -1));
}

// Nodes the parser drops as soon as it has made them (a repeated attribute, a blank text) come
// back in the middle of the blocks the parse takes in a row; every other block goes back with
// the document, each once, and the next document lies in memory as this one did.
TEST_F(XMLNodePoolSetTest, NodesDroppedWhileParsingGoBackOnceWithTheRest) {
    XMLNodePoolSet pools({2, 2, 2, 2, 2, 2}, 0);
    XMLNodePoolScope scope(&pools);
    std::string text = "<Map>";
    for (int i = 0; i < 2000; ++i) {
        // Each element names v twice and holds a single blank. What remains is two attributes, v
        // with the later value and w with 1, and no text.
        text += "<P v='0' w='1' v='" + std::to_string(i) + "'> </P>";
    }
    text += "</Map>";
    // A refused second release is expected to be reported on stderr, so the output is collected
    // over both passes and must be empty at the end.
    testing::internal::CaptureStderr();
    const void* roots[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        KRUXMLDocument document;
        // This check does not end the test when it fails, so the capture is still read below; a
        // return from here would leave stderr captured.
        EXPECT_TRUE(document.Parse(text.c_str()));
        // Only the address is kept for the comparison after the loop. The element itself is gone
        // by then and must not be read.
        roots[pass] = document.FirstElement();
        // 2000 elements and the root make 2001, less the two in the pool. Attributes come to 2
        // times 2000, less two, as the dropped ones are no longer counted.
        EXPECT_EQ(2001 - 2, pools.GetHeapBlockCount(XMLPoolKind::Element));
        EXPECT_EQ(4000 - 2, pools.GetHeapBlockCount(XMLPoolKind::Attribute));
        EXPECT_EQ(0, pools.GetHeapBlockCount(XMLPoolKind::Text));
        const KRUXMLElement* last = document.FirstElement()->LastChild()->ToElement();
        EXPECT_EQ(1999, last->IntAttribute(StringToken("v"), -1));
        EXPECT_EQ(1, last->IntAttribute(StringToken("w"), -1));
    }
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "no block went back twice";
    EXPECT_EQ(roots[0], roots[1]) << "the blocks come back in the order they were handed out";
    for (XMLPoolKind kind : kKinds) {
        EXPECT_EQ(0, pools.GetPool(kind).GetInUseCount());
        EXPECT_EQ(0, pools.GetHeapBlockCount(kind));
    }
    // With a bound of 0, the last slab goes back to the heap together with the last block.
    EXPECT_EQ(0u, pools.GetOverflowHeapBytes());
}

// Once a pool block is back, the pool serves the next node again, ahead of the overflow's
// blocks, whether the node is made by a parse or on its own.
TEST_F(XMLNodePoolSetTest, ABlockBackInThePoolServesBeforeTheOverflow) {
    XMLNodePoolSet pools({2, 2, 2, 2, 2, 2}, 0);
    XMLNodePoolScope scope(&pools);
    KRUXMLElement* made[4] = {};
    // The first two elements fill the pool and the last two lie beyond it. They belong to no
    // document, so the test has to delete them itself.
    for (KRUXMLElement*& element : made) {
        element = KRUXMLElement::Create(StringToken("e"));
        ASSERT_NE(nullptr, element);
    }
    EXPECT_EQ(2, pools.GetHeapBlockCount(XMLPoolKind::Element));
    // The address is taken before the delete, as a plain value to compare with later.
    void* const pooled = made[1];
    delete made[1];
    made[1] = KRUXMLElement::Create(StringToken("e"));
    EXPECT_EQ(pooled, static_cast<void*>(made[1]));
    // The replacement took the freed pool block, so both counts are as they were before the
    // delete.
    EXPECT_EQ(2, pools.GetPool(XMLPoolKind::Element).GetInUseCount());
    EXPECT_EQ(2, pools.GetHeapBlockCount(XMLPoolKind::Element));

    void* const pooledAgain = made[0];
    delete made[0];
    // The parse makes a single element, and the block just freed by made[0] is the only one free
    // in the pool.
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse("<a/>"));
    EXPECT_EQ(pooledAgain, static_cast<void*>(document.FirstElement()));
    // The first element is left out because it was deleted above and its block now belongs to the
    // document.
    for (KRUXMLElement* element : {made[1], made[2], made[3]}) {
        delete element;
    }
    // Cleared by hand because the document object outlives the checks below, and its root would
    // still count as in use.
    document.Clear();
    EXPECT_EQ(0, pools.GetPool(XMLPoolKind::Element).GetInUseCount());
    EXPECT_EQ(0, pools.GetHeapBlockCount(XMLPoolKind::Element));
}
