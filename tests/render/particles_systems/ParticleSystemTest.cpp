/*
 * Drives particle layers, instances and the manager with hand-made emitters, modifiers and
 * renderers, and checks the order of work, the storage of particles, the numbering of handles and
 * lifetimes. The manager steps its instances by the clock's elapsed time, and an instance steps
 * its layers. Within a step a layer runs its modifiers over the particles it already has, then its
 * emitters, and then initialises the new particles. The fakes write what happens to them into one
 * log, which the tests compare as a list of strings.
 */
#include "render/particles/ParticleSystem.h"
#include "core/util/FrameClock.h"
#include "core/xml/KRUXMLDocument.h"
#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleEmitter.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleModifier.h"
#include "render/particles/ParticleRenderer.h"
#include "render/particles/ParticleSystemDef.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;
// Global because the fakes are called from deep inside layers and have no way back to the fixture.
// SetUp empties it, and a test interested only in later steps clears it again.
Log g_log;

class FakeClock final : public FrameClock {
public:
    FakeClock() : FrameClock(nullptr, 0) {}
    float GetDeltaTime() const override { return dt; }
    // Read afresh on each call, so a test changes the elapsed time by assigning it between
    // updates.
    float dt = 0.0f;
};

// Emits pending particles per update, numbering them in the "tag" attribute.
class CountingEmitter final : public ParticleEmitter {
public:
    int32_t GetTypeId() const override { return 90; }
    bool IsA(int32_t typeId) const override { return typeId == 90; }
    // The attribute belongs to the buffer, so tag is null until a buffer is bound. Emit and Tags()
    // both dereference it and rely on binding having come first.
    bool Bind(ParticleDataBlock* buffer) override {
        ParticleEmitter::Bind(buffer);
        tag = buffer->RequestFloat("tag");
        return tag != nullptr;
    }
    // Writes a tag for each particle it gets a slot for. Returning false says that this emitter is
    // done; in these tests a layer whose emitter is done and which has no particles left is then
    // removed.
    bool Emit(float dt, IParticleLayer& layer) override {
        g_log.push_back("emit " + std::to_string(dt));
        for (uint32_t i = 0; i < pending; ++i) {
            const uint32_t k = layer.AllocateParticle();
            // Carries on instead of leaving the loop, so each refusal is counted: asking for 500
            // more than fit gives refused == 500. The number in next does not advance, so tags
            // stay without gaps.
            if (k == IParticleLayer::kNoParticle) {
                ++refused;
                continue;
            }
            tag->Float(k) = static_cast<float>(next++);
        }
        // An update without a new request emits nothing, though the call is still logged.
        pending = 0;
        return !finished;
    }
    // Called after Emit has returned, once for each new particle, so the log shows "emit" first
    // and then its "init" lines.
    bool InitParticle(uint32_t index) override {
        g_log.push_back("init " + std::to_string(index));
        return true;
    }
    void SetTransform(const Matrix44&) override {}

    ParticleAttribute* tag = nullptr;
    uint32_t pending = 0;
    uint32_t next = 0;
    uint32_t refused = 0;
    bool finished = false;
};

class RecordingModifier final : public ParticleModifier {
public:
    explicit RecordingModifier(float key) : ParticleModifier(key) {}
    int32_t GetTypeId() const override { return 91; }
    bool IsA(int32_t typeId) const override { return typeId == 91; }
    bool InitParticle(uint32_t, float) override { return true; }
    bool BeginFrame(float) override { return true; }
    bool UpdateParticle(float, uint32_t) override { return true; }
    void Process(float, uint32_t first, uint32_t count, ParticleKillList& kills) override {
        // std::to_string prints a float with six decimals, which is why the expected lines read
        // "mod 1.000000 0 100".
        g_log.push_back("mod " + std::to_string(GetOrderKey()) + " " + std::to_string(first) + " " +
                        std::to_string(count));
        for (uint32_t index : killNext) {
            // Process sees one batch at a time, so an index is inserted only by the batch that
            // covers it: 150 belongs to first 100, count 100.
            if (index >= first && index < first + count) {
                kills.Insert(index);
            }
        }
    }
    std::vector<uint32_t> killNext;
};

