/*
 * Collects named attribute requests and packs the stored ones into one block of equal-sized
 * records. Requests only register or change attributes; Layout then sizes the records and points
 * each attribute at its place, so it has to run again after new requests. Copying, swapping and
 * zeroing work on whole records and know nothing of the attributes in them. Attributes are
 * separate heap objects, so pointers handed out by requests survive both sorting and growth of the
 * list.
 */
#include "render/particles/ParticleDataBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

ParticleDataBlock::~ParticleDataBlock() {
    std::free(m_records);
}

ParticleAttribute* ParticleDataBlock::FindAttribute(const StringToken& name) const {
    for (const auto& attribute : m_attributes) {
        if (attribute->GetName() == name) {
            return attribute.get();
        }
    }
    return nullptr;
}

ParticleAttribute* ParticleDataBlock::Request(const StringToken& name, ParticleAttribute::Kind kind,
                                              bool optional, const float* defaults) {
    // The first request of a name fixes its kind.
    if (ParticleAttribute* found = FindAttribute(name)) {
        if (!optional) {
            // This is one-way: later optional requests neither make the attribute optional again
            // nor change its default.
            found->MakeStored();
        } else if (found->IsOptional()) {
            found->SetDefault(defaults);
        }
        return found;
    }
    auto* created = new (std::nothrow) ParticleAttribute(name, kind, optional, defaults);
    if (created == nullptr) {
        return nullptr;
    }
    m_attributes.emplace_back(created);
    return created;
}

ParticleAttribute* ParticleDataBlock::RequestFloat(const StringToken& name) {
    static const float zero = 0.0f;
    return Request(name, ParticleAttribute::Kind::kFloat, false, &zero);
}

ParticleAttribute* ParticleDataBlock::RequestVector(const StringToken& name) {
    static const float zero[3] = {0.0f, 0.0f, 0.0f};
    return Request(name, ParticleAttribute::Kind::kVector, false, zero);
}

ParticleAttribute* ParticleDataBlock::RequestByte(const StringToken& name) {
    static const float zero = 0.0f;
    return Request(name, ParticleAttribute::Kind::kByte, false, &zero);
}

ParticleAttribute* ParticleDataBlock::RequestColor(const StringToken& name) {
    static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    return Request(name, ParticleAttribute::Kind::kColor, false, black);
}

ParticleAttribute* ParticleDataBlock::RequestOptionalFloat(const StringToken& name, float value) {
    // The address of the parameter is enough, because the attribute copies the value during the
    // call.
    return Request(name, ParticleAttribute::Kind::kFloat, true, &value);
}

ParticleAttribute* ParticleDataBlock::RequestOptionalVector(const StringToken& name,
                                                            const float* value) {
    return Request(name, ParticleAttribute::Kind::kVector, true, value);
}

ParticleAttribute* ParticleDataBlock::RequestOptionalByte(const StringToken& name, uint8_t value) {
    // Defaults travel as floats, and a float holds 0 to 255 exactly, so the byte comes back
    // unchanged.
    const float asFloat = value;
    return Request(name, ParticleAttribute::Kind::kByte, true, &asFloat);
}

ParticleAttribute* ParticleDataBlock::RequestOptionalColor(const StringToken& name,
                                                           const float* value) {
    return Request(name, ParticleAttribute::Kind::kColor, true, value);
}

bool ParticleDataBlock::Layout(uint32_t count) {
    // Larger kinds go first, which keeps floats at multiples of 4 with the bytes behind them. The
    // stable sort leaves equal kinds in creation order.
    std::stable_sort(m_attributes.begin(), m_attributes.end(),
                     [](const std::unique_ptr<ParticleAttribute>& a,
                        const std::unique_ptr<ParticleAttribute>& b) {
                         return a->GetKindCode() > b->GetKindCode();
                     });
    uint32_t recordSize = 0;
    for (const auto& attribute : m_attributes) {
        recordSize += attribute->GetSize();
    }
    // Rounds up to a multiple of 4 so that floats stay aligned in later records too: 16 + 4 + 1 =
    // 21 becomes 24.
    recordSize = (recordSize + 3u) & ~3u;
    const uint64_t bytes = static_cast<uint64_t>(recordSize) * count;
    if (bytes == 0) {
        return false;
    }
    if (recordSize != m_recordSize || count > m_capacity) {
        // Matters where size_t has 32 bits: 64-byte records times 67108864 make 2^32 bytes, one
        // more than it can hold.
        if (bytes > SIZE_MAX) {
            return false;
        }
        auto* records = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        if (records == nullptr) {
            // Nothing has been freed or bound yet, so the old records and bindings remain usable.
            return false;
        }
        if (recordSize == m_recordSize && m_records != nullptr) {
            // m_recordSize and m_capacity still describe the old block here, which is why both are
            // updated only later.
            const size_t kept = static_cast<size_t>(m_recordSize) * m_capacity;
            std::memcpy(records, m_records, kept);
            std::memset(records + kept, 0, static_cast<size_t>(bytes) - kept);
        } else {
            std::memset(records, 0, static_cast<size_t>(bytes));
        }
        // Raw pointers into the old records end here; the loop below renews only those held by the
        // attributes.
        std::free(m_records);
        m_records = records;
        m_capacity = count;
    }
    // Optional attributes may have become stored since the last layout, so every attribute
    // takes its place again.
    uint32_t offset = 0;
    for (const auto& attribute : m_attributes) {
        attribute->Bind(m_records + offset, recordSize);
        offset += attribute->GetSize();
    }
    m_recordSize = recordSize;
    return true;
}

// Both indices must lie below the capacity, as nothing checks them. Equal ones return early
// because memcpy does not allow overlap.
void ParticleDataBlock::CopyParticle(uint32_t to, uint32_t from) {
    if (to == from) {
        return;
    }
    std::memcpy(m_records + static_cast<size_t>(to) * m_recordSize,
                m_records + static_cast<size_t>(from) * m_recordSize, m_recordSize);
}

void ParticleDataBlock::SwapRecords(uint32_t a, uint32_t b) {
    if (a == b) {
        return;
    }
    uint8_t* first = m_records + static_cast<size_t>(a) * m_recordSize;
    uint8_t* second = m_records + static_cast<size_t>(b) * m_recordSize;
    // Steps of 4 end exactly at the record's end because Layout rounds the size; a 24-byte record
    // takes six passes.
    for (uint32_t i = 0; i < m_recordSize; i += 4) {
        uint32_t x = 0;
        uint32_t y = 0;
        std::memcpy(&x, first + i, 4);
        std::memcpy(&y, second + i, 4);
        std::memcpy(first + i, &y, 4);
        std::memcpy(second + i, &x, 4);
    }
}

// Does nothing before the first successful Layout. The range must fit the capacity, and defaults
// of optional attributes are untouched because they lie outside the records.
void ParticleDataBlock::ZeroRecords(uint32_t first, uint32_t count) {
    if (count == 0 || m_records == nullptr) {
        return;
    }
    std::memset(m_records + static_cast<size_t>(first) * m_recordSize, 0,
                static_cast<size_t>(count) * m_recordSize);
}
