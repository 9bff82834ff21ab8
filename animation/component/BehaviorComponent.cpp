/*
 * Lets game code drive one animated entity's behaviour graph: it sets variables and sends events
 * by name, advances the graph, asks for bone matrices and passes poses on for drawing. Update
 * advances the graph and sends copies of the character's queued events to the dispatcher;
 * ProcessEvents later drains that same queue into the graph. SizeOutput prepares a frame's output
 * and StorePose spreads the finished pose to the bone queries, the character and the entity. The
 * graph is reached through m_character, while the node pointers and sizes cached beside it belong
 * to one character and are renewed by SetCharacter and ActivateAt. A new component has to go
 * through Initialise or ActivateAt before its scale and surface nodes are known.
 */
#include "animation/component/BehaviorComponent.h"

#include "animation/character/BehaviorCharacter.h"
#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/component/NamedNodeTree.h"
#include "animation/nodes/KRScaleModifier.h"
#include "animation/nodes/NodeSupport.h"
#include "app/flow/StoryDataReads.h"
#include "core/math/Matrix44.h"
#include "platform/behavior/anim/Pose.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"
#include "world/WorldKeys.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

const StringToken kKeyBoneForHeadPosition("BoneForHeadPosition");
const StringToken kKeyVariableTable("VariableTable");
const StringToken kKeyIsBabyAnimal("IsBabyAnimal");
const StringToken kKeyBabyHeadScale("babyAnimalHeadScale");
const StringToken kKeyBabyEarScale("babyAnimalEarScale");
// Step size written into the contexts made in this source. The real frame time goes to the graph
// as a separate argument in Update, so the two can differ.
constexpr float kComponentStep = 1.0f / 30.0f;

// Matches the marker anywhere in the name, not just at the start: "Tiger_SFX_Roar" counts as well.
// A null name gives false, which SendEventByName relies on to turn null away.
bool HasSoundPrefix(const char* name) {
    return name != nullptr && std::strstr(name, "SFX_") != nullptr;
}

// Strictly a number in the "C" form, the whole word.
bool ParseWholeFloat(const std::string& word, float& out) {
    if (word.empty()) {
        return false;
    }
    const char* first = word.data();
    const char* last = first + word.size();
    // from_chars stops at the first character that does not fit and ignores the locale. "1.5x"
    // therefore ends before the x and fails the pointer test, and "inf" parses but fails isfinite.
    // A refused word may still have changed out, so callers use it only after true.
    const auto result = std::from_chars(first, last, out, std::chars_format::general);
    return result.ec == std::errc() && result.ptr == last && std::isfinite(out);
}

} // namespace

AnimXf XfFromMatrix(const Matrix44& matrix) {
    float values[16];
    for (int i = 0; i < 16; ++i) {
        // Row by row: i = 6 reads row 1, column 2. MatrixFromXf passes its sixteen floats in one
        // block the other way, so both must keep to the same layout.
        values[i] = matrix.At(i / 4, i % 4);
    }
    return amv::anim::FromMatrix(values);
}

Matrix44 MatrixFromXf(const AnimXf& transform) {
    float values[16];
    amv::anim::ToMatrix(transform, values);
    return Matrix44(values);
}

// Fills in what can be read from the entity and the character but leaves the graph untouched:
// linking and activation wait for Initialise. The shared null services stand in for a null
// pointer, so m_services can be used without a check.
BehaviorComponent::BehaviorComponent(const BehaviorComponentSetup& setup)
    : m_character(setup.character), m_messages(setup.messages), m_physics(setup.physics),
      m_world(setup.world), m_contextService(setup.contextService),
      m_componentType(setup.componentType), m_entity(setup.entity), m_fromCache(setup.fromCache),
      m_services(setup.services != nullptr ? setup.services
                                           : &NullBehaviorComponentServices::Shared()) {
    if (IKRPropertyContainer* properties = EntityProperties()) {
        // The head bone's name and the variable table come from the entity, not from the
        // character, which is why SetCharacter leaves both alone.
        m_headBoneName =
            story_data::ReadToken(*properties, kKeyBoneForHeadPosition, StringToken("Head"));
        m_variableTable = rule_description::ReadMap(*properties, kKeyVariableTable);
    } else {
        m_headBoneName = StringToken("Head");
    }
    SimpleCharacter* character = GetCharacter();
    if (character != nullptr && character->GetSetup() != nullptr) {
        m_ribcageBone = findRibcageBone(character->GetSetup()->animationSkeleton);
    }
    // Both calls read the skeleton through m_character. Without a character the sizes become 0 and
    // the skeleton copy null, and then bone queries fail and poses are not published.
    ComputeOutputSizes();
    CopyPoseSkeleton();
}

BehaviorComponent::~BehaviorComponent() = default;

SimpleCharacter* BehaviorComponent::GetCharacter() const {
    return m_character ? m_character->GetCharacter() : nullptr;
}

amv::behavior::BehaviorGraph* BehaviorComponent::GetGraph() const {
    return m_character ? m_character->GetBehaviorGraph() : nullptr;
}

