/*
 * Supplies effect parameters whose values come from the running game, and keeps track of which
 * blocks are in use. Each block takes a small id from an allocator, and a set of blocks marks
 * those ids in a bit array, so that membership tests and comparisons need no walk over the blocks.
 * An update receives a context with the bound parameters, computes its value and writes it through
 * WriteParam, which fits it to the size the effect declares. When a block is removed or destroyed,
 * a message tells listeners to let go of it, and the id returns to the allocator only on
 * destruction.
 */
#include "render/system/ParamBlock.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "render/ral/IRALEffect.h"
#include "render/system/RenderSystem.h"

#include <algorithm>
#include <cstring>

// Doubles from 1 until the request fits: 5 bytes give 8, and 0 gives 1. The array never shrinks,
// so a smaller request leaves it as it is.
void DynamicBitArray::Resize(size_t bytes) {
    size_t size = 1;
    while (size < bytes) {
        size *= 2;
    }
    if (size > m_bytes.size()) {
        m_bytes.resize(size, 0);
    }
}

// Bit 20 lies in byte 2 under mask 0x10; an empty array first grows to 4 bytes to reach it.
void DynamicBitArray::Set(uint32_t bit) {
    const size_t byte = bit / 8;
    if (byte >= m_bytes.size()) {
        Resize(byte + 1);
    }
    m_bytes[byte] = static_cast<uint8_t>(m_bytes[byte] | (1u << (bit % 8)));
}

// A bit beyond the end already reads as clear, so the array need not grow for it.
void DynamicBitArray::Clear(uint32_t bit) {
    const size_t byte = bit / 8;
    if (byte < m_bytes.size()) {
        m_bytes[byte] = static_cast<uint8_t>(m_bytes[byte] & ~(1u << (bit % 8)));
    }
}

bool DynamicBitArray::Test(uint32_t bit) const {
    const size_t byte = bit / 8;
    return byte < m_bytes.size() && (m_bytes[byte] & (1u << (bit % 8))) != 0;
}

void DynamicBitArray::ClearAll() {
    std::fill(m_bytes.begin(), m_bytes.end(), 0);
}

// Every id below m_lowestFree is in use, so that id can be taken without a search. The scan then
// moves on to the next gap, and it ends because bits past the array test as clear. With 0 and 2 in
// use, this returns 1 and leaves 3 as the next id.
uint32_t ParamBlockIdAllocator::Allocate() {
    const uint32_t id = m_lowestFree;
    m_used.Set(id);
    while (m_used.Test(m_lowestFree)) {
        ++m_lowestFree;
    }
    return id;
}

void ParamBlockIdAllocator::Release(uint32_t id) {
    m_used.Clear(id);
    // Moves the mark down only; a higher id is found later by the scan in Allocate.
    if (id < m_lowestFree) {
        m_lowestFree = id;
    }
}

ParamBlock::ParamBlock(ParamBlockIdAllocator* allocator)
    : m_allocator(allocator), m_id(allocator != nullptr ? allocator->Allocate() : 0) {}

// The message goes out while the id is still taken, so no new block can receive it before the
// listeners have reacted. The derived part is already destroyed here, so a listener may use the
// pointer to identify the block but must not call Update.
ParamBlock::~ParamBlock() {
    if (RenderSystem* renderSystem = RenderSystem::GetInstance()) {
        SendParamBlockRemoved(renderSystem->GetMessageManager(), this);
    }
    if (m_allocator != nullptr) {
        m_allocator->Release(m_id);
    }
}

void ParamBlock::AddParamName(const char* name) {
    m_paramNames.push_back(MakeParamName(name));
}

bool ParamBlock::WriteParam(const ParamBlockContext& context, size_t i, const void* data,
                            uint32_t size) {
    if (context.material == nullptr || context.params == nullptr || i >= context.paramCount ||
        !context.params[i].bound) {
        return false;
    }
    const ParamBlockBinding& binding = context.params[i];
    // The material reads binding.size bytes, so a value at least that long can be passed directly
    // and its surplus is ignored. A 4-byte float for a 16-byte parameter takes the path below and
    // arrives as the float followed by twelve zero bytes.
    if (size >= binding.size) {
        context.material->SetParameterValue(binding, data);
        return true;
    }
    // The effect declares the parameter larger than the block's value: the rest reads as zeros,
    // never as whatever lies beyond the value.
    constexpr uint32_t kSmall = 256;
    alignas(16) uint8_t small[kSmall] = {};
    std::vector<uint8_t> large;
    uint8_t* padded = small;
    // Only parameters above 256 bytes cost a heap allocation; the vector lives until the value has
    // been set.
    if (binding.size > kSmall) {
        large.assign(binding.size, 0);
        padded = large.data();
    }
    if (data != nullptr && size != 0) {
        std::memcpy(padded, data, size);
    }
    context.material->SetParameterValue(binding, padded);
    return true;
}

ParamBlockRemovedMessage::ParamBlockRemovedMessage(ParamBlock* block)
    : KRMessage(MsgType::RemoveGlobalMaterialCallback), m_block(block) {}

KRMessage* ParamBlockRemovedMessage::Clone() const {
    return new ParamBlockRemovedMessage(m_block);
}

void SendParamBlockRemoved(KRMessageManager* manager, ParamBlock* block) {
    if (manager == nullptr || block == nullptr) {
        return;
    }
    KRIntrusivePointer<KRMessage> message(new ParamBlockRemovedMessage(block));
    manager->Send(message.Get());
}

// The id bit decides whether the block is already present. Inserting at the lower bound keeps the
// addresses sorted, which the binary search in Remove depends on.
bool ParamBlockSet::Add(ParamBlock* block) {
    if (block == nullptr || m_ids.Test(block->GetId())) {
        return false;
    }
    m_blocks.insert(std::lower_bound(m_blocks.begin(), m_blocks.end(), block), block);
    m_ids.Set(block->GetId());
    return true;
}

