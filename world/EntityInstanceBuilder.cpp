/*
 * Builds a live entity, and in turn its children, from a property map. BuildEntity checks the
 * limits, has MakeInstance lay the caller's values over the named entity description, loads the
 * model, attaches components, announces the entity to the view, makes its controllers and adds it
 * to the collection before it recurses into the child list. Depth, path, entity count and preview
 * flag are shared by the whole recursion: scope objects restore depth, path and preview flag on
 * return, while the count is reset at depth 0. A registry beside the builder counts instances by
 * description name.
 */
#include "world/EntityInstanceBuilder.h"

#include "app/flow/StoryDataReads.h"
#include "core/platform/TextConversion.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/AddEntityToViewMessage.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyVisitors.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/EntityWorldServices.h"
#include "world/IPhysicsComponent.h"
#include "world/WorldKeys.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

const StringToken kBuilderKeyGUID("GUID");
const StringToken kBuilderKeyDescription("Description");
const StringToken kBuilderKeyPreviewBuildItem("PreviewBuildItem");
const StringToken kBuilderKeyAnimalFlag("AnimalFlag");
const StringToken kBuilderKeyAnimalSize("AnimalSize");
const StringToken kBuilderKeyVariableTable("VariableTable");
const char16_t kDefaultPreviewDescription[] = u"Scripts/InExhibitBuildDefaultPreview.dsc";

// Compared with the entity's controller type: 4 is told to the physics factory, 1, 3 and 5 get a
// behaviour component, and 6, like 0, takes rigid body properties.
constexpr int32_t kControllerRagdoll = 1;
constexpr int32_t kControllerBehavior = 3;
constexpr int32_t kControllerPhysics = 4;
constexpr int32_t kControllerLightWeight = 5;
constexpr int32_t kControllerFixedConstraint = 6;
// The controller factory type of "ScaleController".
constexpr int32_t kScaleControllerFactoryType = 23;

bool ReadFlag(const IKRPropertyContainer& map, const StringToken& key, bool fallback) {
    return story_data::ReadBool(map, key, fallback);
}

// Through every layer, unlike the map's typed getters.
float ReadFloat(const IKRPropertyContainer& map, const StringToken& key, float fallback) {
    // The fallback's own address is the default, so there is a float to read when no layer holds
    // the key.
    return *map.GetValueOrDefault<float>(key, &fallback);
}

// Copies every entry of the source's own layer into the target.
class CopyEntriesVisitor final : public IKRPropertyVisitor {
public:
    explicit CopyEntriesVisitor(IKRPropertyContainer& target) : m_target(target) {}
    void Visit(const StringToken& key, int32_t /*typeCode*/, KRPropertyValueRef* holder) override {
        // The target gets a clone, not the source's own holder. Empty holders are skipped, so the
        // copy gains no entry without a value.
        if (holder != nullptr && holder->HasValue()) {
            m_target.Set(key, KRPropertyValueRef::Clone(holder));
        }
    }

private:
    IKRPropertyContainer& m_target;
};

// The description name a map asks for: "Description" when present, else "DescriptionName";
// backslashes become forward slashes.
std::u16string DescriptionNameOf(const IKRPropertyContainer& map) {
    KRUnicodeString text;
    if (!story_data::WideTextAt(map, kBuilderKeyDescription, text)) {
        story_data::WideTextAt(map, kWorldKeyDescriptionName, text);
    }
    // A map with neither text gives the empty name, for which MakeInstance finds no description.
    std::u16string name(text.CStr() != nullptr ? text.CStr() : u"");
    // One spelling for both kinds of slash lets "A\B.dsc" and "A/B.dsc" count as the same name in
    // the registry and on the build path. Letter case is left alone.
    for (char16_t& c : name) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    return name;
}

// The result is a snapshot with its own references, so a caller can walk it while the list itself
// changes. Entries that are not maps are skipped.
std::vector<KRIntrusivePointer<IKRPropertyContainer>> MapsOf(const KRPropertyVector& list) {
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> maps;
    for (int32_t i = 0; i < list.Count(); ++i) {
        if (IKRPropertyContainer* map = story_data::MapOf(list.HolderAt(i))) {
            maps.emplace_back(map);
        }
    }
    return maps;
}

