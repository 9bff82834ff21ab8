#pragma once

#include "render/particles/ParticleAttribute.h"

#include <cstdint>
#include <memory>
#include <vector>

// A layer's live particles as fixed-size records. The record holds what the layer's elements
// asked for by name; two elements asking for one name share its values.
class ParticleDataBlock {
public:
    ParticleDataBlock() = default;
    ParticleDataBlock(const ParticleDataBlock&) = delete;
    ParticleDataBlock& operator=(const ParticleDataBlock&) = delete;
    ~ParticleDataBlock();

    // Plain requests: the values are stored in each record from the next layout on.
    ParticleAttribute* RequestFloat(const StringToken& name);
    ParticleAttribute* RequestVector(const StringToken& name);
    ParticleAttribute* RequestByte(const StringToken& name);
    ParticleAttribute* RequestColor(const StringToken& name);
    // Reader requests: while nothing stores the attribute every particle reads the default of
    // the last such request.
    ParticleAttribute* RequestOptionalFloat(const StringToken& name, float value);
    ParticleAttribute* RequestOptionalVector(const StringToken& name, const float* value);
    ParticleAttribute* RequestOptionalByte(const StringToken& name, uint8_t value);
    ParticleAttribute* RequestOptionalColor(const StringToken& name, const float* value);

    // Lays the records out for count records: a changed record size starts from zeroed
    // records, an unchanged one keeps the records it had. False when nothing is to be stored
    // or the memory cannot be had.
    bool Layout(uint32_t count);
    // Copies record from onto record to.
    void CopyParticle(uint32_t to, uint32_t from);
    void SwapRecords(uint32_t a, uint32_t b);
    // Zeroes count records from first.
    void ZeroRecords(uint32_t first, uint32_t count);

    uint32_t GetRecordSize() const { return m_recordSize; }
    uint32_t GetCapacity() const { return m_capacity; }
    uint8_t* GetRecords() const { return m_records; }
    size_t GetAttributeCount() const { return m_attributes.size(); }
    ParticleAttribute* GetAttribute(size_t index) const { return m_attributes[index].get(); }
    ParticleAttribute* FindAttribute(const StringToken& name) const;

    int32_t GetPoolIndex() const { return m_poolIndex; }
    void SetPoolIndex(int32_t index) { m_poolIndex = index; }

private:
    ParticleAttribute* Request(const StringToken& name, ParticleAttribute::Kind kind, bool optional,
                               const float* defaults);

    std::vector<std::unique_ptr<ParticleAttribute>> m_attributes; // creation order
    int32_t m_poolIndex = -1;
    uint8_t* m_records = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_recordSize = 0;
};