IKRPropertyContainer* BehaviorComponent::EntityProperties() const {
    return m_entity.Get();
}

// An entity that is gone or has no scale value counts as scale 1, so a caller can multiply by the
// result without a test.
float BehaviorComponent::EntityScale() const {
    const IKRPropertyContainer* properties = EntityProperties();
    // Through every layer: an animal's scale may come from its description.
    const float* scale = properties != nullptr
                             ? properties->GetValueOrDefault<float>(kWorldKeyEntityScale, nullptr)
                             : nullptr;
    return scale != nullptr ? *scale : 1.0f;
}

// Built anew for each use, so it reflects the character held at that moment. Without a character,
// the character and project data fields are null.
amv::behavior::Context BehaviorComponent::MakeContext(float stepSize) const {
    amv::behavior::Context context;
    context.character = GetCharacter();
    context.world = m_world;
    context.projectData = m_character ? m_character->GetProjectData() : nullptr;
    context.extra = m_contextService;
    context.stepSize = stepSize;
    return context;
}

// Variables.

bool BehaviorComponent::SetVariableNumber(const char* name, float real, int32_t integer) {
    amv::behavior::BehaviorGraph* graph = GetGraph();
    // Null graph, null name and unknown name all end up as index -1, so a single test covers them
    // and graph is known to be non-null below it.
    const int32_t index = graph != nullptr && name != nullptr ? graph->FindVariable(name) : -1;
    if (index < 0) {
        return false;
    }
    // The variable's declared type picks the value, not the setter that was called.
    // SetFloatVariable with 2.7 stores 2.7 in a real variable and 2 in an int one.
    if (graph->GetVariables()[static_cast<size_t>(index)].type ==
        amv::behavior::VariableType::Real) {
        return graph->SetReal(index, real);
    }
    return graph->SetInt(index, integer);
}

bool BehaviorComponent::SetFloatVariable(const char* name, float value) {
    // Whole numbers for int and bool variables, within their range.
    const float limit = 2147483520.0f;
    const int32_t integer =
        std::isfinite(value) ? static_cast<int32_t>(std::clamp(value, -limit, limit)) : 0;
    return SetVariableNumber(name, value, integer);
}

bool BehaviorComponent::GetFloatVariable(const char* name, float& out) const {
    const amv::behavior::BehaviorGraph* graph = GetGraph();
    const int32_t index = graph != nullptr && name != nullptr ? graph->FindVariable(name) : -1;
    if (index < 0) {
        return false;
    }
    // Any variable type is read as a float, and the int and bool getters build on this. Whole
    // numbers above 2^24 may be rounded: 16777217 comes back as 16777216.
    out = graph->GetNumber(index);
    return true;
}

bool BehaviorComponent::SetIntVariable(const char* name, int32_t value) {
    // Both forms travel together: an int variable takes the exact value, a real one the nearest
    // float.
    return SetVariableNumber(name, static_cast<float>(value), value);
}

bool BehaviorComponent::GetIntVariable(const char* name, int32_t& out) const {
    float value = 0.0f;
    if (!GetFloatVariable(name, value)) {
        return false;
    }
    // The same clamp as in SetFloatVariable, since a real variable can hold a number no int32_t
    // can. The fraction is cut toward zero: -2.7 reads as -2.
    const float limit = 2147483520.0f;
    out = std::isfinite(value) ? static_cast<int32_t>(std::clamp(value, -limit, limit)) : 0;
    return true;
}

bool BehaviorComponent::SetBoolVariable(const char* name, bool value) {
    return SetIntVariable(name, value ? 1 : 0);
}

bool BehaviorComponent::GetBoolVariable(const char* name, bool& out) const {
    float value = 0.0f;
    if (!GetFloatVariable(name, value)) {
        return false;
    }
    // Any value other than zero is true, so 0.25 in a real variable is true here although
    // GetIntVariable would give 0.
    out = value != 0.0f;
    return true;
}

bool BehaviorComponent::GetVectorVariable(const char* name, float& out) const {
    return GetFloatVariable(name, out);
}

void BehaviorComponent::SetVariableFromText(const char* text) {
    if (text == nullptr) {
        return;
    }
    std::vector<std::string> parts;
    std::string current;
    bool inWord = false;
    for (const char* c = text;; ++c) {
        // The terminator is treated like a space before the loop ends, so the last word is stored
        // too. Runs of spaces make no empty words: "Speed  2.5" gives "Speed" and "2.5". A tab is
        // not a separator and stays inside its word.
        if (*c == ' ' || *c == '\0') {
            if (inWord) {
                parts.push_back(current);
                current.clear();
                inWord = false;
            }
            if (*c == '\0') {
                break;
            }
        } else {
            current += *c;
            inWord = true;
        }
    }
    float value = 0.0f;
    // Exactly two words are needed. "Speed 2.5 3" has three and "Speed fast" has no number, so
    // neither sets anything.
    if (parts.size() == 2 && ParseWholeFloat(parts[1], value)) {
        SetFloatVariable(parts[0].c_str(), value);
    }
}

