#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "world/build/BuildOptionList.h"
#include "world/setting/BuildRecordSet.h"

#include <cstdint>
#include <memory>
#include <vector>

class IKRPropertyContainer;

// One item a build slot offers, with the slots the built item carries.
class BuildOption {
public:
    explicit BuildOption(const UnicodeStringToken& name) : m_name(name) {}

    const UnicodeStringToken& GetName() const { return m_name; }
    BuildOptionList& GetChildren() { return m_children; }
    const BuildOptionList& GetChildren() const { return m_children; }
    // Asks the child slots.
    bool Matches(uint32_t id) { return m_children.AnyMatches(id); }

    KRIntrusivePointer<IKRPropertyContainer> ToMap() const;

private:
    UnicodeStringToken m_name;
    BuildOptionList m_children;
};

// A selection request: which slot, which entities, which item.
struct BuildOptionRequest {
    StringToken parentName;
    uint32_t entityId = 0;
    uint32_t ownerId = 0;
    bool keepOptions = false;
    bool preview = false;
    UnicodeStringToken optionName;
};

// One build slot: the entity that carries it, the options offered and the one chosen. A
// node owns its options, and they own their child slots.
class BuildOptionNode final : public IBuildRecord {
public:
    static constexpr int32_t kNone = -1;

    explicit BuildOptionNode(const BuildOptionRequest& request);
    ~BuildOptionNode() override;
    BuildOptionNode(const BuildOptionNode&) = delete;
    BuildOptionNode& operator=(const BuildOptionNode&) = delete;

    // A node as a save keeps it; null for a node below the deepest level kept (reported).
    static KRIntrusivePointer<BuildOptionNode> FromMap(const IKRPropertyContainer& map,
                                                       int32_t depth = 1);
    // The chosen option first, then every other option that has child slots.
    KRIntrusivePointer<IKRPropertyContainer> ToMap() const;

    // Chooses the option of that name, offering it first when it is new.
    void Select(const UnicodeStringToken& name);
    void CopyFrom(const BuildOptionNode& other);
    // Merges the request into the chosen option's child slots; null without a choice.
    BuildOptionNode* AddOrUpdateNested(const BuildOptionNode& request);
    BuildOptionNode* FindNestedByName(const BuildOptionNode& other) const;
    BuildOptionNode* FindNestedById(uint32_t id) const;
    // The empty option when nothing is chosen.
    const BuildOption& SelectedOption() const;
    void ResetSelection();
    // True, after resetting its choice, for the node of that entity id (never for 0);
    // otherwise the chosen option's child slots are asked.
    bool Matches(uint32_t id);

    const StringToken& GetParentName() const { return m_parentName; }
    uint32_t GetEntityId() const { return m_entityId; }
    void SetEntityId(uint32_t id) { m_entityId = id; }
    uint32_t GetOwnerId() const { return m_ownerId; }
    int32_t GetSelected() const { return m_selected; }
    size_t GetOptionCount() const { return m_options.size(); }
    const BuildOption& GetOption(size_t index) const { return *m_options[index]; }
    bool KeepsOptions() const { return m_keepOptions; }
    bool IsPreview() const { return m_preview; }
    void SetPreview(bool preview) { m_preview = preview; }

    // The instance store's side.
    const StringToken& GetName() const override { return m_parentName; }
    bool IsPreviewRoot() const override { return m_preview; }
    IBuildRecord* FindChoiceChild(const StringToken& slotName) override;

private:
    BuildOption* Chosen() const;

    StringToken m_parentName;
    uint32_t m_entityId = 0;
    int32_t m_selected = kNone;
    std::vector<std::unique_ptr<BuildOption>> m_options;
    uint32_t m_ownerId = 0;
    bool m_keepOptions = false;
    bool m_preview = false;
};
