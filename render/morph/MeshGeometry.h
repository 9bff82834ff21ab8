#pragma once

#include "core/refs/KRURefCounted.h"

#include <cstdint>

class IVertexReadBuffer;
class StringToken;
struct VertexStreamAddresses;
struct VertexStreamLayout;

// A mesh's vertex data as drawing code reads it: the stored layout and the addresses of its
// slots.
struct MeshStreamView {
    const VertexStreamLayout* layout = nullptr;
    const VertexStreamAddresses* addresses = nullptr;
};

// The geometry of one mesh section as the model drawing code asks for it. Shared meshes of
// the model code implement it, and so do the morphed instances made over them.
class MeshGeometry : public KRURefCounted {
public:
    virtual int32_t GetVertexCount() const = 0;
    virtual MeshStreamView GetStreamLayout() = 0;
    virtual int32_t GetIndexCount() const = 0;
    virtual const uint16_t* GetIndexData() const = 0;
    // True when the vertex data no longer changes.
    virtual bool IsBaked() const = 0;
    // The group and section under which a morph space keeps this mesh's targets.
    virtual const StringToken& GetMorphKey() const = 0;
    virtual int32_t GetMorphSection() const = 0;
    // The first three words of a vertex's slot data, as the layout's read position.
    virtual bool ReadPosition(int32_t vertex, uint32_t slot, IVertexReadBuffer& out) = 0;
    // Gives the mesh vertex data of its own of that many bytes when it has none.
    virtual bool MakeVertexData(uint32_t bytes) = 0;
    virtual void ApplyMorphs() = 0;
};
