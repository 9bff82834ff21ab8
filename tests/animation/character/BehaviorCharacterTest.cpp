/*
 * Checks how an animal's character is put together from its project, character data, rig, graph
 * and animation files, and how a second one is cloned from it. The files are built in memory and
 * served by exact path from an asset source that records each request, so a test can see what was
 * asked for and can take files away. Most cases make a fresh folder, change its files where
 * needed, load a character by graph name and then look at its graphs, clips and ragdoll. Changes
 * to the folder have to come before the load, which is when the files are requested.
 */
#include "animation/character/BehaviorCharacter.h"
#include "animation/character/BehaviorAssetSource.h"
#include "animation/character/CharacterRig.h"
#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/component/RagdollDriverSetup.h"
#include "core/refs/EntityHandle.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "resources/database/KitAssetLoaders.h"
#include "tests/platform/behavior/BehaviorAssetBuilder.h"
#include "tests/support/ByteVectorStream.h"
#include "tools/assetc/AssetCompiler.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using amv::behavior::BehaviorGraph;
using amv::behavior::ClipGenerator;
using behavior_test::AssetBuilder;
using behavior_test::Objs;
using behavior_test::Txt;

// Files by path; every request is written down.
class MemoryAssets final : public IBehaviorAssetSource {
public:
    // The request is noted before the lookup, so Asked also tells of files that were not there. A
    // file stored under another type counts as missing, which makes a request with the wrong type
    // number fail the tests.
    ResourceHandle Request(const std::u16string& path, int32_t type) override {
        requests.emplace_back(path, type);
        const auto found = files.find(path);
        return found != files.end() && found->second.type == type ? found->second.handle
                                                                  : ResourceHandle();
    }

    // Writes the built objects out as a binary asset and reads them back through the resource
    // class, so the tests get their data by way of real parsing. A failed assertion leaves this
    // helper before the file is stored, and the test goes on without it.
    void Container(const std::u16string& path, const AssetBuilder& b) {
        auto* resource = new HkxContainerResource(UnicodeStringToken(path.c_str()));
        // The handle is made before loading, so the new resource has an owner even when the
        // assertion on loading returns early.
        ResourceHandle handle(resource);
        ByteVectorStream stream(amv::asset::WriteAsset(b.registry, b.file));
        ASSERT_TRUE(resource->Load(stream));
        // Files stored here answer requests of type 19 and no other. Storing a path again replaces
        // the earlier file.
        files[path] = {handle, 19};
    }

    // The same round trip through XML text. The type number picks the resource class and is also
    // the type that a request must give: the folder below uses 18 for character data and 17 for
    // animations.
    template <int32_t Type>
    void Pack(const std::u16string& path, const AssetBuilder& b) {
        auto* resource = new HavokPackfile<Type>(UnicodeStringToken(path.c_str()));
        ResourceHandle handle(resource);
        std::string xml;
        std::string error;
        ASSERT_TRUE(WriteAssetXml(b.file, xml, error)) << error;
        ByteVectorStream stream(std::vector<uint8_t>(xml.begin(), xml.end()));
        ASSERT_TRUE(resource->Load(stream));
        files[path] = {handle, Type};
    }

    // Looks at the path alone, whatever the type of the request and whether or not a file was
    // found.
    bool Asked(const std::u16string& path) const {
        for (const auto& request : requests) {
            if (request.first == path) {
                return true;
            }
        }
        return false;
    }

    struct File {
        ResourceHandle handle;
        int32_t type = 0;
    };
    std::map<std::u16string, File> files;
    std::vector<std::pair<std::u16string, int32_t>> requests;
};

// Builds a project file that holds one row for each name. The order of the behaviour names
// matters, because a graph name that matches no file falls back to the first of them.
AssetBuilder Project(const std::vector<std::string>& characters,
                     const std::vector<std::string>& behaviors) {
    AssetBuilder b;
    amv::asset::Object o = amv::asset::MakeObject(b.registry, amv::asset::kProjectKind);
    for (const char* list : {"characterFilenames", "behaviorFilenames"}) {
        std::vector<amv::asset::Record> rows;
        for (const std::string& name :
             std::string(list) == "characterFilenames" ? characters : behaviors) {
            amv::asset::Record r = b.Row(o, list);
            r.Set("name", name);
            rows.push_back(std::move(r));
        }
        o.payload.Set(list, std::move(rows));
    }
    b.Add(std::move(o));
    return b;
}

