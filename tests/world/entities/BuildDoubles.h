/*
 * Gives build tests a small world held in memory, and a log that shows the order of what happened
 * in it. A test describes items and slots as plain shapes; AddItem makes a description from a
 * shape, and CreateEntity later makes live entities from the same shape. Live entities, attachment
 * lists and the graveyard refer to one another by GUID. PutInGraveyard only queues an entity, so
 * it stays live until the test calls Flush. The operators, the world and the bus listener hold the
 * log by reference, so it has to outlive them.
 */
#pragma once

#include "core/refs/WeakRef.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleDescription.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/build/BuildKeys.h"
#include "world/build/BuildOptionList.h"
#include "world/build/BuildOptionNode.h"
#include "world/build/BuildWorld.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// One line per event, shared by the doubles of a test so that their order shows.
using BuildLog = std::vector<std::string>;

// Narrows each UTF-16 unit to one char, so just ASCII names come through unchanged. A token whose
// CStr is null gives an empty string.
inline std::string BuildText(const UnicodeStringToken& name) {
    std::string out;
    for (const char16_t* c = name.CStr(); c != nullptr && *c != 0; ++c) {
        out.push_back(static_cast<char>(*c));
    }
    return out;
}

// Widens char by char, the reverse of BuildText for ASCII; UTF-8 sequences are not decoded.
inline UnicodeStringToken BuildName(const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    return UnicodeStringToken(wide.c_str());
}

// Returns a bare new pointer, which the callers here pass straight to SetObject. An empty input
// gives an empty list, not null, so callers that want the key left out test for that first.
inline KRPropertyVector* TagList(const std::vector<std::string>& tags) {
    auto* list = new KRPropertyVector();
    for (const std::string& tag : tags) {
        list->AppendValue(KRPropertyType::StringToken, MakeTokenValue(StringToken(tag.c_str())));
    }
    return list;
}

// Differs from TagList in the value type: names are stored as held UnicodeStringToken objects,
// tags as plain token values.
inline KRPropertyVector* NameList(const std::vector<std::string>& names) {
    auto* list = new KRPropertyVector();
    for (const std::string& name : names) {
        list->AppendValue(KRPropertyType::UnicodeStringToken, MakeHeldObjectValue(BuildName(name)));
    }
    return list;
}

// A frame clock the test sets.
class SettableFrameClock final : public FrameClock {
public:
    SettableFrameClock() : FrameClock(nullptr, 0) {}
    void Set(uint32_t milliseconds) { SetRunningMilliseconds(milliseconds); }
};

// Writes its label to the log each time it runs.
class LabelLoggingOperator final : public IPropertyMapOperator {
public:
    LabelLoggingOperator(BuildLog& log, std::string label)
        : m_log(log), m_label(std::move(label)) {}
    // Ignores the container and reports success, so the log line is the sole trace of a run.
    bool Apply(IKRPropertyContainer& /*container*/) override {
        m_log.push_back(m_label);
        return true;
    }

private:
    BuildLog& m_log;
    std::string m_label;
};

// A build slot's shape: its building point and its own properties.
struct SlotShape {
    std::string name;
    // An empty vector here, or in the three below, leaves its key off the building point
    // altogether, instead of storing an empty list.
    std::vector<std::string> allowed;
    std::vector<std::string> prohibited;
    std::vector<std::string> defaults;
    std::vector<std::string> previews;
    // Runs on the slot's finished map just before the entity is made, so it can add properties or
    // replace those set from the fields above. It is handed the slot's own map, not the building
    // point inside it.
    std::function<void(IKRPropertyContainer&)> extra;
};

// A description the fake world can build, with the child slots and build attachments its
// items carry.
struct ItemShape {
    std::string name;
    std::vector<std::string> tags;
    // Written to the description only when hasPriority is true, which lets a test tell an absent
    // priority from an explicit 1.
    int32_t priority = 1;
    bool hasPriority = false;
    // Goes into the description alone; entities made from the shape do not carry it.
    std::string preview;
    bool drawn = false;
    std::vector<SlotShape> childSlots;
    // Names of other items, looked up when this one is created. A name that was not added by then
    // logs "nothing made of" and is skipped. A chain of names must not lead back to this item, as
    // creation would then recurse without end.
    std::vector<std::string> buildAttachments;
    // Event key -> label, run as "BuildItemEffects" (or "BuildPreviewEffects").
    std::vector<std::pair<std::string, std::string>> effects;
    std::vector<std::pair<std::string, std::string>> previewEffects;
};