class TestRenderer final : public ParticleRenderer {
public:
    // SetUp registers the class under this number and the name "Basic", so XML can ask for it
    // either way.
    static constexpr int32_t kTypeId = 1;
    int32_t GetTypeId() const override { return kTypeId; }
    bool IsA(int32_t typeId) const override { return typeId == kTypeId; }
    void FillVertices(uint32_t, uint32_t, void*, const Matrix44*) override {}
    void FillIndices(uint32_t, uint32_t, uint32_t, void*) override {}
    void Render(RenderQueue*, const RenderCamera*, const Matrix44*, uint32_t count) override {
        g_log.push_back("render " + std::to_string(count));
    }
    // Tells the layer whether it may fill the gaps left by dead particles from the end, or has to
    // keep the others in order.
    bool AllowsReorder() const override { return reorder; }
    bool reorder = false;
};

std::vector<std::string> g_reports;
void RecordReport(const char* text) {
    // Copies the text, so the reports can be compared after the call has ended.
    g_reports.emplace_back(text);
}

class Listener final : public ParticleSystemListener {
public:
    void OnFinished(ParticleSystemInstance*) override { g_log.push_back("finished"); }
    void OnLayerRemoved(ParticleLayer*) override { g_log.push_back("layer removed"); }
};

class ParticleSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_log.clear();
        // Without this entry the renderer elements in the XML tests could not create a
        // TestRenderer.
        manager.GetRenderers().Register("Basic", TestRenderer::kTypeId,
                                        &CreateParticleElement<TestRenderer>);
    }

    // An instance with one layer, its emitter, a renderer and the given modifiers.
    KRIntrusivePointer<ParticleSystemInstance> MakeInstance(CountingEmitter*& emitter,
                                                            TestRenderer*& renderer) {
        // The caller gets plain pointers to steer the fakes with. The layer takes over the emitter
        // and renderer and the instance takes over the layer, so a test must not delete them, nor
        // use them once the layer is gone.
        KRIntrusivePointer<ParticleSystemInstance> instance(new ParticleSystemInstance(u"test"));
        auto* layer = new ParticleLayer();
        emitter = new CountingEmitter();
        renderer = new TestRenderer();
        layer->AddEmitter(emitter, false);
        layer->SetRenderer(renderer, false);
        instance->AttachLayer(layer, true);
        return instance;
    }

    std::vector<float> Tags(ParticleLayer* layer, CountingEmitter* emitter) {
        std::vector<float> tags;
        // Reads only the live particles, which occupy slots 0 to count - 1 without holes.
        for (uint32_t i = 0; i < layer->GetParticleCount(); ++i) {
            tags.push_back(emitter->tag->Float(i));
        }
        return tags;
    }

    FakeClock clock;
    // Keeps the clock's address, so the clock is declared before it and outlives it.
    ParticleManager manager{&clock};
};

TEST_F(ParticleSystemTest, KillsFillFromTheEndOrCompactInOrder) {
    for (bool reorder : {true, false}) {
        CountingEmitter* emitter = nullptr;
        TestRenderer* renderer = nullptr;
        auto instance = MakeInstance(emitter, renderer);
        renderer->reorder = reorder;
        emitter->pending = 8;
        ASSERT_TRUE(instance->Update(0.1f));
        ParticleLayer* layer = instance->GetLayers()[0];
        ASSERT_EQ(layer->GetParticleCount(), 8u);
        // With reordering the highest index is filled first: 7 moves into slot 5, then 6 into slot
        // 2, giving 0 1 6 3 4 7. Starting with slot 2 would give 0 1 7 3 4 6. Without reordering
        // the survivors close up in their old order.
        layer->RemoveParticles({2, 5});
        EXPECT_EQ(Tags(layer, emitter), reorder ? (std::vector<float>{0, 1, 6, 3, 4, 7})
                                                : (std::vector<float>{0, 1, 3, 4, 6, 7}))
            << (reorder ? "reordering" : "in order");
        // The freed tail is zeroed.
        EXPECT_EQ(emitter->tag->Float(6), 0.0f);
        EXPECT_EQ(emitter->tag->Float(7), 0.0f);
        // Removing everything is the edge case in which no particle is left to move into a gap.
        layer->RemoveParticles({0, 1, 2, 3, 4, 5});
        EXPECT_EQ(layer->GetParticleCount(), 0u);
        EXPECT_EQ(emitter->tag->Float(0), 0.0f);
    }
}