AssetBuilder CharacterFile(const std::string& rig) {
    AssetBuilder b;
    amv::asset::Object o = amv::asset::MakeObject(b.registry, amv::asset::kCharacterDataKind);
    o.payload.Set("name", std::string("Animal"));
    o.payload.Set("rigName", rig);
    b.Add(std::move(o));
    return b;
}

// A root bone with a head one unit above it, an animation skeleton and a ragdoll of spheres. The
// scale test further down relies on the first body having a radius of 0.2 when the animal has no
// scale of its own.
AssetBuilder Rig() {
    AssetBuilder b;
    const uint32_t skeleton = b.Skeleton("anim", {{"Root", -1, 0, 0, 0}, {"Head", 0, 0, 1, 0}});
    b.AnimationOf(skeleton);
    b.SphereRagdoll(skeleton, 2, 0, false);
    return b;
}

// Each note pairs a time in the clip with a text. The tests use the notes to see which texts
// become sound triggers.
AssetBuilder Animation(const std::string& name,
                       const std::vector<std::pair<float, std::string>>& notes = {}) {
    AssetBuilder b;
    b.Clip(name, 1.0f, {{0, {{0, 0, 0, 0}, {1, 1, 0, 0}}}}, notes);
    return b;
}

// A folder with a project, character data under a directory, a rig and two graph files.
struct AnimalFolder {
    MemoryAssets assets;
    ResourceHandle project;

    // The names given here change only what the project lists; the graph files below are stored in
    // any case. By default AnimalIdle comes first, so picking Animal proves a match by name and
    // not by position.
    explicit AnimalFolder(std::vector<std::string> behaviors = {"AnimalIdle.hkx", "Animal.hkx"}) {
        // The directory in this name is dropped on loading: the character data is stored, and
        // asked for, as F/Data/Animal.xml.
        AssetBuilder p = Project({"Characters\\Animal.xml"}, behaviors);
        assets.Container(u"F/Project.hkx", p);
        // This handle is a copy, so storing another project in the map later does not change it. A
        // test that swaps the project has to set this field too.
        project = assets.files[u"F/Project.hkx"].handle;
        assets.Pack<18>(u"F/Data/Animal.xml", CharacterFile("Rig.hkx"));
        assets.Container(u"F/Model/Rig.hkx", Rig());
        AssetBuilder idle;
        idle.Graph("AnimalIdle", idle.Node("ClipGenerator", "c", {Txt("animationName", "Idle")}),
                   {});
        assets.Container(u"F/Data/AnimalIdle.hkx", idle);
        AssetBuilder animal;
        const uint32_t walk =
            animal.Node("ClipGenerator", "walk", {Txt("animationName", "PA_Walk_01")});
        // A second generator for the same animation shows that triggers and animation resources
        // are handled per clip generator and not per file.
        const uint32_t again =
            animal.Node("ClipGenerator", "again", {Txt("animationName", "PA_Walk_01")});
        // Two underscores in a row make an empty group, which gives the path with the double slash
        // stored below.
        const uint32_t odd = animal.Node("ClipGenerator", "odd", {Txt("animationName", "PA__Odd")});
        const uint32_t nested =
            animal.Node("ReferenceGenerator", "ref", {Txt("behaviorName", "Nested.hkx")});
        std::vector<uint32_t> children;
        for (const uint32_t g : {walk, again, odd, nested}) {
            children.push_back(animal.Node("BlenderChild", "", {Objs("generator", {g})}));
        }
        // The outer graph declares just the event Go, so a sound event found in it after loading
        // must come from the notes of an animation.
        animal.Graph("Animal", animal.Node("Blender", "b", {Objs("children", children)}), {"Go"});
        assets.Container(u"F/Data/Animal.hkx", animal);
        AssetBuilder inner;
        inner.Graph("Nested", inner.Node("ClipGenerator", "n", {Txt("animationName", "Idle")}),
                    {"Go", "Stop"});
        assets.Container(u"F/Data/Nested.hkx", inner);
        // Two notes start with SFX_ and one does not, and the plain one lies earliest in time. The
        // walk should therefore give two triggers, at 0.5 and 0.7.
        assets.Pack<17>(
            u"F/Animation/Walk/PA_Walk_01",
            Animation("walk", {{0.5f, "SFX_Step"}, {0.2f, "Note"}, {0.7f, "SFX_Step"}}));
        assets.Pack<17>(u"F/Animation//PA__Odd", Animation("odd"));
        assets.Pack<17>(u"F/Animation/Idle", Animation("idle", {{0.1f, "SFX_Breath"}}));
    }

