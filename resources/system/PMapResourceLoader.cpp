/*
 * Loads property maps from streams in whichever format the picker recognises, and creates empty
 * ones through a factory. A stack of the names being loaded stops maps that lead back to
 * themselves.
 */
#include "resources/system/PMapResourceLoader.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyMapFactory.h"
#include "resources/system/ResourceFormat.h"
#include "resources/system/ResourceFormatPicker.h"

#include <algorithm>

void PMapResourceLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                          IKRStream& stream, IKRUResourceFactory& /*factory*/,
                                          ResourceDatabase& /*database*/, int32_t allocationLabel) {
    out.Reset();
    ResourceFormat* format = m_picker != nullptr ? m_picker->Pick(stream) : nullptr;
    if (format == nullptr) {
        return;
    }
    // Refuses a name already on the stack, such as A loading B loading A, and nesting beyond the
    // limit; the handle then stays empty.
    if (m_loading.size() >= kMaxNesting ||
        std::find(m_loading.begin(), m_loading.end(), name) != m_loading.end()) {
        return;
    }
    m_loading.push_back(name);
    const KRIntrusivePointer<IKRPropertyContainer> map =
        format->Load(stream, name, allocationLabel);
    // Must match the push above, or later loads of this name would be refused.
    m_loading.pop_back();
    out = ResourceHandle(map.Get());
}

void PropertyMapResourceFactory::Create(ResourceHandle& out, const UnicodeStringToken& name,
                                        int32_t extra) {
    PropertyMapFactory factory;
    out = ResourceHandle(static_cast<IKRPropertyContainer*>(factory.Create(name, extra)));
}