// The entity's controller descriptions, from every layer that lists some, in order.
std::vector<KRIntrusivePointer<IKRPropertyContainer>> ControllerDescriptions(const Entity& entity) {
    std::vector<KRPropertyValueRef*> lists;
    entity.CollectIfPresent(kWorldKeyControllerDescription, lists);
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> descriptions;
    for (KRPropertyValueRef* holder : lists) {
        if (KRPropertyVector* list = story_data::VectorOf(holder)) {
            // The temporary from MapsOf lives as long as the loop, so its pointers can be moved
            // out instead of copied.
            for (KRIntrusivePointer<IKRPropertyContainer>& description : MapsOf(*list)) {
                descriptions.push_back(std::move(description));
            }
        }
    }
    return descriptions;
}

// Whether one of the entity's controller descriptions makes a controller of the factory type.
bool ListsControllerType(const Entity& entity, int32_t type) {
    for (const KRIntrusivePointer<IKRPropertyContainer>& description :
         ControllerDescriptions(entity)) {
        // A description without the key reads as -1, which differs from the type 23 asked for
        // below.
        if (story_data::ReadInt(*description, kWorldKeyControllerFactoryType, -1) == type) {
            return true;
        }
    }
    return false;
}

std::string Utf8Of(const std::u16string& text) {
    // Report text needs no more than this: the buffer size is the limit handed to the conversion.
    char narrow[512] = {};
    Utf16ToUtf8(text.c_str(), sizeof(narrow), narrow);
    return narrow;
}

// The map's "Name", for reports.
std::string NameOf(const IKRPropertyContainer& map) {
    const StringToken* name = story_data::TokenAt(map, StringToken("Name"));
    return name != nullptr && name->CStr() != nullptr ? name->CStr() : "";
}

// Keeps the entity being built on the build's path while its children are built.
template <typename Path>
class PathScope {
public:
    // A new frame starts with no repeat built, so each parent on the path has its own allowance of
    // one.
    PathScope(Path& path, const std::u16string& description) : m_path(path) {
        m_path.push_back({description, false});
    }
    ~PathScope() { m_path.pop_back(); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;

private:
    Path& m_path;
};

// Restores the preview flag and the depth however the build ends.
class BuildScope {
public:
    // The flag is saved as it stood on entry. A preview switched on by one entity therefore
    // reaches its children but not its siblings.
    BuildScope(bool& preview, int32_t& depth)
        : m_preview(preview), m_saved(preview), m_depth(depth) {
        ++m_depth;
    }
    ~BuildScope() {
        m_preview = m_saved;
        --m_depth;
    }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

private:
    bool& m_preview;
    bool m_saved;
    int32_t& m_depth;
};

} // namespace

int32_t AnimalSizeClass(float scale, float minimum, float maximum) {
    const float third = (maximum - minimum) * 0.333f;
    if (scale < minimum + third) {
        return 0;
    }
    if (scale < minimum + 2.0f * third) {
        return 1;
    }
    return 2;
}

// The manager is given this object's address, so the destructor must unsubscribe with the same
// type, and the manager has to outlive the registry.
EntityArchetypeRegistry::EntityArchetypeRegistry(KRMessageManager* messages)
    : KRUListener(messages), m_messages(messages) {
    if (m_messages != nullptr) {
        m_messages->Subscribe(MsgType::UnregisterEntityArchetype, this);
    }
}

EntityArchetypeRegistry::~EntityArchetypeRegistry() {
    if (m_messages != nullptr) {
        m_messages->Unsubscribe(MsgType::UnregisterEntityArchetype, this);
    }
}

void EntityArchetypeRegistry::Register(const IKRPropertyContainer& description) {
    // A new name starts at zero, so its first registration makes the count 1.
    ++m_counts[DescriptionNameOf(description)];
}

