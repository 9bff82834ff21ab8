#pragma once

#include <cstdint>

class IRALDevice;

// A device vertex declaration built element by element from the renderer's element types
// (VertexElementType) and semantics (VertexSemantic).
class IRALVertexDescription {
public:
    virtual ~IRALVertexDescription() = default;
    // Drops the declaration and every element.
    virtual void Clear() = 0;
    // extra is carried with the element for formats that want it; the device ignores it.
    virtual void AddElement(uint32_t stream, uint32_t offset, uint32_t type, uint8_t extra,
                            uint32_t semantic) = 0;
    // Ends the list and makes the declaration; true when one was made.
    virtual bool Create(IRALDevice* device) = 0;
    // False when none was made.
    virtual bool Apply(IRALDevice* device) = 0;
};
