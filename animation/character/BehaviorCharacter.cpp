/*
 * Builds an animated character from its project file, or copies one that is already built. Load
 * runs in a fixed order: the character data names the rig, the rig gives the character its
 * skeletons and ragdoll, the behaviour graph is read with the graphs it references, and the clips
 * of the active graph are then bound and their annotations turned into triggers. Clone skips the
 * reading: it shares the rig and the resource handles, but clones the graphs and rebuilds the
 * links between them. The handles are kept as members so that the files stay referenced as long as
 * the character, and the destructor undoes the links in an order of its own.
 */
#include "animation/character/BehaviorCharacter.h"

#include "animation/character/BehaviorAssetSource.h"
#include "animation/character/CharacterRig.h"
#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/nodes/GameNodeClasses.h"
#include "core/platform/TextConversion.h"
#include "core/refs/EntityHandle.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "resources/database/KitAssetLoaders.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

using amv::behavior::BehaviorGraph;
using amv::behavior::ReferenceGenerator;
using GraphRef = amv::physics::PhysRef<BehaviorGraph>;

namespace {

// Body property: the entity a body belongs to (what collision reports find it by).
constexpr int32_t kOwnerEntityProperty = 800;

// Names in the files are UTF-8, as all 8-bit text of the game; paths are UTF-16.
std::u16string Widened(const std::string& text) {
    std::u16string out(Utf8ToUtf16Length(text.c_str()), u'\0');
    // A length of 0 or a failed conversion gives an empty string, so pop_back below never runs on
    // an empty buffer. "ab" makes three units with the terminator and leaves two.
    if (out.empty() ||
        Utf8ToUtf16(text.c_str(), static_cast<uint32_t>(out.size()), out.data()) == 0) {
        return std::u16string();
    }
    out.pop_back(); // the terminator
    std::replace(out.begin(), out.end(), u'\\', u'/');
    return out;
}

// The reverse of Widened, except that backslashes stay as they are.
std::string Narrowed(const std::u16string& text) {
    std::string out(Utf16ToUtf8Length(text.c_str()), '\0');
    if (out.empty() ||
        Utf16ToUtf8(text.c_str(), static_cast<uint32_t>(out.size()), out.data()) == 0) {
        return std::string();
    }
    out.pop_back();
    return out;
}

// With this for the folder and Widened for names inside files, every path uses "/", so one file
// spelled with either separator has a single key in the loaded map.
std::u16string Slashed(std::u16string text) {
    std::replace(text.begin(), text.end(), u'\\', u'/');
    return text;
}

// Null when the resource is null or of another type. The file lives inside the resource, so the
// pointer may be used only while a handle keeps that resource.
const amv::asset::AssetFile* FileOf(const ResourceHandle& handle) {
    const auto* resource = dynamic_cast<const AssetFileResource*>(handle.AsResource());
    return resource ? &resource->GetFile() : nullptr;
}

// The length of a name up to its first ".".
size_t StemLength(const std::string& name) {
    // "Run.graph" gives 3; a name without a dot counts whole.
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name.size() : dot;
}

// The scale stays 1 when the handle no longer resolves to an entity.
float EntityScaleOf(const EntityHandle& entity) {
    float scale = 1.0f;
    if (const Entity* resolved = entity.Get()) {
        KRPropertyMap::GetFloat(*resolved, kWorldKeyEntityScale, scale);
    }
    return scale;
}

} // namespace

BehaviorCharacter::BehaviorCharacter(const ResourceHandle& project)
    : m_project(project), m_character(new SimpleCharacter()) {
    // The project data points into the file that m_project holds. It stays null for a resource
    // that is no asset file or has no project object, and Load then stops before requesting
    // anything.
    if (const amv::asset::AssetFile* file = FileOf(m_project)) {
        m_projectData = file->FindFirst(amv::asset::kProjectKind);
    }
    // The local reference holds the set-up across the hand-over to the character.
    amv::physics::PhysRef<amv::behavior::CharacterSetup> setup(new amv::behavior::CharacterSetup());
    m_character->SetSetup(setup.Get());
}