// The token methods from here on forward to the versions taking a C string. The setters and
// SendEvent drop the result, so a caller that must know whether the name exists has to use those
// versions directly.
bool BehaviorComponent::GetFloat(const StringToken& name, float& out) {
    return GetFloatVariable(name.CStr(), out);
}
void BehaviorComponent::SetFloat(const StringToken& name, float value) {
    SetFloatVariable(name.CStr(), value);
}
bool BehaviorComponent::GetInt(const StringToken& name, int32_t& out) {
    return GetIntVariable(name.CStr(), out);
}
void BehaviorComponent::SetInt(const StringToken& name, int32_t value) {
    SetIntVariable(name.CStr(), value);
}
void BehaviorComponent::SetBool(const StringToken& name, bool value) {
    SetBoolVariable(name.CStr(), value);
}
void BehaviorComponent::SendEvent(const StringToken& name) {
    SendEventByName(name.CStr());
}
void BehaviorComponent::GetReferenceTransform(Matrix44& out) {
    GetHeadWorldTransform(out);
}

// Takes the graph down and up again without collecting its nodes or resetting the character's pose
// and placement. Use ActivateAt when those must be renewed.
void BehaviorComponent::RestartGraph() {
    amv::behavior::BehaviorGraph* graph = GetGraph();
    if (graph == nullptr) {
        return;
    }
    amv::behavior::Context context = MakeContext(kComponentStep);
    graph->Deactivate(context);
    graph->Activate(context);
}

// Events.

const char* BehaviorComponent::GetEventName(int32_t id) const {
    const amv::behavior::BehaviorGraph* graph = GetGraph();
    // An id outside the list gives an empty string instead of null, so callers can pass the result
    // straight to strcmp. Otherwise the pointer refers to the graph's own name list and must not
    // be kept longer than that list.
    if (graph == nullptr || id < 0 || static_cast<size_t>(id) >= graph->GetEventNames().size()) {
        return "";
    }
    return graph->GetEventNames()[static_cast<size_t>(id)].c_str();
}

int32_t BehaviorComponent::GetEventId(const char* name) {
    const amv::behavior::BehaviorGraph* graph = GetGraph();
    const int32_t id = graph != nullptr && name != nullptr ? graph->FindEvent(name) : -1;
    // A failed lookup keeps the id of the last event that was found.
    if (id >= 0) {
        m_lastEventId = id;
    }
    return id;
}

void BehaviorComponent::GetEventNames(std::vector<std::string>& out) const {
    const amv::behavior::BehaviorGraph* graph = GetGraph();
    out = graph != nullptr ? graph->GetEventNames() : std::vector<std::string>{};
}

void BehaviorComponent::GetVariableNames(std::vector<std::string>& out) const {
    out.clear();
    if (const amv::behavior::BehaviorGraph* graph = GetGraph()) {
        for (const amv::behavior::Variable& variable : graph->GetVariables()) {
            out.push_back(variable.name);
        }
    }
}

// Has three outcomes. An event the graph knows is queued for it, an unknown one carrying the sound
// marker goes straight to the dispatcher, and any other is refused. Disabled events refuse all
// three, sounds included.
bool BehaviorComponent::SendEventByName(const char* name) {
    if (m_eventsDisabled) {
        return false;
    }
    const int32_t id = GetEventId(name);
    if (id < 0) {
        if (!HasSoundPrefix(name)) {
            return false;
        }
        // A sound the graph does not know is played at once.
        Dispatcher().ResetSoundFilter();
        Dispatcher().DispatchEvent(name, m_entity);
        return true;
    }
    // Sends an extra stop sound at once, and the event itself still goes into the queue, so the
    // graph reacts to it as well. The name cannot be null here because a null one gets no id.
    if (std::strcmp(name, "StopNow") == 0) {
        Dispatcher().ResetSoundFilter();
        Dispatcher().DispatchEvent("SFX_NULL_Stop_Tiger_StopNow", m_entity);
    }
    return QueueEvent(id, nullptr);
}

// Does not look at m_eventsDisabled; only SendEventByName does. The payload pointer is passed on
// as it is, so what it points to must last until ProcessEvents has taken the event.
bool BehaviorComponent::QueueEvent(int32_t id, void* payload) {
    SimpleCharacter* character = GetCharacter();
    if (character == nullptr) {
        return false;
    }
    // The root graph's ids are the linked ids: no translation on the way in.
    character->GetEventQueue().Push({id, payload});
    return true;
}

