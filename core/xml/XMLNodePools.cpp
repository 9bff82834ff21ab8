#include "core/xml/XMLNodePools.h"

#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDeclaration.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLText.h"
#include "core/xml/KRUXMLUnknown.h"
#include "core/xml/XMLTextArena.h"

#include <new>

namespace {

XMLNodePools* g_activePools = nullptr;

static_assert(alignof(KRUXMLElement) <= XMLTextArena::kNodeAlignment &&
                  alignof(KRUXMLText) <= XMLTextArena::kNodeAlignment &&
                  alignof(KRUXMLDeclaration) <= XMLTextArena::kNodeAlignment &&
                  alignof(KRUXMLUnknown) <= XMLTextArena::kNodeAlignment &&
                  alignof(KRUXMLAttribute) <= XMLTextArena::kNodeAlignment,
              "a document's arena aligns node blocks as pointers");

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

namespace XMLNodeMemory {

void* Allocate(XMLPoolKind kind, XMLNodePools*& origin) {
    origin = g_activePools;
    if (origin == nullptr) {
        // Inside a document's parse, the document's arena holds the blocks.
        if (XMLTextArena* arena = XMLTextArena::Active()) {
            if (void* block = arena->AllocateBlock(XMLNodeBlockSize(kind))) {
                origin = arena->NodeOrigin();
                return block;
            }
        }
        return ::operator new(XMLNodeBlockSize(kind), std::nothrow);
    }
    switch (kind) {
    case XMLPoolKind::Element:
        return origin->AllocateElement();
    case XMLPoolKind::Comment:
        return origin->AllocateComment();
    case XMLPoolKind::Declaration:
        return origin->AllocateDeclaration();
    case XMLPoolKind::Unknown:
        return origin->AllocateUnknown();
    case XMLPoolKind::Text:
        return origin->AllocateText();
    case XMLPoolKind::Attribute:
        return origin->AllocateAttribute();
    }
    return nullptr;
}

void ReleaseToSet(XMLPoolKind kind, void* block, XMLNodePools* origin) {
    if (block == nullptr) {
        return;
    }
    if (origin == nullptr) {
        ::operator delete(block);
        return;
    }
    switch (kind) {
    case XMLPoolKind::Element:
        origin->ReleaseElement(block);
        break;
    case XMLPoolKind::Comment:
        origin->ReleaseComment(block);
        break;
    case XMLPoolKind::Declaration:
        origin->ReleaseDeclaration(block);
        break;
    case XMLPoolKind::Unknown:
        origin->ReleaseUnknown(block);
        break;
    case XMLPoolKind::Text:
        origin->ReleaseText(block);
        break;
    case XMLPoolKind::Attribute:
        origin->ReleaseAttribute(block);
        break;
    }
}

} // namespace XMLNodeMemory