BehaviorCharacter::~BehaviorCharacter() {
    // Nested graphs may refer to each other: every reference lets go of its graph, while the
    // graphs themselves are kept until all have let go.
    std::vector<GraphRef> graphs(m_graphs.begin(), m_graphs.end());
    // The active graph is held as well, so its nested references are collected even if it is not
    // in m_graphs.
    if (m_active) {
        graphs.push_back(m_active);
    }
    std::vector<ReferenceGenerator*> references;
    for (const GraphRef& graph : std::vector<GraphRef>(graphs)) {
        graph->CollectReferences(references, true);
    }
    // All nested graphs are held before the first reference is cleared. The reference nodes live
    // inside these graphs, so a graph freed halfway through the next loop would leave dangling
    // pointers in the list.
    for (ReferenceGenerator* reference : references) {
        if (reference->GetBehavior()) {
            graphs.emplace_back(reference->GetBehavior());
        }
    }
    for (ReferenceGenerator* reference : references) {
        reference->SetBehavior(nullptr);
    }
    graphs.clear();
    m_animationResources.clear();
    // The set-up points at m_characterData, a member of this object; whoever still holds the
    // character must not follow that pointer afterwards.
    if (m_character && m_character->GetSetup()) {
        m_character->GetSetup()->data = nullptr;
    }
    m_behaviorResources.clear();
    m_graphs.clear();
    m_active.Reset();
    m_root.Reset();
    // The set-up points at skeletons and mappers inside the rig. Left to the member order, m_rig
    // would be destroyed before m_character, so the character is let go here first.
    m_character.Reset();
}

// With prefix "Wolf_", "Wolf_Run_01" is cut from 5 up to the "_" at 8 and gives "Run", while
// "Wolf_Run" gives "None". The prefix is searched anywhere in the name, not just at its start.
std::string BehaviorCharacter::AnimationGroupFromName(const std::string& name,
                                                      const std::string& prefix) {
    const size_t at = name.find(prefix);
    if (at == std::string::npos) {
        return "None";
    }
    const size_t start = at + prefix.size();
    const size_t end = name.find('_', start);
    return end == std::string::npos ? "None" : name.substr(start, end - start);
}

void BehaviorCharacter::Load(IBehaviorAssetSource& assets, const std::u16string& assetFolder,
                             const std::u16string& animationPrefix, const StringToken& primaryGraph,
                             const EntityHandle& entity) {
    m_primaryGraph = primaryGraph;
    m_assetFolder = Slashed(assetFolder);
    m_animationPrefix = animationPrefix;
    // The names and folder above are stored even when loading stops here.
    if (!m_projectData) {
        return;
    }
    LoadCharacterData(assets);
    if (!m_characterDataResource) {
        return;
    }
    // Must come before LoadModel, which takes the rig's file name from the bound data.
    BindCharacterData();
    LoadModel(assets);
    if (m_rig) {
        m_rig->SetUpCharacter(*m_character, EntityScaleOf(entity), false);
    }
    // The graph has to be chosen before LoadAnimations, which walks the active graph to learn
    // which clips are wanted.
    LoadBehaviors(assets);
    SelectPrimaryGraph();
    LoadAnimations(assets);
    if (m_active) {
        // Events reach nested graphs, and their triggers leave them, by name: after the
        // annotations, whose names the nested graphs may have gained.
        m_active->LinkNestedEvents();
    }
    // Needs the ragdoll that SetUpCharacter gave the character, and does nothing without one.
    TagRagdollBodies(entity);
}