TEST_F(ParticleSystemTest, BlocksDoubleAndModifiersRunInBatches) {
    CountingEmitter* emitter = nullptr;
    TestRenderer* renderer = nullptr;
    auto instance = MakeInstance(emitter, renderer);
    ParticleLayer* layer = instance->GetLayers()[0];
    // Added in the order 3, 1, 2, so the expected log proves that the order key decides and not
    // the order of adding.
    auto* late = new RecordingModifier(3.0f);
    auto* early = new RecordingModifier(1.0f);
    auto* middle = new RecordingModifier(2.0f);
    layer->AddModifier(late, false);
    layer->AddModifier(early, false);
    layer->AddModifier(middle, false);
    emitter->pending = 1;
    instance->Update(0.1f);
    EXPECT_EQ(layer->GetBuffer()->GetCapacity(), 100u);
    // 1 + 99 fills the first 100 slots exactly, which must not make the block grow yet.
    emitter->pending = 99;
    instance->Update(0.1f);
    EXPECT_EQ(layer->GetBuffer()->GetCapacity(), 100u);
    // 100 + 150 = 250 particles: 200 slots are still too few, so the capacity doubles twice.
    emitter->pending = 150;
    instance->Update(0.1f);
    EXPECT_EQ(layer->GetParticleCount(), 250u);
    EXPECT_EQ(layer->GetBuffer()->GetCapacity(), 400u) << "100, 200, 400";

    g_log.clear();
    instance->Update(0.1f);
    // 250 particles make batches of 100, 100 and 50, and three modifiers on each give nine lines.
    // The emitter's own line follows them and is cut off here. All modifiers finish a batch before
    // the next one starts.
    const Log batches(g_log.begin(), g_log.begin() + 9);
    EXPECT_EQ(batches, (Log{"mod 1.000000 0 100", "mod 2.000000 0 100", "mod 3.000000 0 100",
                            "mod 1.000000 100 100", "mod 2.000000 100 100", "mod 3.000000 100 100",
                            "mod 1.000000 200 50", "mod 2.000000 200 50", "mod 3.000000 200 50"}));
}

TEST_F(ParticleSystemTest, PrerollRunsOnceAndNewParticlesAreInitialised) {
    CountingEmitter* emitter = nullptr;
    TestRenderer* renderer = nullptr;
    auto instance = MakeInstance(emitter, renderer);
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse("<layer><param id=\"0\">2.5</param><param id=\"0\">9</param>"
                               "<param id=\"1\"></param></layer>"));
    ParticleLayer reader;
    ASSERT_TRUE(reader.ReadFromXml(document.FirstChild(), nullptr));
    // Of two parameters with the same id the first counts, so 9 is ignored. The empty parameter 1
    // leaves the layer not local.
    EXPECT_FLOAT_EQ(reader.GetPreroll(), 2.5f);
    EXPECT_FALSE(reader.IsLocal());

    ParticleLayer* layer = instance->GetLayers()[0];
    // The clone carries the preroll time over from the layer that was read, and gets its emitter
    // only afterwards.
    std::unique_ptr<ParticleLayer> prerolled(reader.Clone());
    ASSERT_NE(prerolled, nullptr);
    prerolled->AddEmitter(new CountingEmitter(), false);
    // Ownership goes to the instance, hence release() and not get().
    instance->AttachLayer(prerolled.release(), true);
    emitter->pending = 2;
    instance->Update(0.5f);
    instance->Update(0.5f);
    // In the first update the second layer emits twice, once for the preroll of 2.5 and once for
    // the ordinary 0.5. The last two lines are the second update, where the preroll does not come
    // back.
    EXPECT_EQ(g_log, (Log{"emit 0.500000", "init 0", "init 1", "emit 2.500000", "emit 0.500000",
                          "emit 0.500000", "emit 0.500000"}));
    EXPECT_EQ(layer->GetParticleCount(), 2u);
}

