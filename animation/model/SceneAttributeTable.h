#pragma once

#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "platform/asset/AssetFile.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// A small map from name token to value: pairs sorted by token. A name set again keeps its
// place and takes the new value.
template <typename T>
class TokenValueMap {
public:
    void Set(const StringToken& name, const T& value) {
        auto it = LowerBound(name);
        if (it != m_entries.end() && it->first == name) {
            it->second = value;
            return;
        }
        m_entries.emplace_back(name, value);
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    const T* Find(const StringToken& name) const {
        auto it = std::lower_bound(
            m_entries.begin(), m_entries.end(), name,
            [](const auto& entry, const StringToken& key) { return entry.first < key; });
        return it != m_entries.end() && it->first == name ? &it->second : nullptr;
    }
    size_t Count() const { return m_entries.size(); }

private:
    typename std::vector<std::pair<StringToken, T>>::iterator LowerBound(const StringToken& name) {
        return std::lower_bound(
            m_entries.begin(), m_entries.end(), name,
            [](const auto& entry, const StringToken& key) { return entry.first < key; });
    }

    std::vector<std::pair<StringToken, T>> m_entries;
};

// One node that carries an attribute: the node's attribute holder and the value word (the
// integer of the integer attributes, 0 for query ids and climbing radii, 1 for slides).
struct SceneAttributeRecord {
    const amv::asset::Record* holder = nullptr;
    int32_t value = 0;
};

// The physics attributes artists put on scene nodes, by node name. Each collector keeps
// every record in walk order; a later node of the same name replaces the earlier one in the
// look-ups, while both records stay.
class SceneAttributeTable {
public:
    // Null: an empty table. The scene must outlive the table.
    explicit SceneAttributeTable(const amv::asset::Object* scene);

    bool HasTriggers() const { return !m_collectors[kTrigger].records.empty(); }
    bool HasQueryIds() const { return !m_collectors[kQuery].records.empty(); }
    bool HasSurfaceTypes() const { return !m_collectors[kSurfaceType].records.empty(); }
    bool HasClimbingRadii() const { return !m_collectors[kClimbingRadius].records.empty(); }
    bool HasSlides() const { return !m_collectors[kSlide].records.empty(); }

    const SceneAttributeRecord* FindTrigger(const StringToken& name) const {
        return Find(kTrigger, name);
    }
    const SceneAttributeRecord* FindSurfaceType(const StringToken& name) const {
        return Find(kSurfaceType, name);
    }
    const SceneAttributeRecord* FindSurfaceSound(const StringToken& name) const {
        return Find(kSurfaceSound, name);
    }
    const SceneAttributeRecord* FindSlide(const StringToken& name) const {
        return Find(kSlide, name);
    }
    bool FindQueryId(const StringToken& name, int32_t& out) const;
    bool FindClimbingRadius(const StringToken& name, float& out) const;

    // How many records a collector holds (both of two equal names count).
    size_t TriggerRecordCount() const { return m_collectors[kTrigger].records.size(); }
    size_t QueryRecordCount() const { return m_collectors[kQuery].records.size(); }

private:
    enum Collector { kTrigger, kQuery, kSurfaceType, kSurfaceSound, kClimbingRadius, kSlide };
    struct Collected {
        std::vector<SceneAttributeRecord> records;
        TokenValueMap<int32_t> positions;
    };

    void Visit(const amv::asset::Record& node);
    void Add(Collector collector, const StringToken& name, const amv::asset::Record& node,
             int32_t value);
    const SceneAttributeRecord* Find(Collector collector, const StringToken& name) const;

    Collected m_collectors[6];
    TokenValueMap<int32_t> m_queryIds;
    TokenValueMap<float> m_climbingRadii;
};

// The world transforms of a scene's named locators: nodes with a name, no object and at least
// one key frame.
class NamedNodeTransforms {
public:
    // Null: no locators. Nothing of the scene is kept.
    explicit NamedNodeTransforms(const amv::asset::Object* scene);
    virtual ~NamedNodeTransforms() = default;

    // -1 when the name is not recorded.
    virtual int32_t IndexOf(const StringToken& name) const;
    // False, `out` untouched, for a position out of range.
    virtual bool GetTransform(int32_t index, Matrix44& out) const;
    virtual bool GetTransformByName(const StringToken& name, Matrix44& out) const;

    size_t Count() const { return m_transforms.size(); }

private:
    TokenValueMap<int32_t> m_positions;
    std::vector<Matrix44> m_transforms;
};