inline SlotShape Slot(std::string name, std::vector<std::string> allowed = {},
                      std::vector<std::string> prohibited = {},
                      std::vector<std::string> defaults = {},
                      std::vector<std::string> previews = {},
                      std::function<void(IKRPropertyContainer&)> extra = {}) {
    SlotShape shape;
    shape.name = std::move(name);
    shape.allowed = std::move(allowed);
    shape.prohibited = std::move(prohibited);
    shape.defaults = std::move(defaults);
    shape.previews = std::move(previews);
    shape.extra = std::move(extra);
    return shape;
}

inline ItemShape Item(std::string name, std::vector<std::string> tags = {}) {
    ItemShape shape;
    shape.name = std::move(name);
    shape.tags = std::move(tags);
    return shape;
}

// The records of one instance, kept as the instance store keeps them.
class FakeBuildRecords final : public IBuildRecordStore {
public:
    // The list decides which record is stored and may return none. What it returns, not the
    // argument, is tested for being a preview root and kept for SettlePreviewRecords.
    void StoreBuildRecord(IBuildRecord& record) override {
        IBuildRecord* stored = list.StoreRecord(record);
        if (stored != nullptr && stored->IsPreviewRoot()) {
            roots.emplace_back(stored);
        }
    }
    // Counts calls, even those with no roots waiting. The roots are cleared afterwards, so each
    // stored entry is settled once.
    void SettlePreviewRecords() override {
        ++settled;
        for (auto& root : roots) {
            list.Settle(*root);
        }
        roots.clear();
    }
    // A parent that is found settles the answer, even when it has no such child and the result is
    // null. The search by name alone is for a parent of 0 or one with no record.
    IBuildRecord* FindBuildRecord(uint32_t parent, const StringToken& name) override {
        if (parent != 0) {
            if (IBuildRecord* found = list.FindRecordById(parent)) {
                return found->FindChoiceChild(name);
            }
        }
        return list.FindRecordByName(name);
    }
    // Notes the GUID before passing it to the list, so a test can check which entities were
    // forgotten and in what order.
    void ForgetEntity(uint32_t guid) override {
        forgotten.push_back(guid);
        list.OfferBuildingPoint(guid);
    }

    BuildOptionList list;
    std::vector<KRIntrusivePointer<IBuildRecord>> roots;
    std::vector<uint32_t> forgotten;
    int32_t settled = 0;
};

// A small setting: entities by GUID in creation order, attachments as lists, a graveyard
// flushed on request, and the descriptions of the items it can build.
class FakeBuildWorld final : public IBuildWorld, public IEntityResolver, public IBuildDescriptions {
public:
    explicit FakeBuildWorld(BuildLog& log) : m_log(log) {}

    // Keeps two things under the lower-cased name: the shape, for CreateEntity, and a description
    // map, for Find and ListDescriptions. Adding "Hut" and then "hut" therefore replaces both,
    // while the shape's own spelling is what appears in names and in the log.
    void AddItem(const ItemShape& shape) {
        m_items[Lower(shape.name)] = shape;
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnicodeString(*map, BuildKeyDescriptionName(),
                                        BuildName(shape.name).GetString());
        if (!shape.tags.empty()) {
            KRPropertyMap::SetObject(*map, BuildKeyBuildingTags(), TagList(shape.tags));
        }
        if (shape.hasPriority) {
            KRPropertyMap::SetInt(*map, BuildKeyBuildPriority(), shape.priority);
        }
        if (!shape.preview.empty()) {
            map->Set(BuildKeyPreviewDescription(), MakeHeldObjectValue(BuildName(shape.preview)));
        }
        m_descriptions[Lower(shape.name)] = map;
    }