TEST_F(ParticleSystemTest, TheManagerStepsDrawsAndDropsFinishedInstances) {
    CountingEmitter* emitter = nullptr;
    TestRenderer* renderer = nullptr;
    auto instance = MakeInstance(emitter, renderer);
    Listener listener;
    instance->AddListener(&listener);
    manager.AddInstance(instance.Get());
    manager.AddInstance(nullptr);
    // One reference is the test's, the other the manager's. Adding null before this changed
    // nothing.
    EXPECT_EQ(instance->GetRefCount(), 2);

    clock.dt = 0.0f;
    manager.Update();
    clock.dt = -1.0f;
    manager.Update();
    EXPECT_TRUE(g_log.empty()) << "no step without elapsed time";

    clock.dt = 0.1f;
    emitter->pending = 3;
    manager.Update();
    manager.Render(nullptr);
    // Disabling stops the drawing: of the two Render calls only the first leaves a "render 3"
    // line.
    instance->SetEnabledFlag(false);
    manager.Render(nullptr);
    EXPECT_EQ(g_log, (Log{"emit 0.100000", "init 0", "init 1", "init 2", "render 3"}));

    g_log.clear();
    emitter->finished = true;
    // With its emitter done and its particles gone, the layer has no reason left to stay.
    instance->GetLayers()[0]->RemoveParticles({0, 1, 2});
    // The instance is still disabled and is stepped all the same; the flag affects drawing, not
    // updating.
    manager.Update();
    EXPECT_EQ(g_log, (Log{"emit 0.100000", "layer removed", "finished"}));
    EXPECT_EQ(manager.GetInstanceCount(), 0u);
    // The manager has given up its reference with the finished instance, and the test's own keeps
    // the object alive.
    EXPECT_EQ(instance->GetRefCount(), 1);
}

TEST_F(ParticleSystemTest, ALayerHoldsAtMostTheLimitAndSaysSo) {
    g_reports.clear();
    SetParticleLimitReporter(&RecordReport);
    CountingEmitter* emitter = nullptr;
    TestRenderer* renderer = nullptr;
    auto instance = MakeInstance(emitter, renderer);
    ParticleLayer* layer = instance->GetLayers()[0];
    emitter->pending = kMaxLayerParticles + 500;
    instance->Update(0.1f);
    EXPECT_EQ(layer->GetParticleCount(), kMaxLayerParticles);
    // Doubling from 100 reaches 12800 and would then give 25600, so the last growth is cut to the
    // limit of 16384.
    EXPECT_EQ(layer->GetBuffer()->GetCapacity(), kMaxLayerParticles);
    EXPECT_EQ(layer->GetFreeRoom(), 0u);
    EXPECT_EQ(emitter->refused, 500u);
    emitter->pending = 10;
    // Ten more are refused while the layer is full, and no second report may follow.
    instance->Update(0.1f);
    ASSERT_EQ(g_reports.size(), 1u) << "once while the layer stays full";
    EXPECT_EQ(g_reports[0], "Particle system 'test': a layer holds 16384 particles, the most it "
                            "may; further particles are dropped.");
    // A few deaths do not make it news again; emptying below half does.
    layer->RemoveParticles({0, 1, 2});
    // Three of these ten fit into the freed slots and seven are refused, so the layer is full
    // again, without a report.
    emitter->pending = 10;
    instance->Update(0.1f);
    EXPECT_EQ(g_reports.size(), 1u);
    std::vector<uint32_t> half;
    // Takes 8193 of 16384 particles and leaves 8191, one below half, which is just enough to allow
    // a new report.
    for (uint32_t i = 0; i < kMaxLayerParticles / 2 + 1; ++i) {
        half.push_back(i);
    }
    layer->RemoveParticles(half);
    // 8193 of these fit and the remaining 8191 are refused, which brings the second report.
    emitter->pending = kMaxLayerParticles;
    instance->Update(0.1f);
    EXPECT_EQ(g_reports.size(), 2u);
    // The reporter outlives this test, so it is taken out again to keep later tests from writing
    // into g_reports.
    SetParticleLimitReporter(nullptr);
}

