// The steering nodes beside their floors: a turn node's sampling (16 samples of a three-clip
// synchronised blend) against reading those clips' root motions directly; one pick-best choice
// over 8 clips against the 8 root-motion reads alone; and a transition effect's generate with
// position and direction steering against the plain blend of a transition without one.
#include "animation/nodes/KRAlignGenerator.h"
#include "animation/nodes/KRBlendingTransitionEffect.h"
#include "animation/nodes/KRPickBestGenerator.h"
#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/graph/Character.h"
#include "platform/behavior/graph/Nodes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The size of the character's pose and of the effect's outputs; the clips below carry tracks for
// the first 6 bones only.
constexpr size_t kBones = 22;
constexpr int32_t kSamples = 16;

// Builds a one-second clip with 6 bone tracks of 5 evenly spaced keys. Bone 0 turns steadily up to
// the given angle, and the rest stay unturned, raised by 0.2. With 90 degrees the middle key has
// share 0.5, so bone 0 stands at 45 degrees, about 0.785 radians.
std::shared_ptr<amv::anim::Clip> TurnClip(float degrees, float forward) {
    auto clip = std::make_shared<amv::anim::Clip>();
    clip->duration = 1.0f;
    for (uint32_t bone = 0; bone < 6; ++bone) {
        amv::anim::BoneTrack track;
        track.bone = bone;
        for (int i = 0; i <= 4; ++i) {
            const float share = static_cast<float>(i) / 4.0f;
            amv::anim::ClipKey key;
            key.time = share;
            key.transform.translation = {0.0f, bone == 0 ? 0.0f : 0.2f, forward * share};
            key.transform.rotation =
                amv::anim::YawRotation(bone == 0 ? degrees * share * 0.017453292f : 0.0f);
            track.keys.push_back(key);
        }
        clip->boneTracks.push_back(track);
    }
    return clip;
}

// Owns the clip generators and the blender's children, while the blender and each child hold plain
// pointers to them. The objects sit behind unique_ptr, so their addresses hold as the vectors
// grow, and the blender, declared last, is destroyed first.
struct Clips {
    std::vector<std::unique_ptr<amv::behavior::ClipGenerator>> generators;
    std::vector<std::unique_ptr<amv::behavior::BlenderChild>> children;
    amv::behavior::Blender blender;

    explicit Clips(const std::vector<std::shared_ptr<amv::anim::Clip>>& clips) {
        blender.flags =
            amv::behavior::Blender::FLAG_SYNC | amv::behavior::Blender::FLAG_PARAMETRIC_BLEND;
        for (size_t i = 0; i < clips.size(); ++i) {
            generators.push_back(std::make_unique<amv::behavior::ClipGenerator>());
            generators.back()->Bind(clips[i]);
            children.push_back(std::make_unique<amv::behavior::BlenderChild>());
            children.back()->generator = generators.back().get();
            // Spreads the weights evenly from 0 to 1: three clips get 0, 0.5 and 1. At least two
            // clips are needed, since a single one would divide zero by zero.
            children.back()->weight = static_cast<float>(i) / static_cast<float>(clips.size() - 1);
            blender.children.push_back(children.back().get());
        }
    }
};

// One character shared by the benchmarks, made at the first call with its pose already sized.
// Callers fetch it before their timed loop, so its making is not measured.
amv::behavior::PlainCharacter& Character() {
    static amv::behavior::PlainCharacter character = [] {
        amv::behavior::PlainCharacter made;
        made.pose.resize(kBones);
        return made;
    }();
    return character;
}

void TurnSampling(benchmark::State& state) {
    // The order matters: at weights 0, 0.5 and 1 stand the 90 degree turn, the still clip and the
    // -90 degree turn, the same order as the floor's array.
    Clips clips({TurnClip(90.0f, 0.0f), TurnClip(0.0f, 0.0f), TurnClip(-90.0f, 0.0f)});
    KRAlignGenerator turn;
    turn.generator = {&clips.blender};
    turn.numSamples = kSamples;
    amv::behavior::Context context;
    context.character = &Character();
    for (auto _ : state) {
        turn.TakeSamples(context);
        benchmark::DoNotOptimize(turn.samples.data());
    }
}
BENCHMARK(TurnSampling);