    // Loads with an empty entity handle, so no entity gives a scale here. Each call makes a new
    // character from the same stored files.
    KRIntrusivePointer<BehaviorCharacter> Load(const char* graph) {
        KRIntrusivePointer<BehaviorCharacter> character(new BehaviorCharacter(project));
        character->Load(assets, u"F", u"PA_", StringToken(graph), EntityHandle());
        return character;
    }
};

// Picks the clip generators out of all the nodes of the graph. With nested set, the graphs run by
// its references are searched as well. The pointers stay good only as long as the graph does.
std::vector<ClipGenerator*> Clips(const BehaviorGraph& graph, bool nested = false) {
    std::vector<amv::behavior::Node*> nodes;
    graph.CollectNodes(nodes, nested);
    std::vector<ClipGenerator*> clips;
    for (amv::behavior::Node* node : nodes) {
        if (auto* clip = dynamic_cast<ClipGenerator*>(node)) {
            clips.push_back(clip);
        }
    }
    return clips;
}

} // namespace

TEST(BehaviorCharacterTest, FindsItsFilesByTheirNamingRules) {
    AnimalFolder folder;
    const auto character =
        folder.Load("Animal.xml"); // the stem picks "Animal.hkx", not "AnimalIdle"
    BehaviorGraph* graph = character->GetBehaviorGraph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->name, "Animal");
    EXPECT_EQ(character->GetRootBehaviorGraph(), graph);
    EXPECT_TRUE(folder.assets.Asked(u"F/Data/Animal.xml")); // by its last path part
    EXPECT_TRUE(folder.assets.Asked(u"F/Model/Rig.hkx"));
    // The project lists this file too, but loading asks only for the chosen graph and the files it
    // refers to.
    EXPECT_FALSE(folder.assets.Asked(u"F/Data/AnimalIdle.hkx"));
    EXPECT_TRUE(folder.assets.Asked(u"F/Data/Nested.hkx"));
    // The group between the prefix and the next "_"; an empty group still adds its "/".
    EXPECT_TRUE(folder.assets.Asked(u"F/Animation/Walk/PA_Walk_01"));
    EXPECT_TRUE(folder.assets.Asked(u"F/Animation//PA__Odd"));
    for (ClipGenerator* clip : Clips(*graph)) {
        EXPECT_TRUE(clip->GetClip()) << clip->name;
    }
    // One entry for each clip generator: walk and again share a file but count twice, and with odd
    // and the nested n that makes 2 + 1 + 1 = 4.
    EXPECT_EQ(character->GetAnimationResources().size(), 4u); // the walk twice, the nested idle
    // The chosen Animal.hkx and the Nested.hkx it refers to.
    EXPECT_EQ(character->GetBehaviorResources().size(), 2u);
    ASSERT_NE(character->GetCharacter()->GetRagdollController().GetRagdoll(), nullptr);
    EXPECT_NE(character->GetCharacter()->GetSetup()->animationSkeleton, nullptr);

    // A name whose stem matches no file: the first file.
    EXPECT_EQ(folder.Load("Other")->GetBehaviorGraph()->name, "AnimalIdle");
    EXPECT_EQ(folder.Load("")->GetBehaviorGraph()->name, "AnimalIdle");
}

TEST(BehaviorCharacterTest, AnimationGroupsComeFromBetweenThePrefixAndTheNextUnderscore) {
    struct Case {
        const char* name;
        const char* group;
    };
    // The prefix may stand anywhere in the name, as in xPA_Run_1, but its case must match. Without
    // a second underscore after it, as in PA_Walk, the group is None. An empty group is kept as
    // empty text and is not turned into None.
    const Case cases[] = {{"PA_Walk_01", "Walk"}, {"PA__Odd", ""},      {"Idle", "None"},
                          {"PA_Walk", "None"},    {"xPA_Run_1", "Run"}, {"pa_Walk_01", "None"}};
    for (const Case& c : cases) {
        EXPECT_EQ(BehaviorCharacter::AnimationGroupFromName(c.name, "PA_"), c.group) << c.name;
    }
}