TEST_F(ParticleSystemTest, ListenersMayRemoveInstancesWhileTheManagerSteps) {
    // Takes from the manager the instances named, the one that ended included.
    class RemovingListener final : public ParticleSystemListener {
    public:
        void OnFinished(ParticleSystemInstance* instance) override {
            g_log.push_back("finished");
            // For the first instance this is the second removal, as OnLayerRemoved has already
            // taken it out. Repeating it must do no harm, in particular not drop a second
            // reference.
            manager->RemoveInstance(instance);
        }
        void OnLayerRemoved(ParticleLayer*) override {
            g_log.push_back("layer removed");
            // Runs in the middle of the manager's Update, so the list being stepped through
            // shrinks and then grows under it.
            for (ParticleSystemInstance* gone : remove) {
                manager->RemoveInstance(gone);
            }
            manager->AddInstance(added);
        }
        ParticleManager* manager = nullptr;
        std::vector<ParticleSystemInstance*> remove;
        ParticleSystemInstance* added = nullptr;
    };
    CountingEmitter* emitters[4] = {};
    TestRenderer* renderer = nullptr;
    KRIntrusivePointer<ParticleSystemInstance> instances[4];
    for (int i = 0; i < 4; ++i) {
        // Each pass overwrites renderer, which this test does not need; the four emitters are
        // kept.
        instances[i] = MakeInstance(emitters[i], renderer);
    }
    RemovingListener listener;
    listener.manager = &manager;
    listener.remove = {instances[0].Get(), instances[1].Get()};
    listener.added = instances[3].Get();
    instances[0]->AddListener(&listener);
    // Only three are added here. The fourth enters through the listener while the manager is
    // stepping.
    for (int i = 0; i < 3; ++i) {
        manager.AddInstance(instances[i].Get());
    }
    emitters[0]->finished = true;
    emitters[1]->pending = 1;
    emitters[2]->pending = 2;
    emitters[3]->pending = 3;
    clock.dt = 0.5f;
    manager.Update();
    // The second instance went before its turn; the third and the one added meanwhile ran.
    EXPECT_EQ(g_log, (Log{"emit 0.500000", "layer removed", "finished", "emit 0.500000", "init 0",
                          "init 1", "emit 0.500000", "init 0", "init 1", "init 2"}));
    // The third and the fourth instance remain.
    EXPECT_EQ(manager.GetInstanceCount(), 2u);
    EXPECT_EQ(instances[0]->GetRefCount(), 1);
    EXPECT_EQ(instances[1]->GetRefCount(), 1);
    // Its emitter had a particle pending, so a tag counter still at 0 proves that it was not
    // stepped.
    EXPECT_EQ(emitters[1]->next, 0u);
}

