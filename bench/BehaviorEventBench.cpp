// The behaviour graph's events and climbs beside their floors: dispatching 1,000 mixed event
// names against sending the same messages with every name already read; and building the
// routes over a 256-node climb tree against a breadth-first search from every node.
#include "animation/climb/ClimbPathPlanner.h"
#include "animation/events/BehaviorAIEventTranslator.h"
#include "animation/events/BehaviorEventDispatcher.h"
#include "bench/GameMessageTypesMain.h"
#include "core/refs/EntityHandle.h"
#include "messages/EntityNameValueMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ParticleEventMessages.h"
#include "messages/SoundMessages.h"
#include "world/ParticleService.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

namespace {

constexpr int kEvents = 1000;
constexpr int32_t kClimbNodes = 256;

// The position of each name matters: the floor's switch uses the same index to choose the message
// it sends. A name added, removed or moved here needs the same change there.
const char* const kNames[] = {
    "SFX_Footstep",
    "SFX_Roar_#3",
    "PHY_ProxyOff",
    "SAT_PathComplete",
    "PRT_Footsteps/DirtPuff@FrontLeftFoot",
    "PRTA_Sparks@Head",
    "CAM_Orbit@0.5",
    "GoBackLocomotion",
    "Note_Contact",
};
// Counted from the array, so the cycle follows the list. With nine names, 1,000 events give the
// first name 112 turns and each of the others 111.
constexpr int kKinds = static_cast<int>(sizeof(kNames) / sizeof(kNames[0]));

// The id 42 is also written out in the floor, where messages are sent by number, so the two must
// agree.
EntityHandle Animal() {
    EntityHandle handle;
    handle.Assign(42, nullptr);
    return handle;
}

void DispatchMixedNames(benchmark::State& state) {
    KRMessageManager bus;
    KRBehaviorEventDispatcher dispatcher(&bus);
    const EntityHandle animal = Animal();
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            // Every sound plays: a fresh batch for each.
            dispatcher.ResetSoundFilter();
            dispatcher.DispatchEvent(kNames[i % kKinds], animal);
        }
    }
    // Counts events, not iterations, so the reported rate is events a second and can be set beside
    // the floor's.
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(DispatchMixedNames);

