/*
 * Builds an XML document resource: the factory creates it under the requested name, then its own
 * document parses the stream.
 */
#include "resources/system/XmlDocumentLoader.h"

#include "core/strings/StringToken.h"
#include "resources/database/IKRUResourceFactory.h"
#include "resources/system/XmlDocumentResource.h"

void XmlDocumentLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                         IKRStream& stream, IKRUResourceFactory& factory,
                                         ResourceDatabase& /*database*/,
                                         int32_t /*allocationLabel*/) {
    ResourceFactory::CreateRef(factory, out, name, 0);
    auto* xml = dynamic_cast<XmlDocumentResource*>(out.AsResource());
    // The null test must come first, since the other two use the pointer. Any failure empties the
    // handle, so callers never receive a half-parsed document.
    if (xml == nullptr || !xml->GetDocument().ParseStream(name.CStr(), stream) ||
        !xml->GetDocument().ParseSucceeded()) {
        out.Reset();
    }
}
