// The behaviour kit beside its floors: 20 characters of 60 bones updated and generated through
// their graphs against sampling and blending the same tracks in a plain loop; 20 ragdolls of 8
// bodies keyframed and stepped through our layer against Bullet's bodies set directly; and a
// character cloned against one loaded from its (already read) files.
#include "animation/character/BehaviorAssetSource.h"
#include "animation/character/BehaviorCharacter.h"
#include "core/refs/EntityHandle.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/anim/RigData.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/Character.h"
#include "platform/physics/World.h"
#include "resources/database/KitAssetLoaders.h"
#include "tests/support/ByteVectorStream.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using amv::anim::QsTransform;
using amv::asset::Record;

// Both sides of each pair run this many characters, so their times compare directly; the ragdoll
// pair turns it into 20 * 8 = 160 bodies.
constexpr int kCharacters = 20;
// The clips' track count, the output size and the count given to SampleBones all come from here
// and have to stay equal.
constexpr size_t kBones = 60;
constexpr float kStep = 1.0f / 30.0f;

const amv::asset::KindRegistry& Kinds() {
    return amv::asset::KindRegistry::Shared();
}

// Looks up a list field by name in the object's kind and makes an empty row with that list's own
// columns, ready for Set. A name that matches no field yields a default Record, not an error, so
// the spelling must follow the kind's definition.
Record RowOf(const amv::asset::Object& o, const char* list) {
    for (const auto& field : o.kind->fields) {
        if (field.name == list) {
            return amv::asset::MakeRecord(field.fields);
        }
    }
    return {};
}

// A clip of one second moving every one of 60 bones through five keys.
amv::asset::Object MakeClip(const std::string& name, float phase) {
    amv::asset::Object o = amv::asset::MakeObject(Kinds(), amv::asset::kClipKind);
    o.payload.Set("name", name);
    o.payload.Set("duration", 1.0f);
    std::vector<Record> tracks;
    for (uint32_t bone = 0; bone < kBones; ++bone) {
        Record r = RowOf(o, "boneTracks");
        r.Set("bone", bone);
        std::vector<float> keys;
        // Keys fall at 0, 0.25, 0.5, 0.75 and 1. The last sits on the clip's duration, and the
        // sine has then made one full turn, so it repeats the first key's pose and the clip can
        // loop without a jump.
        for (int k = 0; k < 5; ++k) {
            const float t = 0.25f * static_cast<float>(k);
            // The angle swings within 0.3 radians. With phase 0, bone 0 gets about 0, 0.3, 0,
            // -0.3, 0; each further bone runs 0.1 radians ahead, so no two neighbours share the
            // same keys.
            const float a =
                0.3f * std::sin(6.2831853f * t + phase + 0.1f * static_cast<float>(bone));
            // One key is eleven floats in a fixed order: time, translation (3), rotation
            // quaternion x y z w (4), scale (3). The rotation turns by a about x, and the half
            // angles keep the quaternion at unit length. Five keys make 55 floats a bone.
            keys.insert(keys.end(), {t, 0.0f, 0.1f + 0.01f * a, 0.0f, std::sin(a / 2), 0.0f, 0.0f,
                                     std::cos(a / 2), 1.0f, 1.0f, 1.0f});
        }
        r.Set("keys", keys);
        tracks.push_back(std::move(r));
    }
    o.payload.Set("boneTracks", std::move(tracks));
    return o;
}

// Builds one graph node in the form ReadGraph takes. Each member becomes a row holding its name
// and just one kind of value: object references, a number or a text. The references are positions
// in the file's object list, so a caller must know where each node will land.
amv::asset::Object Node(const std::string& cls, const std::string& name,
                        std::vector<std::pair<std::string, std::vector<uint32_t>>> objects,
                        std::vector<std::pair<std::string, float>> numbers = {},
                        std::vector<std::pair<std::string, std::string>> texts = {}) {
    amv::asset::Object o = amv::asset::MakeObject(Kinds(), amv::asset::kGraphNodeKind);
    o.payload.Set("class", cls);
    o.payload.Set("name", name);
    std::vector<Record> members;
    for (auto& [member, refs] : objects) {
        Record r = RowOf(o, "members");
        r.Set("name", member);
        r.Set("objects", refs);
        members.push_back(std::move(r));
    }
    for (auto& [member, value] : numbers) {
        Record r = RowOf(o, "members");
        r.Set("name", member);
        // The column holds a list of numbers, so even a single value is wrapped in a vector.
        r.Set("numbers", std::vector<float>{value});
        members.push_back(std::move(r));
    }
    for (auto& [member, text] : texts) {
        Record r = RowOf(o, "members");
        r.Set("name", member);
        r.Set("text", text);
        members.push_back(std::move(r));
    }
    o.payload.Set("members", std::move(members));
    return o;
}