// The same messages, built from what the names say, read once beforehand.
void SendReadMessagesFloor(benchmark::State& state) {
    KRMessageManager bus;
    KRBehaviorAIEventTranslator translator(&bus);
    const EntityHandle animal = Animal();
    // All tokens are made before the loop. What the floor leaves out is thus the reading of names
    // and the making of tokens from them.
    const StringToken footstep("Footstep");
    const StringToken roar("Roar");
    const StringToken proxyOff("ProxyOff");
    const StringToken pathComplete("PathComplete");
    const StringToken frontLeftFoot("FrontLeftFoot");
    const StringToken head("Head");
    const StringToken orbit("Orbit");
    // Shows what the dispatcher has to work out from PRT_Footsteps/DirtPuff@FrontLeftFoot: the
    // prefix goes, the part after @ becomes a token of its own, and the rest gains a folder and an
    // extension.
    const UnicodeStringToken dirtPuff(u"particles/Footsteps/DirtPuff.psys");
    const UnicodeStringToken sparks(u"particles/Sparks.psys");
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            switch (i % kKinds) {
            case 0: {
                PlaySoundFromEntityMessage message;
                message.SetSoundName(footstep);
                bus.SendToTarget(42, &message);
                break;
            }
            // For SFX_Roar_#3 the number becomes the option and the name goes in as the second
            // name, where the plain sound in case 0 sets the sound name instead.
            case 1: {
                PlaySoundFromEntityMessage message;
                message.SetOption(3);
                message.SetSecondName(roar);
                bus.SendToTarget(42, &message);
                break;
            }
            case 2: {
                EntityNameValueMessage message(animal, proxyOff);
                bus.SendToTarget(42, &message);
                break;
            }
            // This one still goes through the translator, which picks the message, but it is
            // handed a token that is already made.
            case 3:
                translator.TranslateEvent(pathComplete, animal);
                break;
            // Both particle messages carry the animal's id inside them and go out with Send, not
            // to a target.
            case 4: {
                ParticleTriggerEventMessage message(42, frontLeftFoot, dirtPuff);
                bus.Send(&message);
                break;
            }
            case 5: {
                ParticleAttachRequest message(42, sparks, head, true);
                bus.Send(&message);
                break;
            }
            case 6: {
                EntityNameValueMessage message(animal, orbit, 0.5f);
                bus.Send(&message);
                break;
            }
            case 7: {
                KRMessage message(MsgType::GoBackLocomotionTriggered);
                bus.SendToTarget(42, &message);
                break;
            }
            // Index 8 is Note_Contact, for which the floor sends nothing: 111 of the 1,000 events
            // cost only the loop and the switch.
            default:
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(SendReadMessagesFloor);

// A bushy tree: each node hangs from one of the nodes a little before it.
std::vector<ClimbNode> ClimbTree() {
    std::vector<ClimbNode> nodes(static_cast<size_t>(kClimbNodes));
    // The seed is fixed, so both climb benchmarks, and every run of them, work on the same tree.
    uint32_t seed = 12345u;
    for (int32_t i = 0; i < kClimbNodes; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which this kind of generator relies on; a signed
        // type would make the overflow undefined.
        seed = seed * 1664525u + 1013904223u;
        // Taken from the upper bits, since the lowest bits of such a generator repeat after very
        // few steps. The result is 1 to 4.
        const int32_t back = 1 + static_cast<int32_t>((seed >> 16) % 4u);
        // A parent's index is below its child's, so the links can't form a loop and all lead to
        // node 0, the only one with -1. Node 10 with back 3 hangs from 7; node 2 with back 4 would
        // give -2 and is held at 0.
        nodes[static_cast<size_t>(i)].parent = i == 0 ? -1 : std::max(0, i - back);
        nodes[static_cast<size_t>(i)].position = {
            static_cast<float>(i % 7), 0.1f * static_cast<float>(i), static_cast<float>(i % 5)};
    }
    return nodes;
}

void BuildClimbRoutes(benchmark::State& state) {
    const std::vector<ClimbNode> nodes = ClimbTree();
    // The planner is kept across iterations, so each Build runs on one that has already been used.
    ClimbPathPlanner planner;
    for (auto _ : state) {
        if (!planner.Build({0.0f, 0.0f, 0.0f}, nodes)) {
            // A refused tree ends the benchmark with an error instead of reporting the time of a
            // build that didn't happen.
            state.SkipWithError("refused");
            return;
        }
        benchmark::DoNotOptimize(planner.GetNodeOrder().data());
    }
}
BENCHMARK(BuildClimbRoutes);

// Every node's hop counts and predecessors by a breadth-first search over the same links.
void BreadthFirstFromEveryNodeFloor(benchmark::State& state) {
    const std::vector<ClimbNode> nodes = ClimbTree();
    const auto n = static_cast<size_t>(kClimbNodes);
    // Each parent link is entered at both ends, so the search can go up as well as down. This is
    // done once, outside the timing.
    std::vector<std::vector<int32_t>> links(n);
    for (size_t i = 0; i < n; ++i) {
        if (nodes[i].parent >= 0) {
            links[i].push_back(nodes[i].parent);
            links[static_cast<size_t>(nodes[i].parent)].push_back(static_cast<int32_t>(i));
        }
    }
    // One row of 256 for each starting node, 65,536 entries in all: the hops from one node to
    // another are at from * n + to.
    std::vector<int32_t> distance(n * n);
    std::vector<int32_t> predecessor(n * n);
    std::deque<int32_t> queue;
    for (auto _ : state) {
        // Only the distances need clearing, as they mark what has been visited. The tree is
        // connected, so every search reaches all nodes and overwrites its whole row of
        // predecessors.
        std::fill(distance.begin(), distance.end(), ClimbNodeGraph::kNone);
        for (size_t from = 0; from < n; ++from) {
            int32_t* row = &distance[from * n];
            int32_t* before = &predecessor[from * n];
            row[from] = 0;
            // The start is its own predecessor, which gives a walk back along the route a place to
            // stop.
            before[from] = static_cast<int32_t>(from);
            queue.assign(1, static_cast<int32_t>(from));
            while (!queue.empty()) {
                const int32_t at = queue.front();
                queue.pop_front();
                for (const int32_t next : links[static_cast<size_t>(at)]) {
                    // Nodes leave the queue in order of distance, so the first visit already has
                    // the fewest hops. Skipping visited nodes also stops the search from running
                    // back and forth along a link.
                    if (row[next] == ClimbNodeGraph::kNone) {
                        row[next] = row[at] + 1;
                        before[next] = at;
                        queue.push_back(next);
                    }
                }
            }
        }
        benchmark::DoNotOptimize(distance.data());
        benchmark::DoNotOptimize(predecessor.data());
    }
}
BENCHMARK(BreadthFirstFromEveryNodeFloor);

} // namespace

int main(int argc, char** argv) {
    return RunWithGameMessageTypes(argc, argv);
}