void BehaviorComponent::DispatchOutputEvents() {
    // Cleared before the early return, so GetDispatchedEvents is empty after an update with
    // nothing queued instead of showing the previous one's events.
    m_dispatchQueue.Clear();
    SimpleCharacter* character = GetCharacter();
    if (character == nullptr || character->GetEventQueue().Size() == 0) {
        return;
    }
    // A copy: the graph still handles them in the pose update.
    m_dispatchQueue.CopyPendingEvents(character->GetEventQueue());
    Dispatcher().ResetSoundFilter();
    bool begin = false;
    bool end = false;
    for (size_t i = 0; i < m_dispatchQueue.Size(); ++i) {
        const amv::behavior::Event& queued = m_dispatchQueue.At(i);
        const char* name = GetEventName(queued.id);
        // Checked before the filter below, so a root-motion marker counts even when its id is 0
        // and it is not dispatched itself.
        begin = begin || std::strcmp(name, "RDE_Begin") == 0;
        end = end || std::strcmp(name, "RDE_End") == 0;
        if (queued.id < 1 || name[0] == '\0') {
            continue;
        }
        Dispatcher().DispatchEvent(name, m_entity);
    }
    // Decided once for the whole batch, with begin taking precedence: a batch holding both markers
    // leaves the flag set, whatever their order. A batch with neither keeps the earlier value.
    if (begin) {
        m_rootDriven = true;
    } else if (end) {
        m_rootDriven = false;
    }
}

void BehaviorComponent::ProcessEvents(amv::behavior::Context& context) {
    SimpleCharacter* character = GetCharacter();
    amv::behavior::BehaviorGraph* graph = GetGraph();
    if (character == nullptr) {
        return;
    }
    amv::behavior::Event event;
    // Pops until the queue is empty, so an event pushed onto it by a handler is handled in this
    // same call. Without a graph the events are simply removed.
    while (character->GetEventQueue().Pop(event)) {
        // Events with the sound marker are meant for the dispatcher, which receives its copies in
        // DispatchOutputEvents, so they are dropped here instead of reaching the graph.
        if (graph != nullptr && !HasSoundPrefix(GetEventName(event.id))) {
            graph->HandleEvent(context, event);
        }
    }
}

void BehaviorComponent::Update(float dt) {
    amv::behavior::BehaviorGraph* graph = GetGraph();
    // A step of 0.0001 or less in size, as in a paused frame, skips dispatching too. Events queued
    // in the meantime stay in the queue for the next real update.
    if (std::fabs(dt) <= 0.0001f || graph == nullptr) {
        return;
    }
    amv::behavior::Context context = MakeContext(kComponentStep);
    graph->Update(context, dt);
    DispatchOutputEvents();
}

// Bones.

AnimXf BehaviorComponent::BoneModel(int32_t bone) const {
    SimpleCharacter* character = GetCharacter();
    // The bone index is not checked here; callers test it against m_boneCount first.
    const amv::anim::Skeleton* skeleton = character != nullptr && character->GetSetup() != nullptr
                                              ? character->GetSetup()->animationSkeleton
                                              : nullptr;
    if (skeleton == nullptr) {
        return AnimXf{};
    }
    // Until a pose has been stored, or after SetCharacter has cleared it, the sizes differ and the
    // rig's reference pose answers instead. The size test also keeps a pose of another bone count
    // from being read with this skeleton.
    const std::vector<AnimXf>& pose =
        m_modelPose.size() == skeleton->bones.size() ? m_modelPose : skeleton->referencePose;
    AnimXf model = NodeModelTransform(*skeleton, pose, bone);
    // Bone matrices leave here with a unit rotation and scale 1, so the size given to the animal
    // moves a bone's position but does not stretch things placed by its matrix.
    model.rotation = QuatNormalized(model.rotation);
    model.scale = {1.0f, 1.0f, 1.0f};
    return model;
}

bool BehaviorComponent::GetBoneModelTransform(int32_t bone, Matrix44& out) const {
    // Written first so that each failing path hands back the identity and not the caller's old
    // matrix.
    out.SetIdentity();
    if (bone < 0 || static_cast<size_t>(bone) >= m_boneCount) {
        return false;
    }
    out = MatrixFromXf(BoneModel(bone));
    return true;
}

bool BehaviorComponent::GetBoneWorldTransform(int32_t bone, Matrix44& out) {
    out.SetIdentity();
    SimpleCharacter* character = GetCharacter();
    if (bone < 0 || static_cast<size_t>(bone) >= m_boneCount || character == nullptr) {
        return false;
    }
    // The model placement is applied on top of the bone's model transform. It comes from the
    // character, not from the entity's matrix, so the result follows whatever placement the
    // character was last given.
    out = MatrixFromXf(amv::anim::Combine(character->GetWorldFromModel(), BoneModel(bone)));
    return true;
}

int16_t BehaviorComponent::GetBoneIndex(const char* name) const {
    SimpleCharacter* character = GetCharacter();
    if (name == nullptr || name[0] == '\0' || character == nullptr ||
        character->GetSetup() == nullptr || character->GetSetup()->animationSkeleton == nullptr) {
        return -1;
    }
    const amv::anim::Skeleton& skeleton = *character->GetSetup()->animationSkeleton;
    // A linear search on every call, and the ByName queries run it each time. Code that asks for
    // the same bone often should keep the index, but only as long as the character stays the same.
    for (size_t i = 0; i < skeleton.bones.size(); ++i) {
        if (SameBoneName(skeleton.bones[i].name, name)) {
            return static_cast<int16_t>(i);
        }
    }
    return -1;
}

