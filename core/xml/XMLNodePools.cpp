/*
 * Decides where the memory of XML nodes and attributes comes from and sees that it goes back
 * there. Allocate tries the active set, or without one the arena of the document being parsed and
 * then the heap, and reports the choice as origin. The caller keeps that origin and hands it back
 * on release, so changing the active set in between does no harm.
 */
#include "core/xml/XMLNodePools.h"

#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDeclaration.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"
#include "core/xml/KRUXMLUnknown.h"
#include "core/xml/XMLTextArena.h"

#include <new>

namespace {

// Not owned: replacing or clearing it destroys nothing.
XMLNodePools* g_activePools = nullptr;

static_assert(alignof(KRUXMLElement) <= kXMLNodeAlignment &&
                  alignof(KRUXMLText) <= kXMLNodeAlignment &&
                  alignof(KRUXMLDeclaration) <= kXMLNodeAlignment &&
                  alignof(KRUXMLUnknown) <= kXMLNodeAlignment &&
                  alignof(KRUXMLAttribute) <= kXMLNodeAlignment,
              "pools and a document's arena align node blocks as pointers");

} // namespace

size_t XMLNodeBlockSize(XMLPoolKind kind) {
    switch (kind) {
    case XMLPoolKind::Element:
        return sizeof(KRUXMLElement);
    case XMLPoolKind::Declaration:
        return sizeof(KRUXMLDeclaration);
    case XMLPoolKind::Unknown:
        return sizeof(KRUXMLUnknown);
    case XMLPoolKind::Attribute:
        return sizeof(KRUXMLAttribute);
    case XMLPoolKind::Comment: // a comment would add nothing to the base, like a text
    case XMLPoolKind::Text:
        break;
    }
    return sizeof(KRUXMLText);
}

XMLNodePools* GetActiveXMLNodePools() {
    return g_activePools;
}

void SetActiveXMLNodePools(XMLNodePools* pools) {
    g_activePools = pools;
}

XMLNodePools* TakeActiveXMLNodePools() {
    XMLNodePools* pools = g_activePools;
    g_activePools = nullptr;
    return pools;
}

// Forwards to the named operation of the kind. XMLNodePoolsByKind forwards the other way, so its
// sets must override this and ReleaseBlock, or the two would call each other without end.
void* XMLNodePools::AllocateBlock(XMLPoolKind kind) {
    switch (kind) {
    case XMLPoolKind::Element:
        return AllocateElement();
    case XMLPoolKind::Comment:
        return AllocateComment();
    case XMLPoolKind::Declaration:
        return AllocateDeclaration();
    case XMLPoolKind::Unknown:
        return AllocateUnknown();
    case XMLPoolKind::Text:
        return AllocateText();
    case XMLPoolKind::Attribute:
        return AllocateAttribute();
    }
    return nullptr;
}

void XMLNodePools::ReleaseBlock(XMLPoolKind kind, void* block) {
    switch (kind) {
    case XMLPoolKind::Element:
        ReleaseElement(block);
        break;
    case XMLPoolKind::Comment:
        ReleaseComment(block);
        break;
    case XMLPoolKind::Declaration:
        ReleaseDeclaration(block);
        break;
    case XMLPoolKind::Unknown:
        ReleaseUnknown(block);
        break;
    case XMLPoolKind::Text:
        ReleaseText(block);
        break;
    case XMLPoolKind::Attribute:
        ReleaseAttribute(block);
        break;
    }
}

void XMLNodePools::ReleaseBlocks(XMLPoolKind kind, void* const* blocks, size_t count) {
    // The first listed goes back last, so that a free list hands it out first again.
    for (size_t i = count; i-- > 0;) {
        ReleaseBlock(kind, blocks[i]);
    }
}

// Needs a kind whose step is not 0, since the addresses are computed from it. With count 3 and a
// step of 48, the blocks go back at offsets 96, 48 and 0, so a last-in, first-out free list hands
// out offset 0 first again.
void XMLNodePools::ReleaseRun(XMLPoolKind kind, void* first, size_t count) {
    const size_t step = BlockStep(kind);
    auto* base = static_cast<unsigned char*>(first);
    for (size_t i = count; i-- > 0;) {
        ReleaseBlock(kind, base + i * step);
    }
}

namespace XMLNodeMemory {

void* Allocate(XMLPoolKind kind, XMLNodePools*& origin) {
    origin = g_activePools;
    if (origin == nullptr) {
        // Inside a document's parse, the document's arena holds the blocks.
        if (XMLTextArena* arena = XMLTextArena::Active()) {
            // When the arena has no memory, origin stays null and the heap block below is later
            // released as one.
            if (void* block = arena->AllocateBlock(XMLNodeBlockSize(kind))) {
                origin = arena->NodeOrigin();
                return block;
            }
        }
        return ::operator new(XMLNodeBlockSize(kind), std::nothrow);
    }
    // The window is tried first because it needs no virtual call. An exhausted set answers null
    // with origin already set; there is no fall back to the heap.
    if (void* block = origin->TakeFromWindow(kind)) {
        return block;
    }
    return origin->AllocateBlock(kind);
}

void ReleaseToSet(XMLPoolKind kind, void* block, XMLNodePools* origin) {
    if (block == nullptr) {
        return;
    }
    if (origin == nullptr) {
        ::operator delete(block);
        return;
    }
    // Goes to the set that handed the block out, even when another is active now.
    origin->ReleaseBlock(kind, block);
}

} // namespace XMLNodeMemory
