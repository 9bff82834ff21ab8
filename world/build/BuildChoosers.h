#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyVector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FrameClock;
class IBuildDescriptions;
class IBuildRecordStore;
class IBuildWorld;

// One buildable description with what the sort and the choosers read of it.
struct BuildCandidate {
    KRIntrusivePointer<IKRPropertyContainer> description;
    KRIntrusivePointer<KRPropertyVector> tags;
    int32_t priority = 1;
    std::u16string name;
    UnicodeStringToken nameToken;
    UnicodeStringToken lowerToken;
};

// Every description that can be built at all ("BuildingTags"), gathered once per setting,
// and the candidates of one building point in build order: "BuildPriority" ascending, then
// the name in UTF-16 order.
class BuildableDescriptionList {
public:
    explicit BuildableDescriptionList(IBuildDescriptions* registry) : m_registry(registry) {}
    BuildableDescriptionList(const BuildableDescriptionList&) = delete;
    BuildableDescriptionList& operator=(const BuildableDescriptionList&) = delete;

    // Prohibited tags beat allowed ones; a point without "AllowedTags" has no candidates. The
    // pointers stay valid until Invalidate.
    void Get(const IKRPropertyContainer* buildingPoint, std::vector<const BuildCandidate*>& out);
    void Invalidate();
    size_t CachedCount() const { return m_cache.size(); }

private:
    void Fill();

    IBuildDescriptions* m_registry;
    std::vector<BuildCandidate> m_cache;
    bool m_dirty = true;
};

// Stores in the slot's "Variation" the position of the name among its candidates, plus the
// offset (the number of candidates when the name is not one of them).
void WriteVariationIndex(BuildableDescriptionList& list, IKRPropertyContainer& slot,
                         const UnicodeStringToken& name, uint32_t offset);

// Picks the description a slot builds; the empty token means nothing. Choosing may write
// the slot's "Variation" and "BuildItemResource".
class IBuildItemChooser {
public:
    virtual ~IBuildItemChooser() = default;
    virtual UnicodeStringToken Choose(IKRPropertyContainer& slot) = 0;
};

class ISlotTest {
public:
    virtual ~ISlotTest() = default;
    virtual bool Test(IKRPropertyContainer& slot) = 0;
};

// The first entry of a set of the slot's building point, else (with fallback) its first
// candidate.
class DescriptionSetChooser final : public IBuildItemChooser {
public:
    DescriptionSetChooser(IBuildDescriptions* registry, const StringToken& setKey, uint32_t offset,
                          BuildableDescriptionList* list, bool fallback)
        : m_registry(registry), m_setKey(setKey), m_offset(offset), m_list(list),
          m_fallback(fallback) {}
    UnicodeStringToken Choose(IKRPropertyContainer& slot) override;

private:
    IBuildDescriptions* m_registry;
    StringToken m_setKey;
    uint32_t m_offset;
    BuildableDescriptionList* m_list;
    bool m_fallback;
};

// What the slot's build record remembers; a record that chose nothing keeps the slot empty.
class RememberingChooser final : public IBuildItemChooser {
public:
    RememberingChooser(BuildableDescriptionList* list, std::unique_ptr<IBuildItemChooser> inner,
                       IBuildRecordStore* store)
        : m_list(list), m_inner(std::move(inner)), m_store(store) {}
    UnicodeStringToken Choose(IKRPropertyContainer& slot) override;

private:
    BuildableDescriptionList* m_list;
    std::unique_ptr<IBuildItemChooser> m_inner;
    IBuildRecordStore* m_store;
};

// The inner choice, kept in "BuildItemResource", shown through its "PreviewDescription".
class DescriptionResourceChooser final : public IBuildItemChooser {
public:
    DescriptionResourceChooser(IBuildDescriptions* registry,
                               std::unique_ptr<IBuildItemChooser> inner)
        : m_registry(registry), m_inner(std::move(inner)) {}
    UnicodeStringToken Choose(IKRPropertyContainer& slot) override;

private:
    IBuildDescriptions* m_registry;
    std::unique_ptr<IBuildItemChooser> m_inner;
};