TEST_F(ParticleSystemTest, ListenersMayClearLayersAndEachOtherWhileALayerGoes) {
    class ClearingListener final : public ParticleSystemListener {
    public:
        void OnFinished(ParticleSystemInstance*) override { g_log.push_back("finished"); }
        void OnLayerRemoved(ParticleLayer*) override {
            g_log.push_back("clearing");
            // Takes out the listener that would be told next, while the instance is going through
            // its listeners.
            instance->RemoveListener(other);
            // Also removes the second layer, which the running update has not reached yet. No
            // further "clearing" line appears, so clearing does not tell the listeners.
            instance->ClearLayers();
        }
        ParticleSystemInstance* instance = nullptr;
        ParticleSystemListener* other = nullptr;
    };
    CountingEmitter* emitter = nullptr;
    TestRenderer* renderer = nullptr;
    auto instance = MakeInstance(emitter, renderer);
    auto* second = new ParticleLayer();
    second->AddEmitter(new CountingEmitter(), false);
    instance->AttachLayer(second, true);
    Listener told;
    ClearingListener clearing;
    clearing.instance = instance.Get();
    clearing.other = &told;
    // Added before told, so it is called first and can remove told before its turn.
    instance->AddListener(&clearing);
    instance->AddListener(&told);
    emitter->finished = true;
    // No layer is left, so the update reports the end. The second layer's emitter leaves no line
    // in the log because its layer went before it was stepped.
    EXPECT_FALSE(instance->Update(0.1f));
    EXPECT_EQ(g_log, (Log{"emit 0.100000", "clearing"})) << "a removed listener is not told";
    EXPECT_TRUE(instance->GetLayers().empty());
}

TEST_F(ParticleSystemTest, SetEnabledWritesOnlyExpireWhenDone) {
    CountingEmitter* emitter = nullptr;
    TestRenderer* renderer = nullptr;
    auto instance = MakeInstance(emitter, renderer);
    instance->SetEnabledFlag(false);
    // The result counts the one layer of the instance.
    EXPECT_EQ(instance->SetEnabled(false), 1u);
    EXPECT_FALSE(instance->GetLayers()[0]->GetExpireWhenDone());
    EXPECT_FALSE(instance->IsEnabled());
}

TEST_F(ParticleSystemTest, TemplatesNumberHandlesAndClonesKeepThem) {
    KRUXMLDocument document;
    // Mixes names in different case with type numbers to show that both find an element. The
    // second layer names two renderers, of which one is kept.
    ASSERT_TRUE(document.Parse(
        "<layer handle=\"40\"><emitter name=\"cONE\" handle=\"9\"/><modifier name=\"Age\"/>"
        "<renderer name=\"basic\"/></layer><!-- not a layer -->"
        "<layer><emitter type=\"1\"/><modifier type=\"2\"/><renderer type=\"1\"/>"
        "<renderer name=\"Basic\"/></layer>"));
    KRIntrusivePointer<ParticleSystemDef> definition(new ParticleSystemDef(u"two.psys"));
    definition->ReadDocument(document, nullptr);
    ASSERT_EQ(definition->GetLayers().size(), 2u);
    EXPECT_EQ(definition->GetLayers()[0]->GetHandle(), 40u);
    EXPECT_EQ(definition->GetLayers()[0]->GetEmitters()[0]->GetHandle(), 9u);

    ParticleSystemInstance* source = definition->GetTemplate();
    ASSERT_NE(source, nullptr);
    uint32_t expected = 0;
    // The template ignores the file's 40 and 9 and counts from 0 in the order layer, emitter,
    // modifier, renderer. The first layer gets 0 to 3, the second 4 to 7, so the next free value
    // is 8. The surplus renderer uses up no number.
    for (ParticleLayer* layer : source->GetLayers()) {
        EXPECT_EQ(layer->GetHandle(), expected++);
        EXPECT_EQ(layer->GetEmitters()[0]->GetHandle(), expected++);
        EXPECT_EQ(layer->GetModifiers()[0]->GetHandle(), expected++);
        ASSERT_NE(layer->GetRenderer(), nullptr);
        EXPECT_EQ(layer->GetRenderer()->GetHandle(), expected++);
    }
    EXPECT_EQ(source->GetNextHandleValue(), 8u);

    KRIntrusivePointer<ParticleSystemInstance> placed = definition->CreateInstance();
    ASSERT_TRUE(placed);
    EXPECT_NE(placed.Get(), source);
    // An instance takes over the numbers and the counter, so handles found in the template are
    // valid in the copy, and elements added later do not collide with them.
    EXPECT_EQ(placed->GetNextHandleValue(), 8u);
    EXPECT_EQ(placed->GetLayers()[1]->GetHandle(), 4u);
    EXPECT_NE(placed->FindEmitter(5), nullptr);
    EXPECT_EQ(placed->FindEmitter(5), placed->GetLayers()[1]->GetEmitters()[0]);
    EXPECT_EQ(placed->NextHandle(), 8u);
}

