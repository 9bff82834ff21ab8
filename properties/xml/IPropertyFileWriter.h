#pragma once

class IKRStream;
class KRUnicodeString;

// The file service the property-map writer writes whole files through. Files are written
// under a temporary name and moved over the real one only once every byte went out, so a
// failed save never leaves a cut file where a good one was.
class IPropertyFileWriter {
public:
    virtual ~IPropertyFileWriter() = default;

    // Creates the file (truncating one that exists) and answers a stream to write it through,
    // or null when it cannot be opened. The stream is handed back to Close.
    virtual IKRStream* OpenForWriting(const KRUnicodeString& path) = 0;
    // Closes the file and deletes the stream; false when the data could not be flushed.
    virtual bool Close(IKRStream* stream) = 0;
    // Moves the file at from over the file at to; false when it could not.
    virtual bool Replace(const KRUnicodeString& from, const KRUnicodeString& to) = 0;
    // Deletes a file left over by a failed write; a missing file is no fault.
    virtual void Remove(const KRUnicodeString& path) = 0;
};