// Two clips blended evenly by a blender, 20 clones of the graph.
struct Herd {
    // The clips are shared: every clone's generators are bound to these same two, so the graphs
    // repeat their own state but not the key data.
    std::shared_ptr<amv::anim::Clip> a = std::make_shared<amv::anim::Clip>();
    std::shared_ptr<amv::anim::Clip> b = std::make_shared<amv::anim::Clip>();
    std::vector<amv::physics::PhysRef<amv::behavior::BehaviorGraph>> graphs;
    // Character, output and graph belong together by index, so the three lists must keep the same
    // length and order.
    std::vector<amv::behavior::PlainCharacter> characters{kCharacters};
    std::vector<amv::behavior::GeneratorOutput> outputs{kCharacters};

    Herd() {
        amv::asset::AssetFile file;
        // The order of these pushes fixes the indices used below: clips 0 and 1, their generators
        // 2 and 3, the blender's children 4 and 5, the blender 6, and the graph itself last at 7.
        // Inserting an object means renumbering the references after it.
        file.objects.push_back(MakeClip("a", 0.0f));
        file.objects.push_back(MakeClip("b", 1.0f));
        amv::anim::ReadClip(file.objects[0], *a);
        amv::anim::ReadClip(file.objects[1], *b);
        file.objects.push_back(Node("ClipGenerator", "a", {}, {}, {{"animationName", "a"}}));
        file.objects.push_back(Node("ClipGenerator", "b", {}, {}, {{"animationName", "b"}}));
        // The children stand at weights 0 and 1, and the blendParameter of 0.5 lies halfway
        // between them. That gives the even mix which the plain loop gets by passing 0.5 to
        // BlendLocals; change one and the other must follow.
        file.objects.push_back(Node("BlenderChild", "", {{"generator", {2}}}, {{"weight", 0.0f}}));
        file.objects.push_back(Node("BlenderChild", "", {{"generator", {3}}}, {{"weight", 1.0f}}));
        file.objects.push_back(
            Node("Blender", "blend", {{"children", {4, 5}}}, {{"blendParameter", 0.5f}}));
        amv::asset::Object graph = amv::asset::MakeObject(Kinds(), amv::asset::kGraphKind);
        graph.payload.Set("name", std::string("herd"));
        // Object 6 is the blender pushed just before, the node from which the whole graph hangs.
        graph.payload.Set("root", 6u);
        file.objects.push_back(std::move(graph));
        std::string error;
        auto first = amv::behavior::ReadGraph(file, file.objects.back(), error);
        for (int i = 0; i < kCharacters; ++i) {
            // The graph is read once and serves as the pattern; all 20 characters, the first
            // included, run on clones of it.
            auto graphCopy = first->Clone();
            std::vector<amv::behavior::Node*> nodes;
            graphCopy->CollectNodes(nodes);
            for (amv::behavior::Node* node : nodes) {
                // CollectNodes lists nodes of differing classes, so the cast picks out the clip
                // generators. The name set when the node was built then decides which shared clip
                // each one plays.
                if (auto* clip = dynamic_cast<amv::behavior::ClipGenerator*>(node)) {
                    clip->Bind(clip->animationName == "a" ? a : b);
                }
            }
            graphs.push_back(std::move(graphCopy));
            // Room for the bones is made here, before timing starts, with nothing asked for in the
            // other three counts.
            outputs[static_cast<size_t>(i)].Size(kBones, 0, 0, 0);
        }
    }
};