TEST(BehaviorCharacterTest, SoundAnnotationsBecomeTriggersOncePerGraph) {
    AnimalFolder folder;
    const auto character = folder.Load("Animal");
    BehaviorGraph& graph = *character->GetBehaviorGraph();
    const int32_t step = graph.FindEvent("SFX_Step");
    ASSERT_GE(step, 0);
    // Two generators with two SFX_Step notes each ask for this event four times, yet its name must
    // be in the graph once, so that every trigger means the same event number.
    EXPECT_EQ(std::count(graph.GetEventNames().begin(), graph.GetEventNames().end(), "SFX_Step"),
              1);
    // A note without the sound prefix adds no event, and a name that is not found gives -1.
    EXPECT_EQ(graph.FindEvent("Note"), -1);
    // Nested graphs are left out on purpose: the idle clip in Nested plays an animation with a
    // sound note, so the check for empty triggers would not fit it.
    for (ClipGenerator* clip : Clips(graph)) {
        if (clip->animationName != "PA_Walk_01") {
            EXPECT_TRUE(clip->triggers.empty()) << clip->name;
            continue;
        }
        // Each clip generator playing the walk has its own two triggers.
        ASSERT_EQ(clip->triggers.size(), 2u) << clip->name;
        // The first trigger is the first sound note, at 0.5. The time counts from the start of the
        // clip, as the check on relativeToEndOfClip shows.
        EXPECT_FLOAT_EQ(clip->triggers[0]->localTime, 0.5f);
        EXPECT_EQ(clip->triggers[0]->event, step);
        EXPECT_TRUE(clip->triggers[0]->isAnnotation);
        EXPECT_FALSE(clip->triggers[0]->relativeToEndOfClip);
        EXPECT_FALSE(clip->triggers[0]->acyclic);
    }
}

TEST(BehaviorCharacterTest, ACloneSharesEveryFileAndHasItsOwnGraphs) {
    AnimalFolder folder;
    const auto character = folder.Load("Animal");
    // The counts are taken before cloning because only the difference matters: the folder's file
    // map and the first character hold references of their own.
    const int32_t projectCount = character->GetProjectResource().GetRefCount();
    const int32_t dataCount = character->GetCharacterDataResource().GetRefCount();
    const int32_t animationCount = character->GetAnimationResources().back().GetRefCount();
    const int32_t rigCount = character->GetRig()->GetRefCount();

    KRIntrusivePointer<BehaviorCharacter> clone(
        character->Clone(folder.assets, EntityHandle(), false));
    EXPECT_EQ(character->GetProjectResource().GetRefCount(), projectCount + 1);
    EXPECT_EQ(character->GetCharacterDataResource().GetRefCount(), dataCount + 1);
    EXPECT_EQ(character->GetAnimationResources().back().GetRefCount(), animationCount + 1);
    EXPECT_EQ(character->GetRig()->GetRefCount(), rigCount + 1);
    EXPECT_NE(clone->GetBehaviorGraph(), character->GetBehaviorGraph());
    EXPECT_EQ(clone->GetBehaviorGraph()->name, "Animal");
    // The files are shared but the ragdoll is not, so each animal has bodies of its own.
    EXPECT_NE(clone->GetCharacter()->GetRagdollController().GetRagdoll(),
              character->GetCharacter()->GetRagdollController().GetRagdoll());
    // The nested graph is cloned too, and the clips keep their animations.
    std::vector<amv::behavior::ReferenceGenerator*> references;
    clone->GetBehaviorGraph()->CollectReferences(references, false);
    ASSERT_EQ(references.size(), 1u);
    ASSERT_NE(references[0]->GetBehavior(), nullptr);
    std::vector<amv::behavior::ReferenceGenerator*> originals;
    character->GetBehaviorGraph()->CollectReferences(originals, false);
    EXPECT_NE(references[0]->GetBehavior(), originals[0]->GetBehavior());
    // Goes through the nested graphs too, so the idle clip inside the cloned Nested has to have
    // its animation as well.
    for (ClipGenerator* clip : Clips(*clone->GetBehaviorGraph(), true)) {
        EXPECT_TRUE(clip->GetClip()) << clip->name;
    }
}