void BehaviorCharacter::LoadCharacterData(IBehaviorAssetSource& assets) {
    const std::vector<amv::asset::Record>& files =
        m_projectData->payload.Records("characterFilenames");
    if (files.empty()) {
        return;
    }
    // Just the first listed character is used, and of its name just the last part:
    // "Characters\Wolf.dat" is requested as "/Data/Wolf.dat" below the asset folder. Searching for
    // "/" alone is enough because Widened has converted the backslashes.
    std::u16string name = Widened(files.front().String("name"));
    const size_t slash = name.rfind(u'/');
    if (slash != std::u16string::npos) {
        name = name.substr(slash + 1);
    }
    m_characterDataResource =
        assets.Request(m_assetFolder + u"/Data/" + name, kCharacterDataResourceType);
}

void BehaviorCharacter::BindCharacterData() {
    const amv::asset::AssetFile* file = FileOf(m_characterDataResource);
    const amv::asset::Object* data =
        file ? file->FindFirst(amv::asset::kCharacterDataKind) : nullptr;
    // Without a character data object both names stay empty, yet the set-up still gets a valid
    // pointer to the member.
    if (data) {
        m_characterData.name = data->payload.String("name");
        m_characterData.rigName = data->payload.String("rigName");
    }
    m_character->GetSetup()->data = &m_characterData;
}

void BehaviorCharacter::LoadModel(IBehaviorAssetSource& assets) {
    // The rig takes its own reference on the resource, so this handle may go at the end. When the
    // request answers null, m_rig stays empty and the character gets neither skeletons nor a
    // ragdoll from here.
    const ResourceHandle rig = assets.Request(
        m_assetFolder + u"/Model/" + Widened(m_characterData.rigName), kContainerResourceType);
    if (rig) {
        m_rig.AssignFrom(new CharacterRig(rig));
    }
}

void BehaviorCharacter::LoadBehaviors(IBehaviorAssetSource& assets) {
    const std::u16string folder = m_assetFolder + u"/Data/";
    const std::vector<amv::asset::Record>& files =
        m_projectData->payload.Records("behaviorFilenames");
    if (files.empty()) {
        return; // nothing to load
    }
    const std::string graphName = m_primaryGraph.IsEmpty() ? std::string() : m_primaryGraph.CStr();
    const size_t stem = StemLength(graphName);
    // The first file is the fallback when no primary graph is named or no file matches it.
    std::string chosen = files.front().String("name");
    for (const amv::asset::Record& file : files) {
        const std::string& name = file.String("name");
        // Names are compared up to their first dot, so primary graph "Wolf" picks "Wolf.graph".
        // Requiring equal stem lengths keeps "Wolfpack.graph" from matching. Case counts, and so
        // does any folder written in the name.
        if (StemLength(name) == stem && name.compare(0, stem, graphName, 0, stem) == 0) {
            chosen = name;
            break;
        }
    }
    // Both live for this one load. The map holds a reference on every graph read, which must last
    // until m_graphs has taken the chosen one; nested graphs are then held by the references that
    // run them.
    LoadedBehaviorMap map;
    std::set<std::u16string> loading;
    BehaviorGraph* graph = LoadBehaviorFile(assets, folder + Widened(chosen), folder, map, loading);
    if (graph) {
        m_graphs.emplace_back(graph);
    }
    m_active.Reset();
}

