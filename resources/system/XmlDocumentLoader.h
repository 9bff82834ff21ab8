#pragma once

#include "resources/database/KRUResourceLoader.h"

// Loader of "xml" resources: the file parsed into a document. A file that is not well-formed
// gives no resource.
class XmlDocumentLoader final : public KRUResourceLoader {
public:
    static constexpr int32_t kAllocationLabel = 69;

    XmlDocumentLoader() : KRUResourceLoader(kAllocationLabel, {"xml"}) {}

    int32_t GetOpenKind() const override { return 2; }
    void CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name, IKRStream& stream,
                          IKRUResourceFactory& factory, ResourceDatabase& database,
                          int32_t allocationLabel) override;
};