void EntityArchetypeRegistry::Forget(const IKRPropertyContainer& description) {
    auto found = m_counts.find(DescriptionNameOf(description));
    // The entry goes when its count reaches zero. After two registrations, one call leaves 1 and
    // the next erases the name; an unknown name is ignored.
    if (found != m_counts.end() && --found->second <= 0) {
        m_counts.erase(found);
    }
}

// The entity itself serves as the property map, so the name is read through its layers. Other
// message classes and handles that give no entity are ignored.
void EntityArchetypeRegistry::OnMessage(KRMessage* message) {
    auto* named = dynamic_cast<EntityHandleMessage*>(message);
    Entity* entity = named != nullptr ? named->GetEntityHandle().Get() : nullptr;
    if (entity != nullptr) {
        Forget(*entity);
    }
}

int32_t EntityArchetypeRegistry::GetCount(const char16_t* descriptionName) const {
    // Names are stored with forward slashes, and the argument is not converted: one with
    // backslashes finds nothing and gives 0.
    auto found = m_counts.find(descriptionName != nullptr ? descriptionName : u"");
    return found != m_counts.end() ? found->second : 0;
}

EntityInstanceBuilder::EntityInstanceBuilder(const EntityBuilderServices& services)
    : m_services(services), m_archetypes(services.messages) {}

EntityInstanceBuilder::~EntityInstanceBuilder() = default;

// Preparers run in the order they were added, after the model has loaded and before the GUID is
// settled, so a GUID that one writes into the instance's own layer is kept.
void EntityInstanceBuilder::AddInstancePreparer(
    std::unique_ptr<IEntityInstanceMapPreparer> preparer) {
    if (preparer != nullptr) {
        m_preparers.push_back(std::move(preparer));
    }
}

void EntityInstanceBuilder::AddPostBuildHook(std::unique_ptr<IPostBuildHook> hook) {
    m_hooks.Add(std::move(hook));
}

// BuildEntity also comes here when the instance names no model; the line then ends after the
// colon.
void EntityInstanceBuilder::ReportMissingModel(const UnicodeStringToken& modelName) {
    if (m_services.log == nullptr) {
        return;
    }
    char name[512] = "";
    if (modelName.CStr() != nullptr) {
        Utf16ToUtf8(modelName.CStr(), sizeof(name), name);
    }
    char line[600];
    std::snprintf(line, sizeof(line), "Failed to read file data for resource: %s", name);
    m_services.log->Line(line);
}

// Decides whether one more entity may be built, by the total made so far and by repeats on the
// path. It must run before the entity's own description joins the path, and it marks the parent's
// allowance as used when it lets a repeat through.
bool EntityInstanceBuilder::MayBuild(const std::u16string& description) {
    char line[1280];
    if (m_built >= kMaxBuildEntities) {
        // Descriptions that each list the next several times multiply without any cycle.
        if (!m_budgetReported) {
            m_budgetReported = true;
            std::snprintf(line, sizeof(line),
                          "Entity \"%s\" (\"%s\") made more than %u entities; the rest are left "
                          "out.",
                          m_topName.c_str(), m_topDescription.c_str(), kMaxBuildEntities);
            Line(line);
        }
        return false;
    }
    // A top entity has nothing above it, and an empty name says nothing about repeats;
    // MakeInstance turns it down later.
    if (m_path.empty() || description.empty()) {
        return true;
    }
    const bool repeats = std::any_of(m_path.begin(), m_path.end(), [&](const BuildFrame& frame) {
        return frame.description == description;
    });
    if (!repeats) {
        return true;
    }
    // One repeat under a parent is a chain the depth ends; two make a tree that doubles at
    // every level.
    BuildFrame& parent = m_path.back();
    // If A lists A twice, the first child is built and sets the flag, and the second is refused.
    // The child has a fresh frame and again builds one A, so the result is a single chain down to
    // the depth limit.
    if (!parent.repeatBuilt) {
        parent.repeatBuilt = true;
        return true;
    }
    if (!m_repeatReported) {
        m_repeatReported = true;
        std::snprintf(line, sizeof(line),
                      "Entity description \"%s\" lists \"%s\", which is already above it, a "
                      "second time; the repeat is left out.",
                      Utf8Of(parent.description).c_str(), Utf8Of(description).c_str());
        Line(line);
    }
    return false;
}