// The same 16 facings from the clips' root motions read and blended by hand.
void TurnSamplingFloor(benchmark::State& state) {
    const std::shared_ptr<amv::anim::Clip> clips[3] = {TurnClip(90.0f, 0.0f), TurnClip(0.0f, 0.0f),
                                                       TurnClip(-90.0f, 0.0f)};
    std::vector<amv::anim::Vec3> samples(kSamples);
    for (auto _ : state) {
        for (int32_t i = 0; i < kSamples; ++i) {
            // Runs from 0 to 1 with both ends included, hence the division by 15 and not 16.
            const float p = static_cast<float>(i) / static_cast<float>(kSamples - 1);
            const int32_t below = p < 0.5f ? 0 : 1;
            // Maps each half of the range onto 0 to 1. Sample 6 has p = 0.4, so it lies between
            // clips 0 and 1 with w = 0.8; sample 9 has p = 0.6, so it lies between clips 1 and 2
            // with w = 0.2.
            const float w = (p - 0.5f * static_cast<float>(below)) * 2.0f;
            const amv::anim::QsTransform a = clips[below]->RootMotion(0.0f, 0.0f, 1);
            const amv::anim::QsTransform b =
                clips[std::min(below + 1, 2)]->RootMotion(0.0f, 0.0f, 1);
            const amv::anim::QsTransform m = amv::anim::Interpolate(a, b, w);
            // The facing is the z axis turned by the blended rotation.
            samples[static_cast<size_t>(i)] = amv::anim::Rotate(m.rotation, {0.0f, 0.0f, 1.0f});
        }
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(TurnSamplingFloor);

// Turns run from -60 to 45 degrees in steps of 15 and forward travel from 0.2 to 1.6, so each
// candidate differs in both. Clip 4 goes straight on, by 1.0.
std::vector<std::shared_ptr<amv::anim::Clip>> EightClips() {
    std::vector<std::shared_ptr<amv::anim::Clip>> clips;
    for (int i = 0; i < 8; ++i) {
        clips.push_back(TurnClip(-60.0f + 15.0f * static_cast<float>(i), 0.2f * (1.0f + i)));
    }
    return clips;
}

void PickBestChoice(benchmark::State& state) {
    const auto clips = EightClips();
    std::vector<std::unique_ptr<amv::behavior::ClipGenerator>> generators;
    // Declared after the generators, whose plain pointers it holds, so it is destroyed before
    // them.
    KRPickBestGenerator pick;
    for (const auto& clip : clips) {
        generators.push_back(std::make_unique<amv::behavior::ClipGenerator>());
        generators.back()->Bind(clip);
        pick.generators.push_back(generators.back().get());
    }
    pick.targetPosition = {1.0f, 0.0f, 3.0f, 0.0f};
    pick.scoreDirection = true;
    // Points along x, at right angles to the z axis on which the clips travel.
    pick.targetDirection = {1.0f, 0.0f, 0.0f, 0.0f};
    amv::behavior::Context context;
    context.character = &Character();
    for (auto _ : state) {
        benchmark::DoNotOptimize(pick.Choose(context));
    }
}
BENCHMARK(PickBestChoice);

void PickBestFloor(benchmark::State& state) {
    const auto clips = EightClips();
    for (auto _ : state) {
        for (const auto& clip : clips) {
            // Each result is kept from the optimiser, which could otherwise drop a read whose
            // value nobody uses.
            benchmark::DoNotOptimize(clip->RootMotion(0.0f, clip->duration, 0));
        }
    }
}
BENCHMARK(PickBestFloor);

struct Outputs {
    amv::behavior::GeneratorOutput from;
    amv::behavior::GeneratorOutput to;
    amv::behavior::GeneratorOutput out;

    Outputs() {
        for (auto* o : {&from, &to, &out}) {
            // Sizing comes first: the loop below writes pose entries up to index 21.
            o->Size(kBones, 0, 0, 0);
            o->SetValid(amv::behavior::Track::Pose);
            o->SetValid(amv::behavior::Track::RootMotion);
        }
        to.RootMotion().translation = {0.0f, 0.0f, 0.04f};
        to.RootMotion().rotation = amv::anim::YawRotation(0.02f);
        for (size_t i = 0; i < kBones; ++i) {
            // The two poses differ by 0.01 in x on every bone, so their blend is never between
            // equal inputs.
            from.Pose()[i].translation = {0.0f, 0.1f, 0.05f * static_cast<float>(i)};
            to.Pose()[i].translation = {0.01f, 0.1f, 0.05f * static_cast<float>(i)};
        }
    }
};

void EffectGenerateSteering(benchmark::State& state) {
    Outputs outputs;
    // No clip is bound to these two; they are only handed to Activate, and the data blended comes
    // from Outputs.
    amv::behavior::ClipGenerator from;
    amv::behavior::ClipGenerator to;
    KRBlendingTransitionEffect effect;
    effect.duration = 0.3f;
    effect.enableInterpolatePosition = true;
    effect.enableInterpolateDirection = true;
    effect.endPositionWS = {2.0f, 0.0f, 3.0f, 0.0f};
    effect.endDirectionWS = {1.0f, 0.0f, 0.0f, 0.0f};
    amv::behavior::Context context;
    context.character = &Character();
    effect.Activate(context, &from, &to);
    // Moves the transition to 0.1 of its 0.3 seconds, a third of the way, which the floor's weight
    // of 0.33 matches. Activate must come before it, and with no Update inside the loop, no pass
    // moves the transition on.
    effect.Update(context, 0.1f);
    for (auto _ : state) {
        effect.Generate(context, outputs.from, outputs.to, outputs.out);
        benchmark::DoNotOptimize(outputs.out.WorldFromModel());
    }
}
BENCHMARK(EffectGenerateSteering);

void EffectGenerateFloor(benchmark::State& state) {
    Outputs outputs;
    for (auto _ : state) {
        outputs.out.Blend(outputs.from, outputs.to, 0.33f);
        benchmark::DoNotOptimize(outputs.out.Pose().data());
    }
}
BENCHMARK(EffectGenerateFloor);

} // namespace

BENCHMARK_MAIN();