void BM_GraphUpdateGenerate(benchmark::State& state) {
    Herd herd;
    // One context serves the whole herd, so its character has to be switched before each graph is
    // updated.
    amv::behavior::Context context;
    for (auto _ : state) {
        for (int i = 0; i < kCharacters; ++i) {
            const auto n = static_cast<size_t>(i);
            context.character = &herd.characters[n];
            // Update moves the graph on by one frame and Generate then writes the pose for that
            // new time, so the two can't be swapped without timing a pose one frame old.
            herd.graphs[n]->Update(context, kStep);
            // The output is kept from frame to frame, so last frame's contents are marked stale
            // before Generate writes again.
            herd.outputs[n].Invalidate();
            herd.graphs[n]->Generate(context, herd.outputs[n]);
        }
        benchmark::DoNotOptimize(herd.outputs.back().Pose().data());
    }
}
BENCHMARK(BM_GraphUpdateGenerate);

// The floor: the same tracks sampled and blended by hand.
void BM_PlainSampleBlend(benchmark::State& state) {
    // Only the two clips are used here; the graphs built along with them stay outside the timed
    // loop.
    Herd herd;
    std::vector<float> times(kCharacters, 0.0f);
    std::vector<std::vector<QsTransform>> first(kCharacters, std::vector<QsTransform>(kBones));
    // Copying the sized buffers allocates everything up front, leaving only sampling and blending
    // in the loop.
    std::vector<std::vector<QsTransform>> second = first;
    std::vector<std::vector<QsTransform>> out = first;
    for (auto _ : state) {
        for (size_t i = 0; i < kCharacters; ++i) {
            // Wraps at the clip's duration of one second, so the time stays in [0, 1) however many
            // iterations run: 0.99 plus a step comes back to about 0.023.
            times[i] = std::fmod(times[i] + kStep, 1.0f);
            herd.a->SampleBones(times[i], first[i].data(), kBones, true);
            herd.b->SampleBones(times[i], second[i].data(), kBones, true);
            amv::anim::BlendLocals(first[i].data(), second[i].data(), 0.5f, out[i].data(), kBones);
        }
        benchmark::DoNotOptimize(out.back().data());
    }
}
BENCHMARK(BM_PlainSampleBlend);

// Eight capsules in a chain, each 0.3 below the last.
amv::anim::RigData ChainRig() {
    amv::asset::AssetFile file;
    amv::asset::Object skeleton = amv::asset::MakeObject(Kinds(), amv::asset::kSkeletonKind);
    std::vector<Record> bones;
    for (int i = 0; i < 8; ++i) {
        Record r = RowOf(skeleton, "bones");
        std::string boneName("b");
        boneName += std::to_string(i);
        r.Set("name", boneName);
        // The first bone gets -1, meaning no parent; every other bone hangs from the one before
        // it, which is already in the list.
        r.Set("parent", i - 1);
        // These are offsets from the parent along y. The root sits at 1.0 and each bone adds 0.3,
        // so the model heights run 1.0, 1.3, 1.6 and so on to 3.1, the same heights ChainModel
        // gives.
        r.Set("translation", std::vector<float>{0.0f, i == 0 ? 1.0f : 0.3f, 0.0f});
        bones.push_back(std::move(r));
    }
    skeleton.payload.Set("bones", std::move(bones));
    file.objects.push_back(std::move(skeleton));
    amv::asset::Object ragdoll = amv::asset::MakeObject(Kinds(), amv::asset::kRagdollKind);
    // Index 0 is the skeleton pushed just above, which must therefore stay first in the file.
    ragdoll.payload.Set("skeleton", 0u);
    ragdoll.payload.Set("filterInfo", amv::physics::MakeFilterInfo(3, 81));
    std::vector<Record> bodies;
    std::vector<Record> joints;
    for (uint32_t i = 0; i < 8; ++i) {
        Record body = RowOf(ragdoll, "bodies");
        body.Set("shape", 2u);
        // Two end points, (0, 0, 0) and (0, 0.25, 0), followed by a radius of 0.05. The Bullet
        // floor's capsule uses the same length and radius, so change them together.
        body.Set("size", std::vector<float>{0, 0, 0, 0, 0.25f, 0, 0.05f});
        body.Set("mass", 1.0f);
        bodies.push_back(std::move(body));
        // The root has no parent to be joined to, so eight bodies get seven joints, each named by
        // its lower-numbered neighbour's child bone.
        if (i > 0) {
            Record joint = RowOf(ragdoll, "joints");
            joint.Set("bone", i);
            joint.Set("kind", 2u);
            joints.push_back(std::move(joint));
        }
    }
    ragdoll.payload.Set("bodies", std::move(bodies));
    ragdoll.payload.Set("joints", std::move(joints));
    file.objects.push_back(std::move(ragdoll));
    amv::anim::RigData rig;
    std::string error;
    amv::anim::ReadRig(file, rig, error);
    return rig;
}