TEST(BehaviorCharacterTest, MissingAndCircularNestedFilesEndLoadingAndCloning) {
    AnimalFolder folder;
    // The file is taken away before loading, so the first character already has an open reference
    // and the clone has to cope with the same gap.
    folder.assets.files.erase(u"F/Data/Nested.hkx");
    const auto character = folder.Load("Animal");
    KRIntrusivePointer<BehaviorCharacter> clone(
        character->Clone(folder.assets, EntityHandle(), false));
    std::vector<amv::behavior::ReferenceGenerator*> references;
    // Even when nested graphs are searched there is one reference, since the open one leads to no
    // further graph.
    clone->GetBehaviorGraph()->CollectReferences(references, true);
    ASSERT_EQ(references.size(), 1u);
    EXPECT_EQ(references[0]->GetBehavior(), nullptr);

    // Two files that name each other: loaded once each, the ring left open.
    AssetBuilder a;
    a.Graph("A", a.Node("ReferenceGenerator", "toB", {Txt("behaviorName", "B.hkx")}), {});
    AssetBuilder b;
    b.Graph("B", b.Node("ReferenceGenerator", "toA", {Txt("behaviorName", "A.hkx")}), {});
    // The project lists A alone, so B is reached only through A's reference. Both files can be
    // stored after the folder is made because nothing is loaded before Load.
    AnimalFolder ring({"A.hkx"});
    ring.assets.Container(u"F/Data/A.hkx", a);
    ring.assets.Container(u"F/Data/B.hkx", b);
    const auto looped = ring.Load("A");
    ASSERT_NE(looped->GetBehaviorGraph(), nullptr);
    // A and B count once each. If A were loaded again for B's reference, loading would go round
    // without end.
    EXPECT_EQ(looped->GetBehaviorResources().size(), 2u);
    KRIntrusivePointer<BehaviorCharacter> loopedClone(
        looped->Clone(ring.assets, EntityHandle(), false));
    // Getting this far is part of the test: cloning the ring has to come to an end as well.
    EXPECT_NE(loopedClone->GetBehaviorGraph(), nullptr);
}

namespace {

// The graph the root's one reference runs (null for none).
BehaviorGraph* Next(const BehaviorGraph* graph) {
    std::vector<amv::behavior::ReferenceGenerator*> references;
    if (graph != nullptr) {
        graph->CollectReferences(references, false);
    }
    return references.size() == 1 ? references[0]->GetBehavior() : nullptr;
}

} // namespace

// R -> A -> B -> A: loading leaves B's way back into A open, and so does the second animal of
// the kind, whose graphs run; a ring made all the same is run once round, not without end.
TEST(BehaviorCharacterTest, ACloneLeavesOpenWhatLoadingLeftOpenAndARingRunsOnce) {
    AnimalFolder folder({"R.hkx"});
    // Each row is a graph and the file its single reference names. The first letter of the name
    // makes the path, so R is stored as F/Data/R.hkx.
    for (const auto& [name, next] : {std::pair{"R", "A.hkx"}, {"A", "B.hkx"}, {"B", "A.hkx"}}) {
        AssetBuilder graph;
        graph.Graph(name, graph.Node("ReferenceGenerator", "to", {Txt("behaviorName", next)}), {});
        folder.assets.Container(u"F/Data/" + std::u16string(1, char16_t(name[0])) + u".hkx", graph);
    }
    const auto first = folder.Load("R");
    KRIntrusivePointer<BehaviorCharacter> second(
        first->Clone(folder.assets, EntityHandle(), false));
    // The loaded character and its clone go through the same checks, so both must have the shape
    // R, A, B with an open end.
    for (const BehaviorCharacter* character : {first.Get(), second.Get()}) {
        const BehaviorGraph* r = character->GetBehaviorGraph();
        ASSERT_NE(r, nullptr);
        const BehaviorGraph* a = Next(r);
        ASSERT_NE(a, nullptr);
        const BehaviorGraph* b = Next(a);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(r->name + a->name + b->name, "RAB");
        ASSERT_EQ(Next(b), nullptr) << "B's way back into A stays open";
    }
    // The clone's A is a graph of its own, so running the second animal does not move the first
    // one's graphs.
    EXPECT_NE(Next(second->GetBehaviorGraph()), Next(first->GetBehaviorGraph()));

    // The second animal's graphs run.
    amv::behavior::Context context;
    BehaviorGraph& clone = *second->GetBehaviorGraph();
    // No Activate call comes first. After this one step the root and the graph two references
    // further down, B, must both be active.
    clone.Update(context, 1.0f / 30.0f);
    EXPECT_TRUE(clone.IsActive());
    EXPECT_TRUE(Next(Next(&clone))->IsActive());

    // B closed onto A by hand: each step goes round the ring once.
    BehaviorGraph& r = *first->GetBehaviorGraph();
    BehaviorGraph* a = Next(&r);
    BehaviorGraph* b = Next(a);
    std::vector<amv::behavior::ReferenceGenerator*> back;
    b->CollectReferences(back, false);
    // This closes the ring that loading left open. From here on each call on R reaches A, then B,
    // then A again, and would not return if references were followed without a stop.
    back[0]->SetBehavior(a);
    r.Activate(context);
    EXPECT_TRUE(a->IsActive() && b->IsActive());
    r.Update(context, 1.0f / 30.0f);
    amv::behavior::GeneratorOutput out;
    out.Size(2, 0, 0, 0);
    r.Generate(context, out);
    r.HandleEvent(context, amv::behavior::Event{});
    float period = 0.0f;
    float time = 0.0f;
    // The ring holds references and no clip, so there is no cycle whose length could be given.
    EXPECT_FALSE(r.GetCycle(period, time));
    r.StartAtFraction(0.5f);
    r.Deactivate(context);
    // Deactivating the root has to reach the graphs inside the ring too, and has to stop there
    // after one round.
    EXPECT_FALSE(a->IsActive() || b->IsActive());
}