bool BehaviorComponent::GetBoneWorldTransformByName(const StringToken& name, Matrix44& out) {
    const int16_t bone = GetBoneIndex(name.CStr());
    if (bone < 0) {
        out.SetIdentity();
        return false;
    }
    return GetBoneWorldTransform(bone, out);
}

bool BehaviorComponent::GetBoneModelTransformByName(const StringToken& name, Matrix44& out) const {
    const int16_t bone = GetBoneIndex(name.CStr());
    if (bone < 0) {
        out.SetIdentity();
        return false;
    }
    return GetBoneModelTransform(bone, out);
}

void BehaviorComponent::GetHeadWorldTransform(Matrix44& out) {
    GetBoneWorldTransformByName(m_headBoneName, out);
}

void BehaviorComponent::GetRibcageWorldTransform(Matrix44& out) {
    if (m_ribcageBone < 0) {
        // A rig with no ribcage bone answers with the entity's own placement, so callers still get
        // a usable position. The model-space version below uses the identity for the same case.
        const Entity* entity = m_entity.Get();
        out = entity != nullptr ? entity->GetWorldMatrix() : Matrix44();
        return;
    }
    GetBoneWorldTransform(m_ribcageBone, out);
}

void BehaviorComponent::GetRibcageModelTransform(Matrix44& out) const {
    if (m_ribcageBone < 0) {
        out.SetIdentity();
        return;
    }
    GetBoneModelTransform(m_ribcageBone, out);
}

void BehaviorComponent::GetHeadModelTransform(Matrix44& out) const {
    GetBoneModelTransformByName(m_headBoneName, out);
}

// Neutral answers of the queries.

void BehaviorComponent::GetRagdollRootTransform(Matrix44& out) {
    out.SetIdentity();
}
// The queries that return false leave their output parameter unwritten, so a caller must test the
// result before reading it.
bool BehaviorComponent::SampleTravelPoint(const char*, const AnimVec3&, const AnimVec3&,
                                          AnimVec3&) {
    return false;
}
bool BehaviorComponent::GetMinimumTurnRadius(float&) {
    return false;
}
bool BehaviorComponent::GetSpeedOutput(float&) {
    return false;
}
bool BehaviorComponent::IsLocomotionModifierActive() {
    return true;
}
bool BehaviorComponent::GetSideStepPoint(float, float, float, float, AnimVec3&) {
    return false;
}
bool BehaviorComponent::SetClimbOrigin(const char*, float) {
    return false;
}
void BehaviorComponent::SetClimbTarget(const AnimVec3&, const AnimVec3&) {}
bool BehaviorComponent::AdvanceClimb(const AnimVec3&, AnimVec3&) {
    return false;
}
bool BehaviorComponent::PlanDockingPath(const AnimVec3&, const AnimVec3&, const AnimVec3&,
                                        const AnimVec3&, const float&, const float&) {
    return false;
}
int32_t BehaviorComponent::GetDockingPointCount() {
    return 0;
}
bool BehaviorComponent::IsDockingPathEmpty() {
    return false;
}
void BehaviorComponent::GetDockingPoint(int32_t, AnimVec3&) {}

// Only records the request and raises the flag; nothing moves here. A second call before the flag
// is cleared replaces the first position and direction.
void BehaviorComponent::SnapTo(const AnimVec3& position, const AnimVec3& direction) {
    m_snapPosition = position;
    m_snapDirection = direction;
    SetSnapPending(true);
}

// Graph inspection.

