/*
 * Lets the property-map writer replace files through a write-only stream over the platform's
 * atomic writer. BeginReplacing opens the stream, the caller writes to it, and FinishReplacing
 * commits or abandons the file and deletes the stream.
 */
#include "properties/xml/AtomicPropertyFileWriter.h"

#include "core/platform/TextConversion.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/IKRStream.h"
#include "platform/os/AtomicFile.h"

#include <new>
#include <vector>

namespace {

class ReplacementStream final : public IKRStream {
public:
    // Turns false after a failure too, so a caller can notice it before finishing.
    bool IsOpen() const override { return file.IsOpen() && !file.Failed(); }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* source, uint32_t count) override {
        return file.Write(source, count) ? count : 0;
    }
    bool Seek(int32_t, int32_t) override { return false; }
    uint32_t Tell() override { return 0; }
    // Closing settles nothing; FinishReplacing decides the file's fate.
    void Close() override {}
    uint32_t Size() override { return 0; }
    uint8_t* Data() override { return nullptr; }

    amv::os::AtomicFileWriter file;
};

} // namespace

IKRStream* AtomicPropertyFileWriter::BeginReplacing(const KRUnicodeString& path) {
    // One extra byte holds the terminator; the zero fill lets name[0] reveal an empty path below.
    std::vector<char> name(Utf16ToUtf8Length(path.CStr()) + 1, '\0');
    Utf16ToUtf8(path.CStr(), static_cast<uint32_t>(name.size()), name.data());
    auto* stream = new (std::nothrow) ReplacementStream();
    if (stream == nullptr) {
        return nullptr;
    }
    if (name[0] == 0 || !stream->file.Open(name.data())) {
        delete stream;
        return nullptr;
    }
    return stream;
}

bool AtomicPropertyFileWriter::FinishReplacing(IKRStream* stream, bool keep) {
    // The cast is unchecked: only streams from BeginReplacing may come here.
    auto* replacement = static_cast<ReplacementStream*>(stream);
    if (replacement == nullptr) {
        return false;
    }
    bool replaced = false;
    if (keep) {
        replaced = replacement->file.Commit();
    } else {
        replacement->file.Abandon();
    }
    delete replacement;
    return replaced;
}