void EntityInstanceBuilder::Line(const char* text) {
    if (m_services.log != nullptr) {
        m_services.log->Line(text);
    }
}

// Makes the layered map an entity reads, or null without an asset service or a matching entity
// description. The caller's values lie above the entity description.
KRIntrusivePointer<IKRPropertyContainer>
EntityInstanceBuilder::MakeInstance(IKRPropertyContainer& description) {
    KRIntrusivePointer<IKRPropertyContainer> instance;
    if (ReadFlag(description, kWorldKeyDoNotDupeEntityInstance, false)) {
        instance = KRIntrusivePointer<IKRPropertyContainer>(&description);
    } else {
        KRIntrusivePointer<KRPropertyMap> copy(new KRPropertyMap());
        if (copy == nullptr) {
            return nullptr;
        }
        // Values that the source merely inherits are not copied, and a source that cannot be
        // visited leaves the copy empty.
        if (auto* visitable = dynamic_cast<IKRPropertyVisitable*>(&description)) {
            CopyEntriesVisitor visitor(*copy);
            visitable->VisitEntries(visitor);
        }
        instance = KRIntrusivePointer<IKRPropertyContainer>(copy.Get());
    }
    if (m_services.assets == nullptr) {
        return nullptr;
    }
    const std::u16string name = DescriptionNameOf(description);
    KRIntrusivePointer<IKRPropertyContainer> entityDescription =
        name.empty() ? nullptr
                     : m_services.assets->FindDescription(UnicodeStringToken(name.c_str()));
    if (entityDescription == nullptr) {
        return nullptr;
    }
    // Defaults go into the entity description, not the instance, so the caller's values still lie
    // above them.
    if (m_services.defaults != nullptr) {
        m_services.defaults->Apply(*entityDescription);
    }
    // Counted once the entity description is found, so a failed lookup leaves the registry alone.
    // A caller that gives up after this point has to call Forget with the same map.
    m_archetypes.Register(description);
    if (KRPropertyVector* operators =
            story_data::VectorAt(*entityDescription, kWorldKeyMoveToInstanceList)) {
        // The operators work on the instance before the layers are joined, so whatever they set
        // there lies above the entity description. Entries that hold no operator are passed over.
        for (int32_t i = 0; i < operators->Count(); ++i) {
            const KRPropertyValueRef* holder = operators->HolderAt(i);
            const auto* op = holder != nullptr
                                 ? dynamic_cast<const OperatorObjectValue*>(holder->GetValue())
                                 : nullptr;
            if (op != nullptr && op->Get() != nullptr) {
                op->Get()->Apply(*instance);
            }
        }
    }
    // The instance is the layer the entity writes: a shared instance is the caller's own map,
    // which then sees every value the build and the entity set.
    auto* own = dynamic_cast<KRPropertyMap*>(instance.Get());
    KRIntrusivePointer<LayeredPropertyMap> layered(
        own != nullptr ? new LayeredPropertyMap(kWorldNameEntity, own)
                       : new LayeredPropertyMap(kWorldNameEntity));
    if (layered == nullptr) {
        return nullptr;
    }
    // A container of another class cannot serve as the written layer, so it becomes a parent,
    // added ahead of the entity description.
    if (own == nullptr) {
        layered->AddParent(instance.Get());
    }
    layered->AddParent(entityDescription.Get());
    return KRIntrusivePointer<IKRPropertyContainer>(layered.Get());
}

