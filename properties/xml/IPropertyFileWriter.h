#pragma once

class IKRStream;
class KRUnicodeString;

// The file service the property-map writer writes whole files through. A file is replaced as
// one step: the new contents go to a fresh temporary file beside it (never one that an
// existing name or link points at) and take the file's place only once every byte went out, so
// a failed save never leaves a cut file where a good one was.
class IPropertyFileWriter {
public:
    virtual ~IPropertyFileWriter() = default;

    // Starts replacing the file at path: a stream for the new contents, or null when none can
    // be made. The stream is handed back to FinishReplacing.
    virtual IKRStream* BeginReplacing(const KRUnicodeString& path) = 0;
    // With keep set, puts the new contents in place; false when they could not be (the old
    // file then stays). Without keep the old file stays and the new contents go. Deletes the
    // stream either way.
    virtual bool FinishReplacing(IKRStream* stream, bool keep) = 0;
};