// Reads the block's id, so the block must still be alive when it is removed.
bool ParamBlockSet::Remove(ParamBlock* block) {
    if (block == nullptr || !m_ids.Test(block->GetId())) {
        return false;
    }
    const auto it = std::lower_bound(m_blocks.begin(), m_blocks.end(), block);
    if (it != m_blocks.end() && *it == block) {
        m_blocks.erase(it);
    }
    m_ids.Clear(block->GetId());
    return true;
}

void ParamBlockSet::Clear() {
    m_blocks.clear();
    m_ids.ClearAll();
}

// Compares from the highest byte down, as for one large number. Bytes missing from the shorter
// array count as zero, so sets with equal ids compare equal even if one array grew larger earlier.
// Ids 0 and 9 give 0x0201, which is above the 0x80 of id 7 alone.
int ParamBlockSet::Compare(const ParamBlockSet* a, const ParamBlockSet* b) {
    if (a == nullptr || b == nullptr) {
        return (a != nullptr) - (b != nullptr);
    }
    const std::vector<uint8_t>& x = a->m_ids.GetBytes();
    const std::vector<uint8_t>& y = b->m_ids.GetBytes();
    const size_t longest = std::max(x.size(), y.size());
    for (size_t i = longest; i-- > 0;) {
        const uint8_t bx = i < x.size() ? x[i] : 0;
        const uint8_t by = i < y.size() ? y[i] : 0;
        if (bx != by) {
            return bx < by ? -1 : 1;
        }
    }
    return 0;
}

// Listeners are told while the block is still in the set, and also when the set never held it;
// only the return value shows the difference.
bool SceneParameters::RemoveBlock(ParamBlock* block) {
    SendParamBlockRemoved(m_manager, block);
    return m_sceneBlocks.Remove(block);
}

bool SceneParameters::RemoveObjectBlock(ParamBlock* block) {
    SendParamBlockRemoved(m_manager, block);
    return m_objectBlocks.Remove(block);
}

FrameTimeBlock::FrameTimeBlock(ParamBlockIdAllocator* allocator, const FrameClock* clock)
    : ParamBlock(allocator), m_clock(clock) {
    AddParamName("FrameTime");
}

void FrameTimeBlock::Update(const ParamBlockContext& context) {
    if (context.paramCount != 1 || m_clock == nullptr) {
        return;
    }
    // From the clock's start, not the machine's uptime the running milliseconds begin at: after
    // days of uptime a float of seconds steps by a quarter second, and the effects animated by
    // it would stutter. Shaders use the time as a phase, which the offset does not change.
    const float seconds = m_clock->GetTime();
    WriteParam(context, 0, &seconds, sizeof(seconds));
}

EnvMapTransformBlock::EnvMapTransformBlock(ParamBlockIdAllocator* allocator,
                                           const ICameraPoseSource* camera)
    : ParamBlock(allocator), m_camera(camera) {
    AddParamName("NormalToEnvMapTexCoordTransform");
}

void EnvMapTransformBlock::Update(const ParamBlockContext& context) {
    // Tested before the camera is asked, so an effect without this parameter does not pay for the
    // matrix inversion.
    if (context.paramCount < 1 || context.params == nullptr || !context.params[0].bound ||
        m_camera == nullptr) {
        return;
    }
    Vector3 eye;
    Vector3 direction;
    if (!m_camera->GetCameraPose(eye, direction)) {
        return;
    }
    // A block bound for the whole scene has no item matrix; identity then treats the input as
    // already in world space.
    const Matrix44 world = context.world != nullptr ? *context.world : Matrix44::Identity();
    const Matrix44 transform = ComputeTransform(world, eye, direction);
    WriteParam(context, 0, transform.m, sizeof(transform.m));
}

Matrix44 EnvMapTransformBlock::ComputeTransform(const Matrix44& world, const Vector3& eye,
                                                const Vector3& viewDirection) {
    Vector3 d = viewDirection;
    d.Normalize();
    // This is up x d, level with the ground and as long as the horizontal part of d. The
    // determinant of the three axes equals its squared length, so the frame could not be inverted
    // if it vanished.
    Vector3 side(d.z, 0.0f, -d.x);
    Vector3 up(0.0f, 1.0f, 0.0f);
    // Looking straight up or down leaves no side in the ground plane.
    if (Vector3::Dot(side, side) < 0.00003025f) {
        side = Vector3(0.0f, -d.z, d.y);
        up = Vector3(1.0f, 0.0f, 0.0f);
    }
    Matrix44 frame;
    const Vector3 rows[3] = {side, up, d};
    for (int r = 0; r < 3; ++r) {
        frame.At(r, 0) = rows[r].x;
        frame.At(r, 1) = rows[r].y;
        frame.At(r, 2) = rows[r].z;
        frame.At(r, 3) = 0.0f;
    }
    frame.At(3, 0) = eye.x;
    frame.At(3, 1) = eye.y;
    frame.At(3, 2) = eye.z;
    frame.At(3, 3) = 1.0f;
    // The rows hold the camera's axes and position, which lead from camera space to world space;
    // the inverse leads back.
    frame.Invert();
    Matrix44 scale;
    scale.Scaling(0.5f, 0.5f, 0.0f);
    Matrix44 translation;
    translation.Translation(0.5f, 0.5f, 0.0f);
    // Vectors are rows, so the factors apply from left to right. The last two map x and y from
    // -1..1 to 0..1, with -1 becoming 0 and 0 becoming 0.5, and flatten z to 0.
    return world * frame * scale * translation;
}