// Returns the entity with one reference added, or null when a limit, a missing description or
// model, or the preview setting stops the build. Children go through this same call with the
// parent's GUID, and one that returns null does not by itself stop its siblings.
Entity* EntityInstanceBuilder::BuildEntity(IKRPropertyContainer& description,
                                           const StringToken* view, IEntityCollection& collection,
                                           const uint32_t* parentId, IEntityResolver* resolver) {
    // The caller may hold its map only through us.
    KRIntrusivePointer<IKRPropertyContainer> keepDescription(&description);
    const std::u16string descriptionName = DescriptionNameOf(description);
    // Depth 0 marks the outermost call. The budget and the report flags start afresh there, and
    // the top entity's name is kept because the budget can run out many levels further down.
    if (m_depth == 0) {
        m_built = 0;
        m_budgetReported = false;
        m_repeatReported = false;
        m_topName = NameOf(description);
        m_topDescription = Utf8Of(descriptionName);
    }
    if (!MayBuild(descriptionName)) {
        return nullptr;
    }
    if (m_depth >= kMaxBuildDepth) {
        // A description that lists itself among its children would build for ever.
        // A child without a name is told by its description.
        std::string shown = NameOf(description);
        const char* quote = "";
        if (shown.empty()) {
            shown = Utf8Of(descriptionName);
            quote = "\"";
        }
        char line[768];
        std::snprintf(line, sizeof(line),
                      "entity build deeper than 32 levels; child skipped: %s%s%s", quote,
                      shown.c_str(), quote);
        Line(line);
        return nullptr;
    }
    BuildScope scope(m_preview, m_depth);
    // Pushed after MayBuild, which would otherwise find this entity's own description on the path
    // and take it for a repeat.
    PathScope path(m_path, descriptionName);
    KRIntrusivePointer<IKRPropertyContainer> instance = MakeInstance(description);
    if (instance == nullptr) {
        return nullptr;
    }
    // The flag tested here comes from the caller or a parent. The entity's own preview entry is
    // read further down, so the entity that starts a preview is not skipped by this test.
    if (m_preview && !ReadFlag(*instance, kWorldKeyCreateInPreview, true)) {
        m_archetypes.Forget(description);
        return nullptr;
    }
    const UnicodeStringToken modelName = story_data::ReadPath(*instance, kWorldKeyModelName);
    // The asset service needs no check: MakeInstance returns null without one.
    KRIntrusivePointer<KRURefCounted> model =
        modelName.IsEmpty() ? nullptr : m_services.assets->LoadModel(modelName);
    if (model == nullptr) {
        ReportMissingModel(modelName);
        m_archetypes.Forget(description);
        return nullptr;
    }
    // The flag is only ever switched on here, so everything beneath a preview item is a preview
    // too, whatever its own map says.
    if (!m_preview) {
        m_preview = ReadFlag(*instance, kBuilderKeyPreviewBuildItem, false);
    }
    for (auto& preparer : m_preparers) {
        preparer->Prepare(*instance);
    }
    // Read as the entity reads it, in its own layer: one inherited from the description
    // would be every such entity's, and 0 names no entity.
    const uint32_t* givenGuid = KRPropertyMap::FindValue<uint32_t>(*instance, kBuilderKeyGUID);
    if (givenGuid == nullptr || *givenGuid == 0) {
        KRPropertyMap::SetUnsignedIntValue(
            *instance, kBuilderKeyGUID,
            m_services.guids != nullptr ? m_services.guids->NextGuid() : 0);
    }
    // Written for a top entity as well, so that a parent GUID carried in by its maps gives way to
    // 0.
    KRPropertyMap::SetUnsignedIntValue(*instance, kWorldKeyParentGUID,
                                       parentId != nullptr ? *parentId : 0);

    KRIntrusivePointer<Entity> entity(new Entity(instance.Get()));
    const EntityHandle handle(entity.Get(), resolver);

    if (m_services.attachments != nullptr) {
        KRIntrusivePointer<IAttachmentComponent> attachments =
            m_services.attachments->CreateComponent(*entity);
        if (attachments != nullptr) {
            entity->Set(kWorldKeyAttachmentComponent,
                        AttachmentComponentValue::MakeHandle(attachments.Get()));
        }
    }
    // Has to come before CreateComponents, which may hand the entity's scale to the physics
    // shapes; the nursery factor must be in it by then.
    if (ReadFlag(*entity, kBuilderKeyAnimalFlag, false) && m_services.animals != nullptr) {
        m_services.animals->AddInformationObjects(*entity);
        ApplyAnimalScale(*entity, handle);
    }
    if (m_services.components != nullptr) {
        KRIntrusivePointer<IModelComponent> modelComponent =
            m_services.components->CreateModelComponent(model.Get());
        if (modelComponent != nullptr) {
            entity->Set(kWorldKeyModelComponent,
                        ModelComponentValue::MakeHandle(modelComponent.Get()));
        }
    }
    CreateComponents(*entity, handle, model.Get());
    // Previews stay out of navigation. The second argument tells whether the entity has a
    // transform at all.
    if (!m_preview && m_services.navigation != nullptr) {
        const uint32_t* parentGuid =
            KRPropertyMap::FindValue<uint32_t>(*entity, kWorldKeyParentGUID);
        m_services.navigation->RegisterEntity(*entity, entity->Get(kWorldKeyTransform)->HasValue(),
                                              parentGuid != nullptr ? *parentGuid : 0);
        if (ReadFlag(*entity, kWorldKeyTree, false)) {
            m_services.navigation->RegisterTree(handle);
        }
    }
    // An entity marked as not drawn is still built in full, just not announced. A null view is
    // sent as a default token.
    if (!ReadFlag(*entity, kWorldKeyNoDraw, false) && m_services.messages != nullptr) {
        AddEntityToViewMessage message(MsgType::AddEntityToView,
                                       static_cast<KRURefCounted*>(entity.Get()),
                                       view != nullptr ? *view : StringToken());
        m_services.messages->Send(&message);
    }
    // The components are already stored, so hooks and controllers can find them through the
    // entity, which has not joined the collection yet.
    CreateControllers(*entity, handle);
    if (m_services.meshEffects != nullptr) {
        m_services.meshEffects->Register(*entity);
    }
    // The parent joins before its children are built, so a collection that keeps insertion order
    // lists it first. Counting here means that builds which failed earlier use up none of the
    // budget.
    collection.Add(entity.Get());
    ++m_built;

    if (KRPropertyVector* children = story_data::VectorAt(*entity, kWorldKeyEntities)) {
        const uint32_t id = entity->GetGUID();
        for (const KRIntrusivePointer<IKRPropertyContainer>& child : MapsOf(*children)) {
            BuildEntity(*child, view, collection, &id, resolver);
            // The flag stays set until the next outermost call, so the child loops of the levels
            // above stop as well.
            if (m_budgetReported) {
                break;
            }
        }
    }
    // The reference the collection's owner adopts: collections hold none of their own.
    Entity* built = entity.Get();
    // The local pointer gives up its reference on return; this one keeps the entity alive beyond
    // it.
    built->AddRef();
    return built;
}