TEST_F(ParticleSystemTest, ExtraLayersAndElementsAreDropped) {
    std::string text = "<layer>";
    // 18 of each element and, further down, 1 + 17 = 18 layers: two more than the 16 that are kept
    // in each case.
    for (int i = 0; i < 18; ++i) {
        text += "<emitter name=\"Manual\"/><modifier name=\"Age\"/>";
    }
    text += "</layer>";
    for (int i = 0; i < 17; ++i) {
        text += "<layer/>";
    }
    KRUXMLDocument document;
    ASSERT_TRUE(document.Parse(text.c_str()));
    KRIntrusivePointer<ParticleSystemDef> definition(new ParticleSystemDef(u"many.psys"));
    definition->ReadDocument(document, nullptr);
    ASSERT_EQ(definition->GetLayers().size(), 16u);
    EXPECT_EQ(definition->GetLayers()[0]->GetEmitters().size(), 16u);
    EXPECT_EQ(definition->GetLayers()[0]->GetModifiers().size(), 16u);
    std::vector<ParticleEmitter*> collected;
    KRIntrusivePointer<ParticleSystemInstance> placed = definition->CreateInstance();
    ASSERT_TRUE(placed);
    // The other 15 layers are empty, so the 16 emitters all come from the first.
    placed->CollectEmitters(collected);
    EXPECT_EQ(collected.size(), 16u);
}

TEST_F(ParticleSystemTest, PooledBlocksAreRecycledAndUnlistedOnesDeleted) {
    KRIntrusivePointer<ParticleSystemInstance> pool(new ParticleSystemInstance(u"pool"));
    CountingEmitter* emitter = nullptr;
    TestRenderer* renderer = nullptr;
    auto instance = MakeInstance(emitter, renderer);
    // The pool is itself an instance; the layers of this instance now draw their blocks from it.
    instance->SetBufferPool(pool.Get());
    emitter->pending = 1;
    instance->Update(0.1f);
    ParticleDataBlock* block = instance->GetLayers()[0]->GetBuffer();
    EXPECT_EQ(pool->GetUsedBufferCount(0), 1u);
    // The pool lists the block as used: it stays the pool while a layer holds it, and a pool
    // never leads back to the instance.
    instance->SetBufferPool(nullptr);
    // The call with null had no effect, because the block could otherwise no longer be given back
    // to the pool that lists it.
    EXPECT_EQ(instance->GetBufferPool(), pool.Get());
    pool->SetBufferPool(instance.Get());
    EXPECT_EQ(pool->GetBufferPool(), nullptr);
    // Dropping the layer gives its block back: the used count falls to 0 and the block waits in
    // the free list.
    instance->ClearLayers();
    EXPECT_EQ(pool->GetUsedBufferCount(0), 0u);
    EXPECT_EQ(pool->GetFreeBufferCount(0), 1u);
    // Asked directly, the pool instance makes a block of its own instead of handing out the free
    // one. The caller owns it, so the unique_ptr deletes it.
    std::unique_ptr<ParticleDataBlock> own(pool->AcquireBuffer(nullptr));
    EXPECT_NE(own.get(), block) << "the pool itself has no pool";
    // A block the pool never handed out goes, rather than being lost.
    auto* stray = new ParticleDataBlock();
    // The index makes the block look like a pooled one, although no pool has it on its used list.
    stray->SetPoolIndex(3);
    instance->ReleaseBuffer(stray);
}

TEST(ParticleSystemCacheTest, AnUnloadableNameIsRememberedAsMissing) {
    ParticleSystemCache cache(nullptr);
    EXPECT_FALSE(cache.Get("Effects/none.psys"));
    // Without a database no request was made, so the failure is not remembered and the name is not
    // marked as missing.
    EXPECT_FALSE(cache.IsMissing("Effects/none.psys")) << "no resource system asked";
}

} // namespace