// Poses the chain in model space: each bone keeps its height and sways up to 0.05 along x, one
// radian out of step with its neighbour. Both ragdoll benchmarks call it once an iteration, so its
// cost, including the vector, falls on both sides alike.
std::vector<QsTransform> ChainModel(float wave) {
    std::vector<QsTransform> model(8);
    for (size_t i = 0; i < 8; ++i) {
        model[i].translation = {0.05f * std::sin(wave + static_cast<float>(i)),
                                1.0f + 0.3f * static_cast<float>(i), 0.0f};
    }
    return model;
}

void BM_RagdollsKeyframed(benchmark::State& state) {
    amv::anim::RigData rig = ChainRig();
    amv::physics::World world;
    std::vector<amv::physics::PhysRef<amv::anim::Ragdoll>> ragdolls;
    for (int i = 0; i < kCharacters; ++i) {
        ragdolls.push_back(rig.ragdolls[0]->Clone());
        for (size_t b = 0; b < 8; ++b) {
            // The bodies are made keyframed before AddToWorld, so none of them ever enters the
            // world as a freely moving body.
            ragdolls.back()->GetBody(b)->SetMotionType(amv::physics::MotionType::Keyframed);
        }
        // As the ragdoll controller leaves them: no joint between two keyframed bodies.
        for (size_t j = 0; j < ragdolls.back()->JointCount(); ++j) {
            ragdolls.back()->SetJointEnabled(j, false);
        }
        ragdolls.back()->AddToWorld(world);
    }
    float wave = 0.0f;
    for (auto _ : state) {
        // Moving the wave on gives new targets every iteration; with a fixed pose the bodies would
        // soon have nowhere to go.
        wave += 0.1f;
        const std::vector<QsTransform> model = ChainModel(wave);
        for (int i = 0; i < kCharacters; ++i) {
            QsTransform place;
            place.translation = {3.0f * static_cast<float>(i), 0.0f, 0.0f};
            // The last argument is the reciprocal of the step, 30 a second, and belongs to the
            // same kStep that world.Step takes below. Both must change together.
            ragdolls[static_cast<size_t>(i)]->Keyframe(model.data(), place, 1.0f / kStep);
        }
        world.Step(kStep);
    }
}
BENCHMARK(BM_RagdollsKeyframed);

// The floor: Bullet's kinematic bodies given their world transforms directly, then stepped.
void BM_BulletBodiesSetDirectly(benchmark::State& state) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    // The world keeps pointers to the four objects above. Being declared after them it is
    // destroyed before them, so this order has to stay.
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    // One shape serves all 160 bodies. Bullet counts the height between the centres of the end
    // caps, so 0.25 here matches the distance between the two end points in ChainRig.
    btCapsuleShape capsule(0.05f, 0.25f);
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < kCharacters * 8; ++i) {
        // A mass of zero makes the body immovable by forces, and with no motion state Bullet has
        // nothing to read a kinematic transform from, so the one set in the loop stands.
        btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &capsule);
        bodies.push_back(std::make_unique<btRigidBody>(info));
        // The new flag is added to those the body already has, which the constructor set from its
        // zero mass.
        bodies.back()->setCollisionFlags(bodies.back()->getCollisionFlags() |
                                         btCollisionObject::CF_KINEMATIC_OBJECT);
        // Keeps Bullet from putting the bodies to sleep, so every step handles all of them.
        bodies.back()->setActivationState(DISABLE_DEACTIVATION);
        // As our ragdolls' bodies, those of one ragdoll never meet.
        world.addRigidBody(bodies.back().get(), 2, 1);
    }
    float wave = 0.0f;
    for (auto _ : state) {
        wave += 0.1f;
        const std::vector<QsTransform> model = ChainModel(wave);
        for (int i = 0; i < kCharacters; ++i) {
            for (size_t b = 0; b < 8; ++b) {
                btTransform t;
                t.setIdentity();
                // The same spacing of 3 units along x as in the ragdoll benchmark, here added by
                // hand; rotation stays identity because ChainModel turns nothing.
                t.setOrigin(btVector3(model[b].translation.x + 3.0f * static_cast<float>(i),
                                      model[b].translation.y, model[b].translation.z));
                // Bodies lie in one flat list, eight to a ragdoll: body 3 of ragdoll 2 is number
                // 19.
                bodies[static_cast<size_t>(i) * 8 + b]->setWorldTransform(t);
            }
        }
        // With zero substeps Bullet takes a single step of exactly kStep. Its default would cut
        // the time into fixed steps of 1/60 and do a different amount of work.
        world.stepSimulation(kStep, 0);
    }
    // The bodies are declared after the world and so are freed before it; they have to leave it
    // first, or it would be left holding dead pointers.
    for (auto& body : bodies) {
        world.removeRigidBody(body.get());
    }
}
BENCHMARK(BM_BulletBodiesSetDirectly);