// Reads one file and, through recursion, each file its references name, all from the same folder.
// The answer is null for a missing file, an unreadable graph or a ring. If A refers to B and B
// back to A, then B finds A in both map and loading and its reference stays empty, while A still
// gets B. Two references to B from A share one graph, since B has left loading by then.
BehaviorGraph* BehaviorCharacter::LoadBehaviorFile(IBehaviorAssetSource& assets,
                                                   const std::u16string& path,
                                                   const std::u16string& folder,
                                                   LoadedBehaviorMap& map,
                                                   std::set<std::u16string>& loading) {
    if (const auto found = map.find(path); found != map.end()) {
        // A file that is still loading further up reaches itself: the reference stays empty.
        return loading.count(path) ? nullptr : found->second.Get();
    }
    const ResourceHandle resource = assets.Request(path, kContainerResourceType);
    if (!resource) {
        // The failure is remembered as an empty entry, so further references to this path do not
        // request it again.
        map[path] = GraphRef();
        return nullptr;
    }
    m_behaviorResources.push_back(resource);
    const amv::asset::AssetFile* file = FileOf(resource);
    const amv::asset::Object* object = file ? file->FindFirst(amv::asset::kGraphKind) : nullptr;
    std::string error;
    // Graphs may hold the game's own nodes.
    RegisterGameNodeClasses(amv::behavior::ClassRegistry::Shared());
    GraphRef graph = object ? amv::behavior::ReadGraph(*file, *object, error) : GraphRef();
    // Entered before the nested files are loaded: a reference back to this path must find it here,
    // or the recursion would not end.
    map[path] = graph;
    if (!graph) {
        // The animal goes on without the graph; the data author must hear why.
        if (object != nullptr) {
            ReportPropertyError("Behaviour graph '%s' is not loaded: %s", Narrowed(path).c_str(),
                                error.c_str());
        }
        return nullptr;
    }
    loading.insert(path);
    std::vector<ReferenceGenerator*> references;
    // Just this graph's own references; the nested graphs see to theirs in their own call.
    graph->CollectReferences(references, false);
    for (ReferenceGenerator* reference : references) {
        BehaviorGraph* nested =
            reference->behaviorName.empty()
                ? nullptr
                : LoadBehaviorFile(assets, folder + Widened(reference->behaviorName), folder, map,
                                   loading);
        reference->SetBehavior(nested);
    }
    // From here on the graph is complete, and later references to the path may share it.
    loading.erase(path);
    return graph.Get(); // the map keeps it until the caller holds it
}

// Compares the full name stored in the graph, unlike LoadBehaviors, which compares file names by
// stem. If none matches, the first graph is taken; with no graphs at all, the active and root
// graphs are left as they are.
void BehaviorCharacter::SelectPrimaryGraph() {
    BehaviorGraph* chosen = nullptr;
    if (!m_primaryGraph.IsEmpty()) {
        for (const GraphRef& graph : m_graphs) {
            if (graph->name == m_primaryGraph.CStr()) {
                chosen = graph.Get();
                break;
            }
        }
    }
    if (!chosen && !m_graphs.empty()) {
        chosen = m_graphs.front().Get();
    }
    if (chosen) {
        m_active = GraphRef(chosen);
        m_root = GraphRef(chosen);
    }
}

void BehaviorCharacter::LoadAnimations(IBehaviorAssetSource& assets) {
    if (!m_active) {
        return;
    }
    const std::string prefix = Narrowed(m_animationPrefix);
    std::vector<amv::behavior::Node*> nodes;
    m_active->CollectNodes(nodes, true); // nested graphs' clips too, each graph once
    for (amv::behavior::Node* node : nodes) {
        auto* clip = dynamic_cast<amv::behavior::ClipGenerator*>(node);
        if (!clip) {
            continue;
        }
        // With prefix "Wolf_", clip "Wolf_Run_01" is requested as "/Animation/Run/Wolf_Run_01"
        // below the asset folder; a clip without a group lies directly in "/Animation/".
        const std::string group = AnimationGroupFromName(clip->animationName, prefix);
        std::u16string path = m_assetFolder + u"/Animation/";
        if (group != "None") {
            path += Widened(group) + u"/";
        }
        path += Widened(clip->animationName);
        const ResourceHandle resource = assets.Request(path, kAnimationResourceType);
        const amv::asset::AssetFile* file = FileOf(resource);
        const amv::asset::Object* object = file ? file->FindFirst(amv::asset::kClipKind) : nullptr;
        auto read = std::make_shared<amv::anim::Clip>();
        // A clip whose file is missing or unreadable stays unbound and the others go on.
        // AddAnnotationTriggers passes over clips without data.
        if (!object || !amv::anim::ReadClip(*object, *read)) {
            continue;
        }
        clip->Bind(std::move(read));
        m_animationResources.push_back(resource);
    }
    // Annotations come from the bound clip data, so this has to wait until the loop is done.
    AddAnnotationTriggers(*m_active);
}

