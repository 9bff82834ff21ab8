#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class ISizedWriter;

// Lets a writer of variable size append to a growing byte buffer. Owns the writer.
class SizedWriterAdapter {
public:
    // Takes ownership of writer, which may be null (then nothing is written).
    explicit SizedWriterAdapter(ISizedWriter* writer);
    SizedWriterAdapter(const SizedWriterAdapter&) = delete;
    SizedWriterAdapter& operator=(const SizedWriterAdapter&) = delete;
    virtual ~SizedWriterAdapter();

    // Grows output by the bytes the writer needs for typeCode and has it fill them. False,
    // with output unchanged, when there is no writer or the buffer cannot grow that far.
    virtual bool Write(int32_t typeCode, std::vector<uint8_t>& output);

private:
    std::unique_ptr<ISizedWriter> m_writer;
};