    // Makes a slot attached to nothing; the slots inside an ItemShape are made and linked by
    // CreateEntity instead.
    Entity* AddSlot(const SlotShape& shape) { return MakeSlot(shape); }

    // IBuildDescriptions
    void ListDescriptions(IKRPropertyContainer& map) override {
        // The list comes out sorted by lower-cased name, because m_descriptions is an ordered map,
        // and not in the order of the AddItem calls.
        auto* list = new KRPropertyVector();
        for (auto& [name, description] : m_descriptions) {
            list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(description.Get()));
        }
        KRPropertyMap::SetObject(map, StringToken("Descriptions"), list);
        ++listed;
    }
    // Hands out the stored map itself, so a change made through the result is seen by later
    // lookups.
    KRIntrusivePointer<IKRPropertyContainer> Find(const UnicodeStringToken& name) override {
        auto it = m_descriptions.find(Lower(BuildText(name)));
        if (it == m_descriptions.end()) {
            return {};
        }
        return KRIntrusivePointer<IKRPropertyContainer>(it->second.Get());
    }
    // Adds a description without a shape. Find returns it, but CreateEntity still logs "nothing
    // made of" for it unless AddItem was called for the same name. Called after AddItem, it
    // replaces the description and leaves the shape.
    void AddRawDescription(const std::string& name, KRPropertyMap* map) {
        m_descriptions[Lower(name)] = KRIntrusivePointer<KRPropertyMap>(map);
    }

    // IEntityResolver
    IEntityIdentity* FindEntity(const EntityHandle& handle) override {
        // The handle's ID is cut to 32 bits to match the GUID keys. A flushed entity is no longer
        // in m_live and gives null.
        auto it = m_live.find(static_cast<uint32_t>(handle.GetId()));
        return it != m_live.end() ? it->second.Get() : nullptr;
    }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

    // IBuildWorld
    Entity* Resolve(const EntityHandle& handle) override {
        auto it = m_live.find(static_cast<uint32_t>(handle.GetId()));
        return it != m_live.end() ? it->second.Get() : nullptr;
    }
    Entity* FindByGuid(uint32_t guid) override {
        auto it = m_live.find(guid);
        return it != m_live.end() ? it->second.Get() : nullptr;
    }
    // A null entity gives a default handle. Otherwise the handle holds the GUID with this world as
    // its resolver.
    EntityHandle HandleOf(Entity* entity) override {
        EntityHandle handle;
        if (entity != nullptr) {
            handle.Assign(entity->GetGUID(), this);
        }
        return handle;
    }
    // Replaces what out held, unlike GetAttached, which appends. Walking m_order gives creation
    // order; flushed GUIDs are still listed there, hence the null check.
    void CollectWithKey(const StringToken& key, std::vector<Entity*>& out) override {
        out.clear();
        for (uint32_t guid : m_order) {
            Entity* entity = FindByGuid(guid);
            if (entity != nullptr && rule_description::Has(*entity, key)) {
                out.push_back(entity);
            }
        }
    }
    // Reads just the description name and the preview flag from the instance; the rest comes from
    // the shape. The item is made and logged first, then its child slots, then its build
    // attachments by calling itself, so an attachment's "create" line follows that of its host.
    EntityHandle CreateEntity(IKRPropertyContainer& instance) override {
        const std::string name = BuildText(BuildReadName(instance, BuildKeyDescriptionName()));
        auto it = m_items.find(Lower(name));
        if (it == m_items.end()) {
            m_log.push_back("nothing made of " + name);
            return EntityHandle();
        }
        const ItemShape& shape = it->second;
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        // The item takes its number before its children do. In a fresh world an item with two
        // child slots gets 100, its slots 101 and 102, and its first build attachment 103.
        KRPropertyMap::SetUnsignedIntValue(*map, BuildKeyGuid(), m_next++);
        KRPropertyMap::SetUnicodeString(*map, BuildKeyDescriptionName(),
                                        BuildName(shape.name).GetString());
        KRPropertyMap::SetBool(
            *map, BuildKeyPreviewBuildItem(),
            rule_description::ReadBool(instance, BuildKeyPreviewBuildItem(), false));
        if (!shape.tags.empty()) {
            KRPropertyMap::SetObject(*map, BuildKeyBuildingTags(), TagList(shape.tags));
        }
        SetEffects(*map, BuildKeyBuildItemEffects(), shape.effects);
        SetEffects(*map, BuildKeyBuildPreviewEffects(), shape.previewEffects);
        Entity* item = Add(map.Get());
        // Slots get no entry here, so Label falls back to their entity name.
        names[item->GetGUID()] = shape.name;
        if (shape.drawn) {
            m_drawn.push_back(item->GetGUID());
        }
        m_log.push_back("create " + shape.name);
        for (const SlotShape& child : shape.childSlots) {
            Entity* slot = MakeSlot(child);
            // Uses LinkAttached and not Attach, so parts that come with the item leave no "attach"
            // line in the log.
            LinkAttached(slot, item);
        }
        for (const std::string& extra : shape.buildAttachments) {
            // This description carries a name and nothing else, so the attached item is made with
            // its preview flag false, whatever the host's flag is.
            KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
            KRPropertyMap::SetUnicodeString(*description, BuildKeyDescriptionName(),
                                            BuildName(extra).GetString());
            EntityHandle made = CreateEntity(*description);
            if (Entity* attached = Resolve(made)) {
                KRPropertyMap::SetBool(*attached, BuildKeyBuildAttachment(), true);
                LinkAttached(attached, item);
            }
        }
        return HandleOf(item);
    }
    // Queues the GUID and logs; the entity still resolves until Flush. Queuing it twice logs two
    // lines, but the second entry finds nothing left to delete.
    void PutInGraveyard(Entity* entity) override {
        if (entity != nullptr) {
            m_log.push_back("graveyard " + Label(entity));
            m_graveyard.push_back(entity->GetGUID());
        }
    }
    // With several live entities of one name, the one created first wins.
    EntityHandle FindByName(const StringToken& name) override {
        for (uint32_t guid : m_order) {
            Entity* entity = FindByGuid(guid);
            if (entity != nullptr && entity->GetName() == name) {
                return HandleOf(entity);
            }
        }
        return EntityHandle();
    }
    // Adds the child to the parent's list without taking it from an earlier parent, so moving a
    // child needs a Detach first. Both pointers must be non-null: Label accepts null, LinkAttached
    // does not.
    void Attach(Entity* child, Entity* parent) override {
        m_log.push_back("attach " + Label(child) + " to " + Label(parent));
        LinkAttached(child, parent);
    }
    // Removes each listing of the child under this parent. The parent GUID that LinkAttached wrote
    // on the child is left as it was.
    void Detach(Entity* parent, Entity* child) override {
        m_log.push_back("detach " + Label(child) + " from " + Label(parent));
        auto& list = m_attached[parent->GetGUID()];
        list.erase(std::remove(list.begin(), list.end(), child->GetGUID()), list.end());
    }
    // Appends to out and does not check that the children are live, so a handle may resolve to
    // null when a child was flushed on its own.
    void GetAttached(Entity* entity, std::vector<EntityHandle>& out) override {
        if (entity == nullptr) {
            return;
        }
        for (uint32_t guid : m_attached[entity->GetGUID()]) {
            EntityHandle handle;
            handle.Assign(guid, this);
            out.push_back(handle);
        }
    }
    // Looks in entityAttachments, which a test fills by hand, and not in the lists that Attach
    // builds.
    Entity* FindAttachedByName(Entity* entity, const StringToken& name) override {
        auto it = entityAttachments.find({entity->GetGUID(), name.CStr()});
        return it != entityAttachments.end() ? FindByGuid(it->second) : nullptr;
    }
    // Makes nothing; the log line stands for the controller. An owner that does not resolve is
    // logged as "bounce ?".
    void CreateController(const EntityHandle& owner,
                          IKRPropertyContainer& /*description*/) override {
        m_log.push_back("bounce " + Label(Resolve(owner)));
    }
    bool IsDrawn(Entity* entity) override {
        return entity != nullptr &&
               std::find(m_drawn.begin(), m_drawn.end(), entity->GetGUID()) != m_drawn.end();
    }
    void Diagnostic(const char* text) override {
        m_log.push_back(std::string("diagnostic ") + text);
    }

    // Deletes what the graveyard holds, with everything attached to it.
    void Flush() {
        // Takes the queue over, then walks down the attachments with doomed as a stack. If item
        // 100 holds slot 101 and that holds item 102, queuing 100 removes 100, 101 and 102.
        std::vector<uint32_t> doomed;
        doomed.swap(m_graveyard);
        while (!doomed.empty()) {
            const uint32_t guid = doomed.back();
            doomed.pop_back();
            // The children have to be read before the list is erased below. They are pushed to
            // doomed, not to m_attached, so the loop's list does not change under it.
            for (uint32_t child : m_attached[guid]) {
                doomed.push_back(child);
            }
            m_attached.erase(guid);
            m_live.erase(guid);
        }
    }

    // The item in a slot, or null.
    Entity* ItemIn(Entity* slot) {
        // Also null when the slot still holds a handle to an item that has been flushed.
        return Resolve(BuildReadHandle(*slot, BuildKeySpawnedEntity()));
    }
    std::string ItemNameIn(Entity* slot) {
        Entity* item = ItemIn(slot);
        return item != nullptr ? names[item->GetGUID()] : "";
    }
    // The attached entity of that name, or null.
    Entity* ChildSlot(Entity* item, const char* name) {
        for (uint32_t guid : m_attached[item->GetGUID()]) {
            Entity* child = FindByGuid(guid);
            if (child != nullptr && child->GetName() == StringToken(name)) {
                return child;
            }
        }
        return nullptr;
    }
    // Tries the item name from CreateEntity first, then the entity's own name. Null gives "?", and
    // an entity without a name gives an empty string.
    std::string Label(Entity* entity) {
        if (entity == nullptr) {
            return "?";
        }
        auto it = names.find(entity->GetGUID());
        if (it != names.end()) {
            return it->second;
        }
        const char* name = entity->GetName().CStr();
        return name != nullptr ? name : "";
    }
    // Entities waiting in the graveyard still count until Flush.
    size_t LiveCount() const { return m_live.size(); }

    // Item names by GUID. Flush leaves them here, which does no harm to later items because m_next
    // never hands out a number twice.
    std::map<uint32_t, std::string> names;
    // Key is the owner's GUID and the attachment's name; the value is the GUID of the attached
    // entity.
    std::map<std::pair<uint32_t, std::string>, uint32_t> entityAttachments;
    int32_t listed = 0;