// A graph file that reads but holds a graph the runtime refuses leaves the animal without that
// graph, and says which file and why.
TEST(BehaviorCharacterTest, ARefusedGraphIsReportedWithItsFileAndReason) {
    // Keeps a copy of each reported text, as the pointer passed in need not last beyond the call.
    struct Errors final : IPropertyErrorSink {
        void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
        std::vector<std::string> texts;
    } errors;
    IPropertyErrorSink* previous = SetPropertyErrorSink(&errors);
    AssetBuilder broken;
    // The file itself is well formed, so reading it succeeds. Building the graph fails, because it
    // names a node class that does not exist.
    broken.Graph("Broken", broken.Node("NoSuchNodeClass", "x", {}), {});
    AnimalFolder folder({"Broken.hkx"});
    folder.assets.Container(u"F/Data/Broken.hkx", broken);
    const auto character = folder.Load("Broken");
    // The earlier sink is put back before the first check. A failed assertion leaves the function,
    // and the global sink would then point to a local object that is gone.
    SetPropertyErrorSink(previous);
    EXPECT_EQ(character->GetBehaviorGraph(), nullptr);
    ASSERT_EQ(errors.texts.size(), 1u);
    EXPECT_NE(errors.texts[0].find("Behaviour graph 'F/Data/Broken.hkx' is not loaded: "),
              std::string::npos)
        << errors.texts[0];
    // The text must be longer than its fixed beginning, so a report with an empty reason fails
    // here.
    EXPECT_GT(errors.texts[0].size(), std::string("Behaviour graph 'F/Data/Broken.hkx' is not "
                                                  "loaded: ")
                                          .size())
        << "the reason follows";
}

// The three cases show what depends on what. Without character data there is neither graph nor
// ragdoll, without a rig the graph still loads, and without behaviour files the ragdoll is still
// made.
TEST(BehaviorCharacterTest, StopsWhereItsFilesEnd) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing and work
        // only on the folder they are given.
        void (*change)(AnimalFolder&);
        bool graph;
        bool ragdoll;
    };
    const Case cases[] = {
        {"no character data", [](AnimalFolder& f) { f.assets.files.erase(u"F/Data/Animal.xml"); },
         false, false},
        {"no rig", [](AnimalFolder& f) { f.assets.files.erase(u"F/Model/Rig.hkx"); }, true, false},
        {"no behaviour files",
         [](AnimalFolder& f) {
             f.assets.Container(u"F/Project.hkx", Project({"Animal.xml"}, {}));
             // Characters are made from this handle and not by looking up the path, so without
             // this line the case would load the old project with its graphs.
             f.project = f.assets.files[u"F/Project.hkx"].handle;
         },
         false, true},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case keeps the files taken away in one from being missing in the
        // next.
        AnimalFolder folder;
        c.change(folder);
        const auto character = folder.Load("Animal");
        EXPECT_EQ(character->GetBehaviorGraph() != nullptr, c.graph) << c.name;
        EXPECT_EQ(character->GetCharacter()->GetRagdollController().GetRagdoll() != nullptr,
                  c.ragdoll)
            << c.name;
    }
}