// Needs the animal service, which the caller has checked. Without a variable table the entity's
// scale stays as it was.
void EntityInstanceBuilder::ApplyAnimalScale(Entity& entity, const EntityHandle& handle) {
    KRIntrusivePointer<IKRPropertyContainer> table =
        m_services.animals->CreateVariableTable(handle);
    if (table == nullptr) {
        return;
    }
    // The product replaces the entity's scale: 2 with a nursery factor of 0.5 is stored as 1, and
    // the size class below is then taken from that 1. A missing value counts as 1.
    if (m_nursery) {
        const float nursery = ReadFloat(*table, kWorldKeyNurseryAnimalScale, 1.0f);
        KRPropertyMap::SetFloat(entity, kWorldKeyEntityScale,
                                ReadFloat(entity, kWorldKeyEntityScale, 1.0f) * nursery);
    }
    float minimum = 0.0f;
    float maximum = 0.0f;
    if (m_services.animals->GetAdultScaleRange(entity, minimum, maximum)) {
        KRPropertyMap::SetInt(
            *table, kBuilderKeyAnimalSize,
            AnimalSizeClass(ReadFloat(entity, kWorldKeyEntityScale, 1.0f), minimum, maximum));
    }
    // The table is attached even when no adult range is known; it then gets no size entry here.
    KRPropertyMap::SetMapValue(entity, kBuilderKeyVariableTable, table.Get());
}