private:
    // Folds ASCII letters alone and does not depend on the locale: "Hut_Small" becomes
    // "hut_small".
    static std::string Lower(std::string text) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return text;
    }
    void SetEffects(IKRPropertyContainer& map, const StringToken& key,
                    const std::vector<std::pair<std::string, std::string>>& effects) {
        // With no effects the key stays off the map, so an item without effects differs from one
        // with an empty table.
        if (effects.empty()) {
            return;
        }
        KRIntrusivePointer<KRPropertyMap> table(new KRPropertyMap());
        for (const auto& [event, label] : effects) {
            table->Set(StringToken(event.c_str()),
                       OperatorObjectValue::MakeHandle(new LabelLoggingOperator(m_log, label)));
        }
        KRPropertyMap::SetMapValue(map, key, table.Get());
    }
    Entity* MakeSlot(const SlotShape& shape) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, BuildKeyGuid(), m_next++);
        KRPropertyMap::SetStringToken(*map, BuildKeyName(), StringToken(shape.name.c_str()));
        // The building point is set even when the shape lists no tags or names; it is then an
        // empty map.
        KRIntrusivePointer<KRPropertyMap> point(new KRPropertyMap());
        if (!shape.allowed.empty()) {
            KRPropertyMap::SetObject(*point, BuildKeyAllowedTags(), TagList(shape.allowed));
        }
        if (!shape.prohibited.empty()) {
            KRPropertyMap::SetObject(*point, BuildKeyProhibitedTags(), TagList(shape.prohibited));
        }
        if (!shape.defaults.empty()) {
            KRPropertyMap::SetObject(*point, BuildKeyDefaultSet(), NameList(shape.defaults));
        }
        if (!shape.previews.empty()) {
            KRPropertyMap::SetObject(*point, BuildKeyPreviewSet(), NameList(shape.previews));
        }
        KRPropertyMap::SetMapValue(*map, BuildKeyBuildingPoint(), point.Get());
        if (shape.extra) {
            shape.extra(*map);
        }
        return Add(map.Get());
    }
    // The map must already hold its GUID, since the entity's GUID is the key in m_live. The
    // returned pointer is bare; m_live holds the reference that keeps the entity alive.
    Entity* Add(KRPropertyMap* map) {
        KRIntrusivePointer<Entity> entity(new Entity(map));
        const uint32_t guid = entity->GetGUID();
        m_live[guid] = entity;
        m_order.push_back(guid);
        return entity.Get();
    }
    // Writes both directions, the parent's list and the child's parent GUID, and logs nothing.
    void LinkAttached(Entity* child, Entity* parent) {
        m_attached[parent->GetGUID()].push_back(child->GetGUID());
        KRPropertyMap::SetUnsignedIntValue(*child, BuildKeyParentGuid(), parent->GetGUID());
    }

    BuildLog& m_log;
    std::map<std::string, ItemShape> m_items;
    std::map<std::string, KRIntrusivePointer<KRPropertyMap>> m_descriptions;
    std::map<uint32_t, KRIntrusivePointer<Entity>> m_live;
    // Creation order. Flush does not shrink it, so readers must skip GUIDs that no longer resolve.
    std::vector<uint32_t> m_order;
    std::map<uint32_t, std::vector<uint32_t>> m_attached;
    std::vector<uint32_t> m_graveyard;
    std::vector<uint32_t> m_drawn;
    // Starts above 0, which FakeBuildRecords takes to mean "no parent".
    uint32_t m_next = 100;
    // The class has several bases, so the cast picks the resolver part, whose address can differ
    // from that of the whole object.
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

