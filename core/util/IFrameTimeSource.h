#pragma once

#include <cstdint>

// A millisecond clock as the frame clock reads it. 32 bits: the reading wraps around after
// about 49.7 days, and the frame clock works with differences only.
class IFrameTimeSource {
public:
    IFrameTimeSource() = default;
    IFrameTimeSource(const IFrameTimeSource&) = delete;
    IFrameTimeSource& operator=(const IFrameTimeSource&) = delete;
    virtual ~IFrameTimeSource() = default;

    virtual uint32_t GetMilliseconds() = 0;
};
