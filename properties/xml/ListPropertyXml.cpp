/*
 * Reads and writes list values whose elements are child properties of one node. Loading walks the
 * children in document order, lets the registry pick a loader for each, and copies the payloads of
 * the expected class into a vector that becomes the list value. Saving runs the other way: one
 * scratch element value is refilled for each entry, written through the element writer, and the
 * node that comes back is linked under the list's element.
 */
#include "properties/xml/ListPropertyXml.h"

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ListPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/PropertyLoaderRegistry.h"

#include <memory>
#include <typeinfo>
#include <utility>

namespace {

using BlendSpaceValue = EnumPropertyValue<KRPropertyType::eBlendSpaceID>;

// Child holders belong to the loading loop, which needs them only until the payload is copied;
// this frees them through the holder's own Delete at the end of each pass.
struct HolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};
using HolderPtr = std::unique_ptr<KRPropertyValueRef, HolderDeleter>;

// Loads one child through the loader its "type" names; null when it gives nothing.
HolderPtr LoadChild(const PropertyLoaderRegistry& registry, const KRUXMLNode& child,
                    void* context) {
    // List elements are known by position, so the child's type code and name are not asked for.
    IPropertyLoader* loader = registry.FindLoaderForElement(child, nullptr, nullptr);
    if (loader == nullptr) {
        return HolderPtr();
    }
    return HolderPtr(loader->Load(child, context));
}

// Compares the exact class, so a derived class or the value of another enum is refused, and the
// static_cast below is valid. The pointer leads into the holder and must not outlive it.
template <class V>
const V* HeldAs(const HolderPtr& holder) {
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (value == nullptr || typeid(*value) != typeid(V)) {
        return nullptr;
    }
    return static_cast<const V*>(value);
}

// The writer answers null for a child it could not write; that entry is left out and the later
// ones move up.
void Append(KRUXMLElement& element, KRUXMLNode* child) {
    if (child != nullptr) {
        element.LinkEndChild(child);
    }
}

} // namespace

KRPropertyValueRef* BlendSpaceIDListLoader::Load(const KRUXMLNode& node, void* context) {
    std::vector<int32_t> ids;
    for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        HolderPtr holder = LoadChild(m_registry, *child, context);
        // A skipped child leaves no gap: children giving 4, nothing and 7 load as {4, 7}. A node
        // without children gives an empty list.
        if (const auto* id = HeldAs<BlendSpaceValue>(holder)) {
            ids.push_back(id->Payload());
        }
    }
    return MakeEnumListValue(std::move(ids));
}

void BlendSpaceIDListSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    if (typeid(value) != typeid(EnumListPropertyValue)) {
        return;
    }
    // One element value, refilled for each id, as the writer only reads it.
    BlendSpaceValue id(0);
    for (int32_t number : static_cast<const EnumListPropertyValue&>(value).Payload()) {
        id.Payload() = number;
        // The empty file name keeps the child inside this element; any other would make the writer
        // put an "XMLRef" here and the content in another file.
        Append(element, m_writer.WriteProperty(StringToken(), KRPropertyType::eBlendSpaceID, id,
                                               KRUnicodeString()));
    }
}

KRPropertyValueRef* ListOfFloatListsLoader::Load(const KRUXMLNode& node, void* context) {
    std::vector<std::vector<float>> lists;
    for (const KRUXMLNode* child = node.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        HolderPtr holder = LoadChild(m_registry, *child, context);
        if (const auto* list = HeldAs<FloatListPropertyValue>(holder)) {
            // Copied because the holder goes at the end of this pass. An empty inner list still
            // counts as an element.
            lists.push_back(list->Payload());
        }
    }
    return ListOfFloatListsPropertyValue::Create(std::move(lists));
}

void ListOfFloatListsSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    if (typeid(value) != typeid(ListOfFloatListsPropertyValue)) {
        return;
    }
    FloatListPropertyValue inner;
    for (const std::vector<float>& list :
         static_cast<const ListOfFloatListsPropertyValue&>(value).Payload()) {
        // Assignment replaces the whole previous content, so {4} after {1, 2, 3} is written as
        // {4}.
        inner.Payload() = list;
        Append(element, m_writer.WriteProperty(StringToken(), KRPropertyType::FloatList, inner,
                                               KRUnicodeString()));
    }
}

// Has to accept the same class as Save, which otherwise returns without writing a single child.
bool BlendSpaceIDListSaver::CanSave(const KRPropertyValue& value) const {
    return typeid(value) == typeid(EnumListPropertyValue);
}

bool ListOfFloatListsSaver::CanSave(const KRPropertyValue& value) const {
    return typeid(value) == typeid(ListOfFloatListsPropertyValue);
}
