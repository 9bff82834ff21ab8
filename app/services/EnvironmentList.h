#pragma once

#include "app/IKRUpdatable.h"

#include <cstdint>
#include <memory>
#include <vector>

// The setting's environment effects, updated in list order by the "envmgr" step. Only kind 1
// (a single float setting) exists; other kinds are not made.
class EnvironmentList final : public IKRUpdatable {
public:
    static constexpr int32_t kFloatKind = 1;

    class Entry {
    public:
        Entry(int32_t kind, float value) : m_kind(kind), m_value(value) {}
        virtual ~Entry() = default;
        // Kind 1 has nothing to do per frame.
        virtual void Update() {}
        int32_t GetKind() const { return m_kind; }
        float GetValue() const { return m_value; }

    private:
        int32_t m_kind;
        float m_value;
    };

    EnvironmentList() = default;
    EnvironmentList(const EnvironmentList&) = delete;
    EnvironmentList& operator=(const EnvironmentList&) = delete;
    ~EnvironmentList() override { Clear(); }

    void Update() override;
    // False, adding nothing, for any kind but 1.
    bool Add(int32_t kind, float value);
    void Clear() { m_entries.clear(); }
    // The first entry of the kind, or null.
    Entry* Find(int32_t kind) const;
    int32_t Count() const { return static_cast<int32_t>(m_entries.size()); }

private:
    std::vector<std::unique_ptr<Entry>> m_entries;
};