void BehaviorCharacter::AddAnnotationTriggers(BehaviorGraph& graph) {
    // Nested graphs first, each once however often it is referenced (even in a ring).
    std::vector<ReferenceGenerator*> references;
    graph.CollectReferences(references, true);
    std::vector<BehaviorGraph*> graphs;
    for (ReferenceGenerator* reference : references) {
        BehaviorGraph* nested = reference->GetBehavior();
        // The given graph is kept out of the list even when a ring leads back to it, so that it is
        // handled once, at the end.
        if (nested && nested != &graph &&
            std::find(graphs.begin(), graphs.end(), nested) == graphs.end()) {
            graphs.push_back(nested);
        }
    }
    graphs.push_back(&graph);
    for (BehaviorGraph* each : graphs) {
        // Event ids belong to one graph, so each graph starts with an empty table. Two clips of a
        // graph that both carry "SFX_Step" share one event but get a trigger each.
        std::unordered_map<std::string, int32_t> indices;
        std::vector<amv::behavior::Node*> nodes;
        each->CollectNodes(nodes, false);
        for (amv::behavior::Node* node : nodes) {
            auto* clip = dynamic_cast<amv::behavior::ClipGenerator*>(node);
            if (!clip || !clip->GetClip()) {
                continue;
            }
            for (const amv::anim::ClipAnnotation& annotation : clip->GetClip()->annotations) {
                // Searching backwards from position 0 can match only at the start, which makes
                // this a prefix test.
                if (annotation.text.rfind("SFX_", 0) != 0) {
                    continue;
                }
                // The trigger carries the graph's own id: a nested graph's reaches the
                // linking graph's ids when it is raised.
                int32_t index = 0;
                const auto found = indices.find(annotation.text);
                if (found == indices.end()) {
                    index = each->AppendEventName(annotation.text);
                    indices[annotation.text] = index;
                } else {
                    index = found->second;
                }
                auto* trigger =
                    dynamic_cast<amv::behavior::ClipTrigger*>(each->CreateObject("ClipTrigger"));
                if (!trigger) {
                    continue;
                }
                // The annotation's time is used unchanged, as the trigger is not relative to the
                // clip's end.
                trigger->localTime = annotation.time;
                trigger->event = index;
                trigger->relativeToEndOfClip = false;
                trigger->acyclic = false;
                trigger->isAnnotation = true;
                // Triggers are appended without a check for earlier ones, so a second pass over
                // the same graph would raise each sound event twice.
                clip->triggers.push_back(trigger);
            }
        }
    }
}

void BehaviorCharacter::TagRagdollBodies(const EntityHandle& entity) {
    amv::anim::Ragdoll* ragdoll = m_character->GetRagdollController().GetRagdoll();
    if (!ragdoll) {
        return;
    }
    for (size_t i = 0; i < ragdoll->BodyCount(); ++i) {
        amv::physics::Body* body = ragdoll->GetBody(i);
        // A body that already has an owner keeps it. What is stored is the entity's id, not a
        // pointer, so the body does not depend on the entity's lifetime.
        if (!body->HasProperty(kOwnerEntityProperty)) {
            body->SetProperty(kOwnerEntityProperty, static_cast<uint64_t>(entity.GetId()));
        }
    }
}