TEST(BehaviorCharacterTest, CharactersTakeTheirEntitysScaleAndTagTheirBodies) {
    AnimalFolder folder;
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    // The first entity gets a GUID and no scale, so its ragdoll keeps the size in the file.
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 41u);
    KRIntrusivePointer<Entity> plain(new Entity(map.Get()));
    KRIntrusivePointer<KRPropertyMap> bigMap(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*bigMap, StringToken("GUID"), 42u);
    // At 1.5 the sphere's radius of 0.2 should become 0.3 in the clone, while the first animal's
    // stays at 0.2.
    KRPropertyMap::SetFloat(*bigMap, kWorldKeyEntityScale, 1.5f);
    KRIntrusivePointer<Entity> big(new Entity(bigMap.Get()));

    KRIntrusivePointer<BehaviorCharacter> first(new BehaviorCharacter(folder.project));
    first->Load(folder.assets, u"F", u"PA_", StringToken("Animal"),
                EntityHandle(plain.Get(), nullptr));
    // A clone for a bigger animal gets a ragdoll of its size, not the first one's.
    KRIntrusivePointer<BehaviorCharacter> clone(
        first->Clone(folder.assets, EntityHandle(big.Get(), nullptr), false));
    amv::anim::Ragdoll* small = first->GetCharacter()->GetRagdollController().GetRagdoll();
    amv::anim::Ragdoll* large = clone->GetCharacter()->GetRagdollController().GetRagdoll();
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_NEAR(small->GetBody(0)->GetShape().GetRadius(), 0.2f, 1e-6f);
    EXPECT_NEAR(large->GetBody(0)->GetShape().GetRadius(), 0.3f, 1e-6f);
    // Each body carries its entity and its character.
    for (auto [character, guid] : {std::pair{first.Get(), 41u}, std::pair{clone.Get(), 42u}}) {
        amv::anim::Ragdoll& ragdoll =
            *character->GetCharacter()->GetRagdollController().GetRagdoll();
        for (size_t i = 0; i < ragdoll.BodyCount(); ++i) {
            // Property 800 of every body holds the entity's GUID, so a body leads back to its
            // animal.
            EXPECT_EQ(ragdoll.GetBody(i)->GetProperty(800), guid);
            // The character is kept as its address in integer form. A clone whose bodies still
            // held the first character's address would fail here.
            EXPECT_EQ(ragdoll.GetBody(i)->GetProperty(kBodyCharacterProperty),
                      reinterpret_cast<uintptr_t>(character->GetCharacter()));
        }
    }
}