// The next candidate in the slot's cycle, which may pass through an empty position.
class VariationCycler : public IBuildItemChooser {
public:
    VariationCycler(BuildableDescriptionList* list, uint32_t offset, bool honourNothing)
        : m_list(list), m_offset(offset), m_honourNothing(honourNothing) {}
    UnicodeStringToken Choose(IKRPropertyContainer& slot) override;

protected:
    virtual bool Accepts(const BuildCandidate& /*candidate*/) const { return true; }

private:
    BuildableDescriptionList* m_list;
    uint32_t m_offset;
    bool m_honourNothing;
    std::vector<const BuildCandidate*> m_candidates;
};

// The next candidate that carries a tag.
class TaggedVariationCycler final : public VariationCycler {
public:
    TaggedVariationCycler(BuildableDescriptionList* list, uint32_t offset, bool honourNothing,
                          const StringToken& tag)
        : VariationCycler(list, offset, honourNothing), m_tag(tag) {}

protected:
    bool Accepts(const BuildCandidate& candidate) const override;

private:
    StringToken m_tag;
};

class NothingChooser final : public IBuildItemChooser {
public:
    UnicodeStringToken Choose(IKRPropertyContainer& slot) override;
};

class FixedItemChooser final : public IBuildItemChooser {
public:
    explicit FixedItemChooser(const UnicodeStringToken& name) : m_name(name) {}
    UnicodeStringToken Choose(IKRPropertyContainer& /*slot*/) override { return m_name; }

private:
    UnicodeStringToken m_name;
};

// The entry after the slot's current item in a list; nothing after the last.
class SequenceChooser final : public IBuildItemChooser {
public:
    SequenceChooser(IBuildWorld* world, std::vector<UnicodeStringToken> names)
        : m_world(world), m_names(std::move(names)) {}
    UnicodeStringToken Choose(IKRPropertyContainer& slot) override;

private:
    IBuildWorld* m_world;
    std::vector<UnicodeStringToken> m_names;
};

class EmptySlotTest final : public ISlotTest {
public:
    explicit EmptySlotTest(IBuildWorld* world) : m_world(world) {}
    bool Test(IKRPropertyContainer& slot) override;

private:
    IBuildWorld* m_world;
};

class PreviewItemTest final : public ISlotTest {
public:
    explicit PreviewItemTest(IBuildWorld* world) : m_world(world) {}
    bool Test(IKRPropertyContainer& slot) override;

private:
    IBuildWorld* m_world;
};

class AlwaysTrueTest final : public ISlotTest {
public:
    bool Test(IKRPropertyContainer& /*slot*/) override { return true; }
};

// The slot's "LastBuildTime" plus its "MinBuildDelay" (500 ms) lies before the clock's
// total, in unsigned 32-bit arithmetic.
class MinBuildDelayTest final : public ISlotTest {
public:
    explicit MinBuildDelayTest(const FrameClock* clock) : m_clock(clock) {}
    bool Test(IKRPropertyContainer& slot) override;

private:
    const FrameClock* m_clock;
};

// Whether the item under the slot's key carries a tag, compared with the expected result.
class BuildingTagTest final : public ISlotTest {
public:
    BuildingTagTest(IBuildWorld* world, const StringToken& key, const StringToken& tag,
                    bool expected)
        : m_world(world), m_key(key), m_tag(tag), m_expected(expected) {}
    bool Test(IKRPropertyContainer& slot) override;

private:
    IBuildWorld* m_world;
    StringToken m_key;
    StringToken m_tag;
    bool m_expected;
};

// Whether a candidate is a build slot (that passes the filter) able to build an item carrying
// the tag at its current position.
class BuildingPointPredicate {
public:
    explicit BuildingPointPredicate(BuildableDescriptionList* list) : m_list(list) {}
    bool Evaluate(IKRPropertyContainer& candidate, const StringToken& tag, ISlotTest* filter);

private:
    BuildableDescriptionList* m_list;
};
