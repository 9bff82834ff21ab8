/*
 * Runs the texture step and the model step over hand-built animal maps and judges them by what the
 * scripted editor, the resource table and the registry recorded. A test puts in or leaves out the
 * keys a step reads, calls Visit, and then looks for the entry filed under the animal's GUID. The
 * model tests share a fixture with one cached model and one morph file, so that they can tell the
 * registered model from the cached one.
 */
#include "world/setting/InstanceAppearanceSteps.h"

#include "tests/world/setting/SetLoadDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A guid of 0 leaves the key out, so the GUID 0 cases test an animal that has no GUID at all
// rather than one that stores a zero.
KRIntrusivePointer<KRPropertyMap> AppearanceInstance(uint32_t guid) {
    KRIntrusivePointer<KRPropertyMap> map = NewLoadMap();
    if (guid != 0) {
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    }
    return map;
}

void GiveTextureDescs(IKRPropertyContainer& map) {
    SetLoadList(map, "TextureGenDescs", LoadMapList({NewLoadMap().Get()}));
}

// Selection and layout data go in together because the tests treat them as one condition: with
// both, the texture step makes its "adjust" call and the model step applies morphs.
void GiveParts(IKRPropertyContainer& map) {
    SetLoadList(map, "AnimalPartSelectionList", LoadMapList({NewLoadMap().Get()}));
    KRPropertyMap::SetMapValue(map, StringToken("EditorLayoutData"), NewLoadMap().Get());
}