namespace {

// children is a stack the walk shares: each call appends a node's children and takes them off
// again, so a walk allocates nothing once the stack has grown.
void MarkWalk(amv::behavior::Node* node, NamedNodeTree* tree, int32_t& deepest,
              const NamedNodeTree*& record, std::vector<amv::behavior::Node*>& children) {
    // A null tree is the normal end of a branch: it is what arrives when the state has no entry in
    // the tree.
    if (node == nullptr || tree == nullptr) {
        return;
    }
    if (auto* machine = dynamic_cast<amv::behavior::StateMachine*>(node)) {
        // The machine and the tree node must have the same name, with a null token read as empty.
        // On a mismatch the branch stops and nothing below it is marked.
        if (machine->name != (tree->GetName().CStr() != nullptr ? tree->GetName().CStr() : "")) {
            return;
        }
        // Marks are only set here, never cleared, so a tree used again keeps its old ones unless
        // its owner resets them.
        tree->active = 1;
        // Strictly greater, so the first of several equally deep nodes wins: depths 1, 3, 3 record
        // the first 3. As deepest starts at 0, a node of depth 0 is marked but does not become the
        // record.
        if (tree->Depth() > deepest) {
            deepest = tree->Depth();
            record = tree;
        }
        const amv::behavior::State* state = machine->GetCurrentState();
        if (state == nullptr || state->generator == nullptr) {
            return;
        }
        // The tree goes down one level per state, looked up under the state's name. With "Run"
        // current, a machine nested in it is marked only if it is called "Run" too.
        MarkWalk(state->generator, tree->FindChild(state->name.c_str()), deepest, record, children);
        return;
    }
    if (auto* reference = dynamic_cast<amv::behavior::ReferenceGenerator*>(node)) {
        if (reference->GetBehavior() != nullptr) {
            // A referenced behaviour adds no level of its own, so its root is matched against the
            // same tree node. The nodes with several children below work the same way.
            MarkWalk(reference->GetBehavior()->GetRoot(), tree, deepest, record, children);
        }
        return;
    }
    if (dynamic_cast<amv::behavior::ModifierGenerator*>(node) != nullptr ||
        dynamic_cast<amv::behavior::Blender*>(node) != nullptr) {
        // Walked by index because nested calls append to the same vector and may move its storage.
        // If first is 2 and this node adds 3, last is 5; a nested call may grow the vector to 8
        // but cuts it back to 5, so entries 2 to 4 stay valid.
        const size_t first = children.size();
        node->Children(children);
        const size_t last = children.size();
        for (size_t i = first; i < last; ++i) {
            MarkWalk(children[i], tree, deepest, record, children);
        }
        children.resize(first);
    }
}

} // namespace

// Walks from the character's root graph, not from the one GetGraph returns. If no node deeper than
// 0 matches, the earlier record remains, and since the record points into the given tree, that
// tree must outlive it.
void BehaviorComponent::MarkActiveStates(NamedNodeTree& tree) {
    const amv::behavior::BehaviorGraph* root =
        m_character ? m_character->GetRootBehaviorGraph() : nullptr;
    if (root == nullptr) {
        return;
    }
    int32_t deepest = 0;
    m_markChildren.clear();
    MarkWalk(root->GetRoot(), &tree, deepest, m_stateRecord, m_markChildren);
}

void BehaviorComponent::DescribeStateMachine(std::string& out,
                                             const amv::behavior::StateMachine& machine) {
    // Gives, for example, "Move: Run", "Move: inactive" or "Move: Run in transition (Run)". A
    // state without a name shows its id instead, as in "(unnamed): 7".
    out = machine.name.empty() ? "(unnamed)" : machine.name;
    out += ": ";
    const amv::behavior::State* state = machine.GetCurrentState();
    if (state == nullptr) {
        out += "inactive";
        return;
    }
    out += state->name.empty() ? std::to_string(state->stateId) : state->name;
    // This runtime blends one transition at a time and shows its source only.
    if (machine.IsInTransition()) {
        out += " in transition (";
        out += state->name;
        out += ")";
    }
}

void BehaviorComponent::GetActiveStateMachines(std::vector<int32_t>& out) const {
    out.clear();
    const amv::behavior::BehaviorGraph* graph = GetGraph();
    if (graph == nullptr) {
        return;
    }
    std::vector<amv::behavior::Node*> nodes;
    graph->CollectNodes(nodes, true);
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (dynamic_cast<amv::behavior::StateMachine*>(nodes[i]) != nullptr) {
            // The number is the machine's place in this collected list, not an id stored in the
            // graph. To turn it back into a node, collect again with the same flag and before the
            // graph's nodes change.
            out.push_back(static_cast<int32_t>(i));
        }
    }
}

IStatePathList* BehaviorComponent::GetStatePathList() {
    amv::behavior::BehaviorGraph* root =
        m_character ? m_character->GetRootBehaviorGraph() : nullptr;
    // Made on first request and then kept. The list is built from the root graph, so both
    // SetCharacter and ReleaseCharacter discard it; do not hold the returned pointer across
    // either. Null is returned while there is neither a list nor a root graph.
    if (!m_statePaths && root != nullptr) {
        m_statePaths = m_services->CreateStatePathList(*root);
    }
    return m_statePaths.get();
}

amv::behavior::Node* BehaviorComponent::FindNodeByName(const char* name) const {
    const amv::behavior::BehaviorGraph* graph = GetGraph();
    if (graph == nullptr || name == nullptr) {
        return nullptr;
    }
    std::vector<amv::behavior::Node*> nodes;
    // Collects the nodes afresh on each call and returns the first exact match, so the cost grows
    // with the graph. Better suited to set-up than to every frame.
    graph->CollectNodes(nodes, false);
    for (amv::behavior::Node* node : nodes) {
        if (node->name == name) {
            return node;
        }
    }
    return nullptr;
}

// Life cycle.

void BehaviorComponent::LinkGraphs() {
    if (amv::behavior::BehaviorGraph* graph = GetGraph()) {
        graph->LinkNestedEvents();
    }
}