// Logs the named messages it hears, with the slot or item they name.
class BuildBusLog final : public KRUListener {
public:
    BuildBusLog(KRMessageManager* bus, BuildLog& log,
                std::vector<std::pair<int32_t, std::string>> types)
        : KRUListener(bus), m_bus(bus), m_log(log), m_types(std::move(types)) {
        // Loops over m_types because the parameter has been moved from by now.
        for (const auto& [type, name] : m_types) {
            bus->Subscribe(type, this);
        }
    }
    // Uses the bus once more, so the bus must outlive this listener.
    ~BuildBusLog() override {
        for (const auto& [type, name] : m_types) {
            m_bus->Unsubscribe(type, this);
        }
    }
    // Writes one line per matching entry and does not stop at the first, so a type listed twice is
    // logged twice. An entry named "Mode" with InputMode 3 and PreviousInputMode 1 gives "Mode 3
    // 1"; a value that is absent is left out.
    void OnMessage(KRMessage* message) override {
        for (const auto& [type, name] : m_types) {
            if (type != message->GetTypeId()) {
                continue;
            }
            std::string line = name;
            if (message->IsPropertyMapMessage()) {
                const KRPropertyMap* payload =
                    static_cast<KRPropertyMapMessage*>(message)->GetPayload();
                if (payload != nullptr) {
                    // Keeps a reference so that a test can read the payload after the message is
                    // gone. The cast drops const because the pointer type holds a non-const map.
                    payloads.emplace_back(const_cast<KRPropertyMap*>(payload));
                    int32_t value = 0;
                    if (KRPropertyMap::GetInt(*payload, StringToken("InputMode"), value)) {
                        line += " " + std::to_string(value);
                    }
                    if (KRPropertyMap::GetInt(*payload, StringToken("PreviousInputMode"), value)) {
                        line += " " + std::to_string(value);
                    }
                }
            }
            m_log.push_back(line);
        }
    }
    std::vector<KRIntrusivePointer<KRPropertyMap>> payloads;

private:
    KRMessageManager* m_bus;
    BuildLog& m_log;
    std::vector<std::pair<int32_t, std::string>> m_types;
};