// Walks original and clone side by side, starting from the top graphs. The twins must match
// m_graphs one for one, because they are paired by index.
void BehaviorCharacter::CloneNestedGraphs(const std::vector<GraphRef>& twins) const {
    // Each twin's references run the clones of the graphs the original's references run, each
    // graph cloned once: a clone is shaped as loading shaped the original, and a reference
    // loading left open (a file that reaches back into one still loading) stays open.
    std::map<const BehaviorGraph*, BehaviorGraph*> cloneOf;
    std::vector<GraphRef> made;
    std::vector<std::pair<const BehaviorGraph*, BehaviorGraph*>> pending;
    for (size_t i = 0; i < m_graphs.size(); ++i) {
        // The twins are entered first, so a nested reference back to a top graph gets its twin and
        // not a second clone.
        cloneOf[m_graphs[i].Get()] = twins[i].Get();
        pending.emplace_back(m_graphs[i].Get(), twins[i].Get());
    }
    while (!pending.empty()) {
        const auto [original, twin] = pending.back();
        pending.pop_back();
        std::vector<ReferenceGenerator*> from;
        std::vector<ReferenceGenerator*> to;
        original->CollectReferences(from, false);
        twin->CollectReferences(to, false);
        // References are paired by their position in the two lists, which relies on a clone
        // listing them in the original's order.
        for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
            const BehaviorGraph* nested = from[i]->GetBehavior();
            if (nested == nullptr) {
                continue;
            }
            auto found = cloneOf.find(nested);
            if (found == cloneOf.end()) {
                GraphRef clone = nested->Clone();
                if (!clone) {
                    continue;
                }
                // Holds the clone until the references have taken it; the map and the pending list
                // have bare pointers only.
                made.push_back(clone);
                found = cloneOf.emplace(nested, clone.Get()).first;
                // Queued just once, when first cloned, so the walk also ends for graphs that refer
                // to each other in a ring.
                pending.emplace_back(nested, clone.Get());
            }
            to[i]->SetBehavior(found->second);
        }
    }
}

BehaviorCharacter* BehaviorCharacter::Clone(IBehaviorAssetSource& assets,
                                            const EntityHandle& entity, bool keepNested) const {
    (void)assets;
    auto* copy = new BehaviorCharacter(m_project);
    copy->m_projectData = m_projectData;
    copy->m_assetFolder = m_assetFolder;
    copy->m_animationPrefix = m_animationPrefix;
    copy->m_primaryGraph = m_primaryGraph;
    copy->m_root = m_root;

    for (const GraphRef& graph : m_graphs) {
        GraphRef twin = graph->Clone();
        if (twin) {
            copy->m_graphs.push_back(std::move(twin));
        }
    }
    copy->m_active.Reset();
    copy->m_root.Reset();
    // Chosen anew among the copy's own graphs, so that the copy does not run a graph of this
    // character.
    copy->SelectPrimaryGraph();
    // A graph that failed to clone was left out above, which would shift the indices, so the
    // nested graphs are linked only when the counts agree.
    if (!keepNested && copy->m_graphs.size() == m_graphs.size()) {
        CloneNestedGraphs(copy->m_graphs);
    }

    if (copy->m_active) {
        copy->m_active->LinkNestedEvents();
    }
    copy->m_characterData = m_characterData;
    copy->m_characterDataResource = m_characterDataResource;
    // Points at the copy's own data; this character may be destroyed before the copy.
    copy->m_character->GetSetup()->data = &copy->m_characterData;
    // The rig is shared, but SetUpCharacter gives the copy's character a ragdoll of its own.
    copy->m_rig = m_rig;
    if (copy->m_rig) {
        // The entity's scale, not 1: a scaled clone must get a ragdoll of its size.
        copy->m_rig->SetUpCharacter(*copy->m_character, EntityScaleOf(entity), false);
    }
    // The graphs come with the ragdoll driver this character's graph got above its root, if it
    // did: its ragdoll controller was switched off for it, and so is the copy's, or the two
    // would drive one ragdoll.
    if (!m_character->GetRagdollController().IsEnabled()) {
        copy->m_character->GetRagdollController().SetEnabled(false);
    }
    // The copy holds its own references on the files, so they stay loaded after this character is
    // gone.
    copy->m_behaviorResources = m_behaviorResources;
    copy->m_animationResources = m_animationResources;
    copy->TagRagdollBodies(entity);
    return copy;
}
