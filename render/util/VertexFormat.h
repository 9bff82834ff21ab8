#pragma once

#include <cstdint>
#include <vector>

class IRALDevice;
class IRALVertexDescription;
class VertexElement;

// An ordered list of elements interleaved in one stream, with the device description made
// from it on first use.
class VertexFormat {
public:
    using ElementList = std::vector<const VertexElement*>;

    // Usage flags, set when the description is built.
    static constexpr uint32_t kHasNormal = 0x1;
    static constexpr uint32_t kHasTangent = 0x2;
    static constexpr uint32_t kHasBinormal = 0x4;

    VertexFormat() = default;
    ~VertexFormat();
    VertexFormat(const VertexFormat&) = delete;
    VertexFormat& operator=(const VertexFormat&) = delete;

    void AddElement(const VertexElement* element);
    // Built on first use; null when the device could not make it.
    IRALVertexDescription* GetDescription(IRALDevice* device);
    bool Apply(IRALDevice* device);
    // One stream per list, in order.
    bool Build(IRALDevice* device, const std::vector<const ElementList*>& streams);
    void Reset();

    const ElementList& GetElements() const { return m_elements; }
    uint32_t GetStride() const { return m_stride; }
    uint32_t GetUsageFlags() const { return m_usageFlags; }

private:
    ElementList m_elements;
    IRALVertexDescription* m_description = nullptr;
    uint32_t m_stride = 0;
    uint32_t m_usageFlags = 0;
};

// Takes the shared formats from the moment they are made; the render system owns them and
// deletes them at its teardown.
class IVertexFormatOwner {
public:
    virtual ~IVertexFormatOwner() = default;
    virtual void RegisterVertexFormat(VertexFormat* format) = 0;
};

// Keeps the formats it is given and deletes them with itself, emptying the shared slots so
// that a later owner builds them again. Stands in until the render system owns them.
class RecordingVertexFormatOwner final : public IVertexFormatOwner {
public:
    RecordingVertexFormatOwner() = default;
    ~RecordingVertexFormatOwner() override;
    RecordingVertexFormatOwner(const RecordingVertexFormatOwner&) = delete;
    RecordingVertexFormatOwner& operator=(const RecordingVertexFormatOwner&) = delete;

    void RegisterVertexFormat(VertexFormat* format) override;
    const std::vector<VertexFormat*>& GetFormats() const { return m_formats; }

private:
    std::vector<VertexFormat*> m_formats;
};

// The owner shared formats register with; without one installed, a process-wide recording
// owner that lives to program exit.
IVertexFormatOwner* GetVertexFormatOwner();
void SetVertexFormatOwner(IVertexFormatOwner* owner);

namespace VertexFormats {
#define AMV_VERTEX_FORMAT(name, stride, ...) VertexFormat* name();
#include "render/util/VertexFormatTable.inc"
#undef AMV_VERTEX_FORMAT

inline constexpr uint32_t kSharedCount = 29;
// Forgets every shared format (their owner deletes them).
void ClearSharedSlots();
// The shared format for a mesh's content; an unknown number of sets (past 3) gives PosNormalUV.
VertexFormat* ForMesh(uint32_t texCoordSets, bool color, bool normal, bool tangentFrame);
} // namespace VertexFormats