// The sample animal's files, read once and handed out again on every request.
class CachedSampleFiles final : public IBehaviorAssetSource {
public:
    // The path alone is the key, so the type counts only on the first request for a path; later
    // ones get the same resource whatever type they pass.
    ResourceHandle Request(const std::u16string& path, int32_t type) override {
        // A missing path gets an empty handle here, which is filled in below. References into a
        // std::map stay valid, so slot can be used to the end.
        auto& slot = m_cache[path];
        if (slot) {
            return slot;
        }
        // Each character is narrowed to one byte, so paths must be plain ASCII.
        std::string name(path.begin(), path.end());
        const size_t slash = name.rfind('/');
        // A second Retail folder goes between directory and file name:
        // Actors/SampleAnimal/Behavior/SampleAnimal.hkx is read from
        // data/Retail/Actors/SampleAnimal/Behavior/Retail/SampleAnimal.hkx. The path needs at
        // least one slash.
        std::string file = std::string(AMV_SAMPLE_DATA_DIR) + "/data/Retail/" +
                           name.substr(0, slash) + "/Retail/" + name.substr(slash + 1);
        // A dot anywhere in the path counts as an extension already given. Without one, containers
        // get .hkx and the other types .xml.
        if (name.find('.') == std::string::npos) {
            file += type == kContainerResourceType ? ".hkx" : ".xml";
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        ByteVectorStream stream(std::move(bytes));
        const UnicodeStringToken token(path.c_str());
        if (type == kContainerResourceType) {
            auto* r = new HkxContainerResource(token);
            // The cached handle takes hold of the new object before Load runs, so nothing else has
            // to free it.
            slot = ResourceHandle(r);
            r->Load(stream);
        } else if (type == kAnimationResourceType) {
            auto* r = new AnimationAsset(token);
            slot = ResourceHandle(r);
            r->Load(stream);
        } else {
            auto* r = new CharacterDataAsset(token);
            slot = ResourceHandle(r);
            r->Load(stream);
        }
        return slot;
    }

private:
    std::map<std::u16string, ResourceHandle> m_cache;
};

// Every file the character asks for goes through the given source. The first call therefore reads
// the disk, and later calls with the same source find their files in its cache.
KRIntrusivePointer<BehaviorCharacter> LoadSample(CachedSampleFiles& files) {
    const ResourceHandle project =
        files.Request(u"Actors/SampleAnimal/Behavior/SampleAnimal.hkx", kContainerResourceType);
    KRIntrusivePointer<BehaviorCharacter> character(new BehaviorCharacter(project));
    character->Load(files, u"Actors/SampleAnimal", u"SampleAnimal_",
                    StringToken("SampleAnimalGraph"), EntityHandle());
    return character;
}

void BM_CharacterLoad(benchmark::State& state) {
    CachedSampleFiles files;
    LoadSample(files); // every file read once before timing
    for (auto _ : state) {
        // The temporary character dies at the end of this statement, so each iteration times its
        // destruction as well as its loading.
        benchmark::DoNotOptimize(LoadSample(files).Get());
    }
}
BENCHMARK(BM_CharacterLoad);

void BM_CharacterClone(benchmark::State& state) {
    CachedSampleFiles files;
    const KRIntrusivePointer<BehaviorCharacter> first = LoadSample(files);
    for (auto _ : state) {
        // The clone is released at the end of each iteration, as the loaded character is in
        // BM_CharacterLoad, so both figures include the teardown.
        KRIntrusivePointer<BehaviorCharacter> clone(first->Clone(files, EntityHandle(), false));
        benchmark::DoNotOptimize(clone.Get());
    }
}
BENCHMARK(BM_CharacterClone);

} // namespace

BENCHMARK_MAIN();