bool AskedFor(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

TEST(InstanceTextureStep, TexturesBecomeOverridesOnlyForAnimalsWithDescriptionsAndAGuid) {
    struct Case {
        const char* what;
        bool descs;
        uint32_t guid;
        bool generates;
        bool parts;
        bool expectTable;
        std::vector<std::string> expectCalls;
    };
    // The first row has parts and a GUID yet expects not even "adjust", so the descriptions are
    // the gate for everything else. A missing GUID comes in later: generation still runs, and only
    // the filling and the table are left out.
    const Case cases[] = {
        {"no descriptions", false, 5, true, true, false, {}},
        {"GUID 0", true, 0, true, false, false, {"generate"}},
        {"nothing generated", true, 5, false, false, false, {"generate"}},
        {"generated", true, 5, true, false, true, {"generate", "fill"}},
        {"parts narrow the list", true, 5, true, true, true, {"adjust", "generate", "fill"}},
    };
    for (const Case& c : cases) {
        ScriptedEditorServices editor;
        editor.generates = c.generates;
        RecordingAppearanceRegistry registry;
        InstanceTextureStep step(&editor, &registry);
        KRIntrusivePointer<KRPropertyMap> animal = AppearanceInstance(c.guid);
        if (c.descs) {
            GiveTextureDescs(*animal);
        }
        if (c.parts) {
            GiveParts(*animal);
        }
        step.Visit(*animal);
        // Comparing whole lists checks the order too: "adjust" has to come before "generate", and
        // "fill" only follows a generation that gave something.
        EXPECT_EQ(editor.calls, c.expectCalls) << c.what;
        EXPECT_EQ(registry.tables.size(), c.expectTable ? 1u : 0u) << c.what;
        if (c.expectTable) {
            EXPECT_EQ(registry.tables.begin()->first, 5u);
            EXPECT_TRUE(registry.tables.begin()->second->HasFallbacks());
        }
        // The generated set is freed however the step ends.
        EXPECT_EQ(editor.aliveSets, 0) << c.what;
    }
}

struct AppearanceModelFixture {
    AppearanceModelFixture() {
        // The number belongs to the request as much as the path does, which lets the attachment
        // test file a different object for the same model path under 19.
        resources.Add(u"Actors/Zebra.model", 12, KRIntrusivePointer<KRURefCounted>(shared.Get()));
        resources.Add(u"Actors/Zebra.morph", 10, KRIntrusivePointer<KRURefCounted>(morph.Get()));
    }
    KRIntrusivePointer<KRPropertyMap> Animal(uint32_t guid = 9) {
        KRIntrusivePointer<KRPropertyMap> map = AppearanceInstance(guid);
        SetLoadPath(*map, "ModelName", u"Actors/Zebra.model");
        SetLoadPath(*map, "MorphData", u"Actors/Zebra.morph");
        return map;
    }
    void Visit(IKRPropertyContainer& map) { step.Visit(map); }

    KRIntrusivePointer<MorphingLoadModel> shared{new MorphingLoadModel(u"Actors/Zebra.model")};
    KRIntrusivePointer<MorphSpaceResource> morph{new MorphSpaceResource(u"Actors/Zebra.morph")};
    TypedLoadResources resources;
    ScriptedEditorServices editor;
    RecordingAppearanceRegistry registry;
    NullMeshAttachmentBuilder noAttachments;
    IMeshAttachmentBuilder* attachments = &noAttachments;
    // Declared last, since members are initialised in order and the step takes the value of
    // attachments and the addresses of the doubles above it.
    InstanceModelStep step{&resources, &editor, attachments, &registry};
};

// Keeps the container it was handed and returns a fixed object, so a test can tell whether Build
// ran at all and whether its result reached the registry.
class BuiltAttachments final : public IMeshAttachmentBuilder {
public:
    KRIntrusivePointer<KRURefCounted> Build(KRURefCounted& container, const IKRPropertyContainer&,
                                            const IKRPropertyContainer&) override {
        given = &container;
        return result;
    }
    KRURefCounted* given = nullptr;
    KRIntrusivePointer<KRURefCounted> result{new MorphingLoadModel(u"attached")};
};

TEST(InstanceModelStep, TheAnimalGetsItsOwnCopyOfItsModelShapedByItsMorphs) {
    for (const bool bake : {false, true}) {
        AppearanceModelFixture f;
        KRIntrusivePointer<KRPropertyMap> animal = f.Animal();
        GiveParts(*animal);
        KRPropertyMap::SetBool(*animal, StringToken("DoBakeMorphedVertices"), bake);
        f.Visit(*animal);
        // Asserted before the lookup, because entries[9u] would itself create a missing entry.
        ASSERT_EQ(f.registry.entries.count(9u), 1u);
        const auto& entry = f.registry.entries[9u];
        auto* model = dynamic_cast<MorphingLoadModel*>(entry.model.Get());
        ASSERT_NE(model, nullptr);
        // Shaping the cached model would shape every animal that shares it.
        EXPECT_EQ(model->original, f.shared.Get());
        EXPECT_TRUE(f.shared->morphs.empty());
        ASSERT_EQ(model->morphs.size(), 1u);
        EXPECT_EQ(model->morphs[0].first, f.morph.Get());
        EXPECT_EQ(model->bakes[0], bake);
        // Baked vertices keep no morph state; otherwise the selection is the state.
        EXPECT_EQ(entry.morphState.Get(), bake ? nullptr : model->morphs[0].second) << bake;
    }
}

TEST(InstanceModelStep, FailingMorphsLeaveTheModelRegisteredWithoutState) {
    struct Case {
        const char* what;
        bool parts;
        bool loadsPackages;
        bool morphFile;
    };
    // Each row takes away one of the three things the morphs need and leaves the other two in
    // place.
    const Case cases[] = {
        {"no part selection", false, true, true},
        {"packages missing", true, false, true},
        {"morph data missing", true, true, false},
    };
    for (const Case& c : cases) {
        AppearanceModelFixture f;
        f.editor.loadsPackages = c.loadsPackages;
        KRIntrusivePointer<KRPropertyMap> animal = f.Animal();
        if (c.parts) {
            GiveParts(*animal);
        }
        if (!c.morphFile) {
            SetLoadPath(*animal, "MorphData", u"Actors/None.morph");
        }
        f.Visit(*animal);
        ASSERT_EQ(f.registry.entries.count(9u), 1u) << c.what;
        EXPECT_EQ(f.registry.entries[9u].morphState, nullptr) << c.what;
        EXPECT_NE(f.registry.entries[9u].model, nullptr) << c.what;
    }
}

TEST(InstanceModelStep, AttachmentsThatCannotBeLoadedFallBackToThePlainModel) {
    AppearanceModelFixture f;
    BuiltAttachments built;
    InstanceModelStep step(&f.resources, &f.editor, &built, &f.registry);
    KRIntrusivePointer<KRPropertyMap> animal = f.Animal();
    KRPropertyMap::SetMapValue(*animal, StringToken("MeshInstanceAttachmentsDesc"),
                               NewLoadMap().Get());
    // Nothing is filed under this path yet, nor a container under the model's path, so the first
    // visit cannot get as far as Build.
    SetLoadPath(*animal, "MeshAttachments", u"Actors/Zebra.attach");
    step.Visit(*animal);
    EXPECT_EQ(built.given, nullptr);
    ASSERT_EQ(f.registry.entries.count(9u), 1u);
    EXPECT_EQ(dynamic_cast<MorphingLoadModel*>(f.registry.entries[9u].model.Get())->original,
              f.shared.Get());

    // With the attachments and the container the built mesh instance is the model.
    KRIntrusivePointer<KRURefCounted> container(new LoadSelection());
    f.resources.Add(u"Actors/Zebra.model", 19, container);
    f.resources.AddMap(u"Actors/Zebra.attach",
                       KRIntrusivePointer<IKRPropertyContainer>(NewLoadMap().Get()));
    // Visiting the same animal again replaces the entry under 9, so the plain model of the first
    // visit does not stay in the way.
    step.Visit(*animal);
    EXPECT_EQ(built.given, container.Get());
    EXPECT_EQ(f.registry.entries[9u].model, built.result);
}

TEST(InstanceModelStep, NothingIsRegisteredWithoutAModelOrAGuid) {
    AppearanceModelFixture f;
    KRIntrusivePointer<KRPropertyMap> noModel = AppearanceInstance(9);
    SetLoadPath(*noModel, "MorphData", u"Actors/Zebra.morph");
    GiveParts(*noModel);
    f.Visit(*noModel);
    KRIntrusivePointer<KRPropertyMap> noGuid = f.Animal(0);
    f.Visit(*noGuid);
    EXPECT_TRUE(f.registry.entries.empty());
    // The first animal had parts and a morph path, so the missing request shows that the step
    // gives up before its morphs when the model is absent.
    EXPECT_FALSE(AskedFor(f.resources.asked, "10 Actors/Zebra.morph"));
}

} // namespace