// A graph that asks for ragdoll control gets a driver above its root when its animal is set up,
// and the character's own ragdoll controller is switched off. A second animal of the kind gets
// the graph with the driver in it: its controller is off as well, not left to drive the ragdoll
// beside the driver.
TEST(BehaviorCharacterTest, ACloneOfAGraphGivenARagdollDriverKeepsItsControllerOff) {
    AnimalFolder folder;
    const auto character = folder.Load("Animal");
    BehaviorGraph& graph = *character->GetBehaviorGraph();
    // Puts a node that asks for ragdoll control above the graph's root, since the graph built by
    // the folder has none.
    auto* controls =
        dynamic_cast<amv::behavior::ModifierGenerator*>(graph.CreateObject("ModifierGenerator"));
    ASSERT_NE(controls, nullptr);
    controls->modifier = dynamic_cast<amv::behavior::Modifier*>(
        graph.CreateObject("PoweredRagdollControlsModifier"));
    // The old root has to be hung under the new node before SetRoot. In the other order GetRoot
    // would return the new node, which would then be its own child, and the blender would be lost.
    controls->generator = graph.GetRoot();
    graph.SetRoot(controls);
    KRRagdollController& own = character->GetCharacter()->GetRagdollController();
    ASSERT_TRUE(own.IsEnabled());
    // True means that a driver was added. The call also switches the controller off, which is why
    // the line before first makes sure that it was on.
    EXPECT_TRUE(EnsureRagdollDriver(&own, graph, kRagdollDriverFloorLayer, false));
    EXPECT_FALSE(own.IsEnabled());

    KRIntrusivePointer<BehaviorCharacter> clone(
        character->Clone(folder.assets, EntityHandle(), false));
    KRRagdollController& copy = clone->GetCharacter()->GetRagdollController();
    // The copy does have a ragdoll, so its controller is off because of the driver and not for
    // want of something to drive.
    ASSERT_NE(copy.GetRagdoll(), nullptr);
    EXPECT_FALSE(copy.IsEnabled());
    // Setting up the second animal adds no second driver and leaves its controller off.
    EXPECT_FALSE(
        EnsureRagdollDriver(&copy, *clone->GetBehaviorGraph(), kRagdollDriverFloorLayer, false));
    // The call above reports false because the cloned graph already has its driver, and it must
    // not switch the controller on again on that path.
    EXPECT_FALSE(copy.IsEnabled());

    // A clone of a character whose graph needed no driver drives its ragdoll itself.
    AnimalFolder plain;
    const auto first = plain.Load("Animal");
    KRIntrusivePointer<BehaviorCharacter> second(first->Clone(plain.assets, EntityHandle(), false));
    // The contrast to the case above: cloning by itself does not switch a controller off.
    EXPECT_TRUE(second->GetCharacter()->GetRagdollController().IsEnabled());
}

// Names in graph and project files are UTF-8 text, as every 8-bit text of the game; the files
// they name are found by the same names in UTF-16, and so is the animation prefix.
TEST(BehaviorCharacterTest, NamesBeyondAsciiFindTheirFiles) {
    // The two bytes C3 AA are one letter in UTF-8 and the single unit 00EA in UTF-16, so this name
    // finds the file stored below only if the text is decoded and not widened byte by byte.
    AnimalFolder folder({"B\xC3\xAAte.hkx"});
    AssetBuilder animal;
    const uint32_t jump =
        animal.Node("ClipGenerator", "jump", {Txt("animationName", "R\xC3\xA9_Saut_\xC3\xA9")});
    const uint32_t nested =
        animal.Node("ReferenceGenerator", "ref", {Txt("behaviorName", "Nid_\xC3\x9F.hkx")});
    std::vector<uint32_t> children;
    for (const uint32_t g : {jump, nested}) {
        children.push_back(animal.Node("BlenderChild", "", {Objs("generator", {g})}));
    }
    animal.Graph("B\xC3\xAAte", animal.Node("Blender", "b", {Objs("children", children)}), {});
    folder.assets.Container(u"F/Data/B\u00EAte.hkx", animal);
    AssetBuilder inner;
    inner.Graph("Nid", inner.Node("ClipGenerator", "n", {Txt("animationName", "Idle")}), {});
    folder.assets.Container(u"F/Data/Nid_\u00DF.hkx", inner);
    // The group Saut is cut out after the prefix. That prefix is three units long in UTF-16 but
    // four bytes in UTF-8, so a length taken in one form and used in the other would cut in the
    // wrong place.
    folder.assets.Pack<17>(u"F/Animation/Saut/R\u00E9_Saut_\u00E9", Animation("jump"));

    KRIntrusivePointer<BehaviorCharacter> character(new BehaviorCharacter(folder.project));
    // The animation prefix is given in UTF-16 and the graph name in UTF-8, so both forms meet in a
    // single load.
    character->Load(folder.assets, u"F", u"R\u00E9_", StringToken("B\xC3\xAAte"), EntityHandle());
    BehaviorGraph* graph = character->GetBehaviorGraph();
    ASSERT_NE(graph, nullptr);
    // The graph keeps its name in UTF-8; the change to UTF-16 is for finding files.
    EXPECT_EQ(graph->name, "B\xC3\xAAte");
    std::vector<amv::behavior::ReferenceGenerator*> references;
    graph->CollectReferences(references, false);
    ASSERT_EQ(references.size(), 1u);
    EXPECT_NE(references[0]->GetBehavior(), nullptr) << "the nested file is found";
    // The clip of this graph is jump, so this shows that the animation file was found under its
    // group folder with the accented name.
    for (ClipGenerator* clip : Clips(*graph)) {
        EXPECT_TRUE(clip->GetClip()) << clip->name;
    }
}
