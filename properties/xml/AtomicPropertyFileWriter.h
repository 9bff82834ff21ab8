#pragma once

#include "properties/xml/IPropertyFileWriter.h"

// The property-map writer's files on disk, each replaced through the platform's atomic file
// writer. Paths are UTF-16 and become UTF-8 file names.
class AtomicPropertyFileWriter final : public IPropertyFileWriter {
public:
    IKRStream* BeginReplacing(const KRUnicodeString& path) override;
    bool FinishReplacing(IKRStream* stream, bool keep) override;
};
