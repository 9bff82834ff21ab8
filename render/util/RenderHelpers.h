#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The text of a device result, by its low 16 bits (shown when the frame's device check fails).
const char* RALResultText(uint32_t result);

// Stores four floats in order x, y, z, w (colours and vectors alike).
inline void SetFourFloats(float* out, float x, float y, float z, float w) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// Objects the render system calls back, in the order they were added.
class RenderCallback {
public:
    virtual ~RenderCallback() = default;
    virtual void Invoke() = 0;
};

class CallbackList {
public:
    void Add(RenderCallback* callback) { m_callbacks.push_back(callback); }
    void Invoke() const {
        for (RenderCallback* callback : m_callbacks) {
            callback->Invoke();
        }
    }
    size_t Count() const { return m_callbacks.size(); }

private:
    std::vector<RenderCallback*> m_callbacks; // not owned
};