// Creates physics first, so the animation can be connected to it, and stores both before the
// transform is applied and the behaviour component is made. Physics is initialized last, once the
// other components are in place; without physics the method ends after the behaviour component.
void EntityInstanceBuilder::CreateComponents(Entity& entity, const EntityHandle& handle,
                                             KRURefCounted* model) {
    const int32_t type = story_data::ReadInt(entity, kWorldKeyControllerType, 0);
    KRIntrusivePointer<IPhysicsComponent> physics;
    if (m_services.physics != nullptr) {
        physics = m_services.physics->CreateComponent(type == kControllerPhysics, model);
    }
    if (m_services.components != nullptr) {
        KRIntrusivePointer<IAnimationComponent> animation =
            m_services.components->CreateAnimationComponent(model);
        if (animation != nullptr) {
            if (physics != nullptr) {
                m_services.components->AttachAnimationOutput(*physics, *animation);
            }
            entity.Set(kWorldKeyAnimationComponent,
                       AnimationComponentValue::MakeHandle(animation.Get()));
        }
    }
    if (physics != nullptr) {
        entity.Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(physics.Get()));
    }
    entity.ApplyTransformProperties();
    if ((type == kControllerRagdoll || type == kControllerBehavior ||
         type == kControllerLightWeight) &&
        m_services.behaviors != nullptr) {
        KRIntrusivePointer<IBehaviorComponent> behavior = m_services.behaviors->CreateComponent(
            m_services.messages, m_services.contextValue, handle, type);
        if (behavior != nullptr) {
            entity.Set(StringToken("BehaviorComponent"),
                       BehaviorComponentValue::MakeHandle(behavior.Get()));
        }
    }
    if (physics == nullptr) {
        return;
    }
    // Shapes take their scale when the bodies are made, which is before the scale controller's
    // first update: the scale it will hand over is handed over now.
    if (ListsControllerType(entity, kScaleControllerFactoryType)) {
        physics->SetScale(ReadFloat(entity, kWorldKeyEntityScale, 1.0f));
    }
    // A physics component exists only if the physics service made it, so the service needs no
    // second check.
    m_services.physics->Initialize(*physics, entity, handle, type, model);
    if (type == 0 || type == kControllerFixedConstraint) {
        KRPropertyVector* bodies = story_data::VectorAt(entity, kWorldKeyRigidBodyPropertiesList);
        // Declared outside the branch because the body list may belong to this map: the reference
        // must last until the properties are applied.
        KRIntrusivePointer<IKRPropertyContainer> fallback;
        // Only a preview without a body list of its own borrows the default one; an ordinary
        // entity without a list gets no body properties.
        if (bodies == nullptr && m_preview && m_services.assets != nullptr) {
            fallback =
                m_services.assets->FindDescription(UnicodeStringToken(kDefaultPreviewDescription));
            if (fallback != nullptr) {
                bodies = story_data::VectorAt(*fallback, kWorldKeyRigidBodyPropertiesList);
            }
        }
        if (bodies != nullptr) {
            entity.ApplyRigidBodyProperties(MapsOf(*bodies));
        }
    }
    if (ReadFlag(entity, kWorldKeyPhysicsDisabled, false)) {
        physics->Disable();
    }
    // With null as the default, an entity without the entry gets no impulse.
    if (const Vector3* offset =
            entity.GetValueOrDefault<Vector3>(kWorldKeyOffsetDirection, nullptr)) {
        physics->ApplyImpulse(*offset);
    }
}

void EntityInstanceBuilder::CreateControllers(Entity& entity, const EntityHandle& handle) {
    // Hooks run even when no controller service is set. They come before the descriptions are
    // collected, so controller descriptions that a hook adds to the entity are used as well.
    m_hooks.Run(handle);
    if (m_services.controllers == nullptr) {
        return;
    }
    for (const KRIntrusivePointer<IKRPropertyContainer>& description :
         ControllerDescriptions(entity)) {
        m_services.controllers->CreateController(handle, *description);
    }
}