// The bone count is also the upper limit the bone queries check against, so it must be computed
// again whenever the skeleton may have changed. A missing skeleton gives 0, which makes every
// index invalid.
void BehaviorComponent::ComputeOutputSizes() {
    SimpleCharacter* character = GetCharacter();
    const amv::behavior::CharacterSetup* setup =
        character != nullptr ? character->GetSetup() : nullptr;
    m_boneCount = setup != nullptr && setup->animationSkeleton != nullptr
                      ? setup->animationSkeleton->bones.size()
                      : 0;
    m_ragdollBoneCount = setup != nullptr && setup->ragdollSkeleton != nullptr
                             ? setup->ragdollSkeleton->bones.size()
                             : 0;
    m_floatSlotCount = setup != nullptr && setup->animationSkeleton != nullptr
                           ? setup->animationSkeleton->floatSlots.size()
                           : 0;
}

void BehaviorComponent::SizeOutput(amv::behavior::GeneratorOutput& output) const {
    output.Size(m_boneCount, m_ragdollBoneCount, m_floatSlotCount, 0);
    SimpleCharacter* character = GetCharacter();
    const amv::behavior::CharacterSetup* setup =
        character != nullptr ? character->GetSetup() : nullptr;
    // A frame starts from the rig's reference pose: a bone no clip animates stands as the rig
    // has it, not as the last frame's modifiers left it (the scale node would grow it again).
    if (setup != nullptr && setup->animationSkeleton != nullptr &&
        setup->animationSkeleton->referencePose.size() == m_boneCount) {
        output.Pose() = setup->animationSkeleton->referencePose;
    } else if (character != nullptr && character->GetPose().size() == m_boneCount) {
        output.Pose() = character->GetPose();
    }
}

void BehaviorComponent::StorePose(const amv::behavior::GeneratorOutput& output) {
    // Stored before PublishPose, which reads m_modelPose, as does BoneModel. From here on the bone
    // queries answer with the new frame.
    m_modelPose = output.Pose();
    if (SimpleCharacter* character = GetCharacter()) {
        character->GetPose() = output.Pose();
    }
    PublishPose();
}

void BehaviorComponent::CopyPoseSkeleton() {
    SimpleCharacter* character = GetCharacter();
    const amv::behavior::CharacterSetup* setup =
        character != nullptr ? character->GetSetup() : nullptr;
    const amv::anim::Skeleton* skeleton = setup != nullptr ? setup->animationSkeleton : nullptr;
    // Each call makes a new object, even for an identical skeleton. PublishPose compares
    // addresses, so this is what makes it replace a pose built on the previous copy.
    m_poseSkeleton =
        skeleton != nullptr ? std::make_shared<const amv::anim::Skeleton>(*skeleton) : nullptr;
}

void BehaviorComponent::PublishPose() {
    Entity* entity = m_entity.Get();
    IAnimationComponent* animation = entity != nullptr ? entity->GetAnimationComponent() : nullptr;
    // Publishing is skipped when the entity or its animation component is gone, or when the pose
    // has a different bone count from the copied skeleton, since SetLocal is called for each entry
    // by index.
    if (animation == nullptr || m_poseSkeleton == nullptr ||
        m_modelPose.size() != m_poseSkeleton->bones.size()) {
        return;
    }
    amv::anim::Pose* pose = animation->GetCurrentPose();
    // Compared by address, not by content: a pose on any other skeleton object is replaced.
    // Ownership passes to the component in AdoptPose, so the pointer is fetched again afterwards.
    if (pose == nullptr || &pose->GetSkeleton() != m_poseSkeleton.get()) {
        if (!animation->AdoptPose(std::make_unique<amv::anim::Pose>(m_poseSkeleton))) {
            return;
        }
        pose = animation->GetCurrentPose();
    }
    // From the root down, so that each bone's children are stale already when it is set.
    for (size_t bone = 0; bone < m_modelPose.size(); ++bone) {
        pose->SetLocal(bone, m_modelPose[bone]);
    }
    // Worked out here, once: the renderer then only reads the pose.
    pose->SyncModel();
}

void BehaviorComponent::RefreshScaleValues() {
    if (m_scaleModifier == nullptr) {
        return;
    }
    m_scaleModifier->scale = EntityScale();
    // Reset before the baby check, so an animal that is no longer a baby returns to 1. For a baby,
    // each missing key falls back by itself: a table with only a head scale of 1.3 gives head 1.3
    // and ear 1.
    m_scaleModifier->headScale = 1.0f;
    m_scaleModifier->earScale = 1.0f;
    const IKRPropertyContainer* properties = EntityProperties();
    if (properties != nullptr && story_data::ReadBool(*properties, kKeyIsBabyAnimal, false) &&
        m_variableTable) {
        const float* head = KRPropertyMap::FindValue<float>(*m_variableTable, kKeyBabyHeadScale);
        const float* ear = KRPropertyMap::FindValue<float>(*m_variableTable, kKeyBabyEarScale);
        m_scaleModifier->headScale = head != nullptr ? *head : 1.0f;
        m_scaleModifier->earScale = ear != nullptr ? *ear : 1.0f;
    }
}

// Places the character, finds or makes the graph's scale node, sets its values and activates the
// graph. An active graph is deactivated first, so its nodes are searched and its root changed only
// while it is at rest.
void BehaviorComponent::ActivateAt(const Matrix44& world) {
    amv::behavior::BehaviorGraph* graph = GetGraph();
    SimpleCharacter* character = GetCharacter();
    if (graph == nullptr || character == nullptr) {
        return;
    }
    amv::behavior::Context context = MakeContext(kComponentStep);
    character->GetWorldFromModel() = XfFromMatrix(world);
    // Remembered before the deactivation, because the wrapping step further down needs to know the
    // state the graph came in with.
    const bool wasActive = graph->IsActive();
    if (wasActive) {
        graph->Deactivate(context);
    }
    // The last scale node of the graph sizes the animal; without one a new node does.
    std::vector<amv::behavior::Node*> nodes;
    graph->CollectNodes(nodes, true);
    m_scaleModifier = nullptr;
    m_alignSurface = nullptr;
    for (amv::behavior::Node* node : nodes) {
        if (auto* scale = dynamic_cast<KRScaleModifier*>(node)) {
            m_scaleModifier = scale;
        }
        // The first surface node is kept, while for the scale node each later match replaces the
        // earlier one.
        if (m_alignSurface == nullptr && node->IsA("KRAlignSurfaceModifier")) {
            m_alignSurface = node;
        }
    }
    if (m_scaleModifier == nullptr) {
        m_scaleModifier = dynamic_cast<KRScaleModifier*>(graph->CreateObject("KRScaleModifier"));
        if (m_scaleModifier != nullptr) {
            m_scaleModifier->name = "krScaleModifier";
            // Only a graph that was neither running nor taken from the cache gets a new root. The
            // wrapper takes the old root as its generator and the scale node as its modifier, so
            // the scaling is applied to the whole graph's result.
            if (!wasActive && !m_fromCache) {
                auto* wrap = dynamic_cast<amv::behavior::ModifierGenerator*>(
                    graph->CreateObject("ModifierGenerator"));
                if (wrap != nullptr) {
                    wrap->generator = graph->GetRoot();
                    wrap->modifier = m_scaleModifier;
                    graph->SetRoot(wrap);
                }
            }
        }
    }
    // Done before Activate, so the graph starts with the entity's scale already in the node.
    RefreshScaleValues();
    m_services->SetUpRagdollModifiers(*graph, *character);
    m_hasAlignSurface = m_alignSurface != nullptr;
    const amv::behavior::CharacterSetup* setup = character->GetSetup();
    if (setup != nullptr && setup->animationSkeleton != nullptr) {
        character->GetPose() = setup->animationSkeleton->referencePose;
    }
    graph->Activate(context);
}

void BehaviorComponent::SetCharacter(BehaviorCharacter* character) {
    // Replaced first, because everything below reaches the new character through GetCharacter. The
    // old graph is not deactivated here; ReleaseCharacter does that, and it has to run while the
    // old character is still held.
    m_character = KRIntrusivePointer<BehaviorCharacter>(character);
    m_dispatchQueue.Clear();
    m_statePaths.reset();
    // The scale and surface pointers refer to nodes of the old graph. They stay null until
    // ActivateAt searches the new one, and RefreshScaleValues does nothing in the meantime.
    m_stateRecord = nullptr;
    m_scaleModifier = nullptr;
    m_alignSurface = nullptr;
    m_hasAlignSurface = false;
    m_modelPose.clear();
    // Set first so that a null character, or one without a setup, leaves no bone index from the
    // old rig.
    m_ribcageBone = -1;
    if (SimpleCharacter* simple = GetCharacter()) {
        simple->GetEventQueue().Clear();
        if (simple->GetSetup() != nullptr) {
            m_ribcageBone = findRibcageBone(simple->GetSetup()->animationSkeleton);
        }
    }
    LinkGraphs();
    ComputeOutputSizes();
    CopyPoseSkeleton();
    // Called last, when the sizes, links and skeleton copy already belong to the new character, so
    // an override can use them. The new graph still has to be activated.
    OnCharacterChanged();
}

void BehaviorComponent::Initialise(const Matrix44& world) {
    // Linking comes before activation because queued events carry the root graph's linked ids,
    // which have to be in place when the graph starts to run.
    LinkGraphs();
    ActivateAt(world);
}

void BehaviorComponent::ReleaseCharacter() {
    // The order matters: the path list goes before the graph it was built from, and the graph and
    // ragdoll are shut down while the character is still held, since MakeContext reads it. The
    // pointer is dropped last. A second call finds no graph and no character and does nothing
    // more.
    m_statePaths.reset();
    amv::behavior::BehaviorGraph* graph = GetGraph();
    if (graph != nullptr && graph->IsActive()) {
        amv::behavior::Context context = MakeContext(kComponentStep);
        graph->Deactivate(context);
    }
    if (SimpleCharacter* character = GetCharacter()) {
        character->GetRagdollController().Deactivate();
    }
    m_character = KRIntrusivePointer<BehaviorCharacter>();
}
