/*
 * Runs the sound sources placed in the world. The factory picks a class by type name and Load
 * fills it; from then on SetActive sends switches, parameters and events to the SoundSystem, and
 * Update moves the timed kinds on. A linear emitter shifts its own position, while an area emitter
 * plays through one-time emitters borrowed from the SoundEmitterManager and gets them back through
 * OnEmitterReleased. Obstruction and environment are only stored when set and reach the system
 * with the Apply calls. Without a SoundSystem the state is still kept, but nothing is sent.
 */
#include "audio/SoundEmitter.h"

#include "audio/SoundDataAccess.h"
#include "audio/SoundEmitterManager.h"
#include "audio/SoundSystem.h"
#include "core/util/IIdSource.h"
#include "core/util/RandomGenerator.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"

#include <cfloat>
#include <cmath>

namespace {

StringToken EmitterType(const IKRPropertyContainer& description) {
    return sound_data::Token(description, "Type");
}

// Adds to out without clearing it, so loading the same emitter twice would double its events.
// Entries that are not tokens are skipped.
void AppendTokens(const IKRPropertyContainer& description, const char* key,
                  std::vector<StringToken>& out) {
    KRIntrusivePointer<KRPropertyVector> list = sound_data::List(description, key);
    if (!list) {
        return;
    }
    for (int32_t i = 0; i < list->Count(); ++i) {
        if (const StringToken* token = sound_data::TokenIn(list->HolderAt(i))) {
            out.push_back(*token);
        }
    }
}

// The completion message with the reference the sound system takes over.
KRMessage* FinishedMessage(const StringToken& name) {
    auto* message = new StringTokenMessage(MsgType::SoundFinishedPlaying, name);
    // NullSoundSystem, for one, posts the message and then drops exactly this reference.
    message->AddRef();
    return message;
}

// Built on first use and shared by the area emitters that were given no generator, so their draws
// come from one sequence.
RandomGenerator& CoreRandom() {
    static RandomGenerator random;
    return random;
}

} // namespace

SoundEmitter::SoundEmitter(SoundSystem* system, uint32_t id) : m_system(system), m_id(id) {}

SoundEmitter::~SoundEmitter() = default;

// A listener whose levels were never set reads as 0.
float SoundEmitter::GetOcclusion(uint32_t listener) const {
    auto found = m_levels.find(listener);
    return found != m_levels.end() ? found->second.occlusion : 0.0f;
}

float SoundEmitter::GetObstruction(uint32_t listener) const {
    auto found = m_levels.find(listener);
    return found != m_levels.end() ? found->second.obstruction : 0.0f;
}

void SoundEmitter::SetActive(bool active) {
    if (active == m_active) {
        return;
    }
    m_active = active;
    if (active) {
        Start();
    } else {
        // Only events go out here; switches and parameters sent at the start are not undone.
        for (const StringToken& event : m_deactivateEvents) {
            PostEvent(event);
        }
    }
}

// If the emitter started at count 3 and the system now stands at 4, it starts again and records 4,
// so a second call does nothing.
void SoundEmitter::ResumeAfterStopAll() {
    if (m_active && m_system != nullptr && m_system->GetStopAllCount() != m_startedAt) {
        Start();
    }
}

void SoundEmitter::Start() {
    if (m_system != nullptr) {
        m_startedAt = m_system->GetStopAllCount();
    }
    // Properties go first so that the sounds begin with their switches and parameters already set.
    for (const SoundEmitterProperty& property : m_properties) {
        if (!property.stringValue.IsEmpty()) {
            SetSwitch(property.name, property.stringValue);
        } else {
            // An entry with neither a string nor a number in the data is sent as 0.
            SetRTPC(property.name, property.numericValue);
        }
    }
    for (const StringToken& event : m_activateEvents) {
        PostEvent(event);
    }
}

// The system takes position and direction together, so each setter sends the stored value of the
// other as well.
void SoundEmitter::SetPosition(const Vector3& position) {
    m_position = position;
    if (m_system != nullptr) {
        m_system->SetEntityPosition(m_id, m_position, m_direction);
    }
}

void SoundEmitter::SetDirection(const Vector3& direction) {
    m_direction = direction;
    if (m_system != nullptr) {
        m_system->SetEntityPosition(m_id, m_position, m_direction);
    }
}

void SoundEmitter::SetObstructionOcclusion(float obstruction, float occlusion, uint32_t listener) {
    // The initialiser follows the field order of Levels, obstruction first.
    m_levels[listener] = Levels{obstruction, occlusion};
}

// The vector serves as an optional value: it holds one send at most, and a new one replaces the
// old.
void SoundEmitter::SetEnvironment(const SoundEnvironmentSend& environment) {
    m_environment.clear();
    m_environment.push_back(environment);
}

void SoundEmitter::PostEvent(const StringToken& name) {
    if (m_system == nullptr) {
        return;
    }
    if (m_oneTime) {
        // The event plays at the stored position and direction, so both must be set before
        // posting.
        m_system->PostEventAtNotify(name, m_position, m_direction, FinishedMessage(m_name));
    } else {
        m_system->PostEventOnEntity(name, m_id);
    }
}

void SoundEmitter::PostEventId(uint32_t eventId) {
    if (m_system == nullptr) {
        return;
    }
    if (m_oneTime) {
        m_system->PostEventIdAtNotify(eventId, m_position, m_direction, FinishedMessage(m_name));
    } else {
        m_system->PostEventIdOnEntity(eventId, m_id);
    }
}

void SoundEmitter::ApplyObstructionOcclusion(uint32_t listener) {
    auto found = m_levels.find(listener);
    // A listener without stored levels sends nothing, rather than zeros.
    if (found == m_levels.end() || m_system == nullptr) {
        return;
    }
    m_system->SetEntityObstructionOcclusion(m_id, listener, found->second.occlusion,
                                            found->second.obstruction);
}

void SoundEmitter::ApplyEnvironment() {
    if (m_system == nullptr) {
        return;
    }
    if (m_environment.empty()) {
        // This is how an earlier send gets removed: ClearEnvironment only empties the field, and
        // the system learns of it here.
        m_system->ClearEntityEnvironments(m_id);
    } else {
        m_system->SetEntityEnvironment(m_id, m_environment.front().name,
                                       m_environment.front().value);
    }
}

void SoundEmitter::SetRTPC(const StringToken& name, float value) {
    if (m_system != nullptr) {
        m_system->SetRTPC(name, value, m_id);
    }
}

void SoundEmitter::SetSwitch(const StringToken& group, const StringToken& state) {
    if (m_system != nullptr) {
        m_system->SetSwitch(group, state, m_id);
    }
}

// Writes position and direction straight into the fields, so the system is not told of them; the
// factory does that for spot emitters.
void SoundEmitter::Load(const IKRPropertyContainer& description) {
    const StringToken* name =
        description.GetValueOrDefault<StringToken>(StringToken("Name"), nullptr);
    if (name != nullptr) {
        m_name = *name;
    }
    if (const Vector3* position = sound_data::Vector(description, "WorldPosition")) {
        m_position = *position;
    }
    if (const Vector3* direction = sound_data::Vector(description, "DirectionVector")) {
        m_direction = *direction;
    }
    AppendTokens(description, "ActivateEvents", m_activateEvents);
    AppendTokens(description, "DeactivateEvents", m_deactivateEvents);
    if (KRIntrusivePointer<KRPropertyVector> list =
            sound_data::List(description, "ActivateSoundProperties")) {
        for (int32_t i = 0; i < list->Count(); ++i) {
            const IKRPropertyContainer* entry = sound_data::MapIn(list->HolderAt(i));
            if (entry == nullptr) {
                continue;
            }
            SoundEmitterProperty property;
            property.name = sound_data::Token(*entry, "SoundPropertyName");
            property.stringValue = sound_data::Token(*entry, "SoundPropertyStringValue");
            if (const float* value = sound_data::Float(*entry, "SoundPropertyNumerticalValue")) {
                property.numericValue = *value;
            }
            // Without a name there is no switch group or parameter to address, so the entry is
            // dropped.
            if (!property.name.IsEmpty()) {
                m_properties.push_back(property);
            }
        }
    }
}

void LinearEmitter::Load(const IKRPropertyContainer& description) {
    SoundEmitter::Load(description);
    if (KRIntrusivePointer<KRPropertyVector> points =
            sound_data::List(description, "SoundEmitterDataPoints")) {
        for (int32_t i = 0; i < points->Count(); ++i) {
            if (const Vector3* point = sound_data::VectorIn(points->HolderAt(i))) {
                // Order matters, since Update joins neighbouring points into segments.
                m_points.push_back(*point);
            }
        }
    }
}

void LinearEmitter::Update(float dt) {
    m_accumulator += dt;
    if (m_accumulator <= kInterval) {
        return;
    }
    // Restarts from 0 instead of carrying the excess: with steps of 0.2 the third call (0.6) does
    // the work, and the next wait is again a full interval.
    m_accumulator = 0.0f;
    // Without a segment there is no line to follow: the emitter stays where it is.
    if (m_points.size() < 2 || System() == nullptr) {
        return;
    }
    const Vector3 listener = System()->GetListenerPosition();
    Vector3 best;
    float bestDistance = FLT_MAX;
    for (size_t i = 1; i < m_points.size(); ++i) {
        const Vector3& a = m_points[i - 1];
        const Vector3 d = m_points[i] - a;
        // This is the squared length. For a segment from (0,0,0) to (10,0,0) and a listener at
        // (4,3,0), it is 100, t is 40 / 100 = 0.4 and the candidate is (4,0,0), at a squared
        // distance of 9. A t outside 0 to 1 is clamped to the nearer end, and two coinciding
        // points give t = 0 instead of a division by zero.
        const float length = Vector3::Dot(d, d);
        const float t = length > 0.0f ? Vector3::Dot(listener - a, d) / length : 0.0f;
        const Vector3 candidate = t < 0.0f ? a : (t > 1.0f ? m_points[i] : a + t * d);
        const float distance = (candidate - listener).LengthSquared();
        // Squared distances are enough to compare; on a tie the earlier segment wins.
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    SetPosition(best);
}

AreaEmitter::AreaEmitter(SoundSystem* system, uint32_t id, SoundEmitterManager* manager,
                         IRandomGenerator* random)
    : SoundEmitter(system, id), m_manager(manager),
      m_random(random != nullptr ? random : &CoreRandom()) {}

AreaEmitter::~AreaEmitter() {
    // Otherwise the manager could later call a destroyed listener. This runs even if Load never
    // registered the emitter.
    if (m_manager != nullptr) {
        m_manager->RemoveReleaseListener(this);
    }
}

// A Rand() of 0 gives 0 and one of 32767 gives 1, so both ends can be reached.
float AreaEmitter::Random01() {
    return static_cast<float>(m_random->Rand()) * (1.0f / 32767.0f);
}

// With delays of 2 and 6, a draw of 0.5 gives 4; equal delays give a fixed rhythm.
void AreaEmitter::DrawDelay() {
    m_nextDelay = m_minDelay + Random01() * (m_maxDelay - m_minDelay);
}

void AreaEmitter::Load(const IKRPropertyContainer& description) {
    SoundEmitter::Load(description);
    if (const Vector3* size = sound_data::Vector(description, "SoundXYZDimensions")) {
        m_halfSize = *size;
    }
    if (const float* value = sound_data::Float(description, "SoundMinDelay")) {
        m_minDelay = *value;
    }
    if (const float* value = sound_data::Float(description, "SoundMaxDelay")) {
        m_maxDelay = *value;
    }
    if (const int32_t* value = sound_data::Int(description, "MaxSimultaneousSounds")) {
        m_maxSimultaneous = *value;
    }
    AppendTokens(description, "ListOfSounds", m_sounds);
    // Delays that are not numbers count as 0 too.
    if (!(m_minDelay >= 0.0f)) {
        m_minDelay = 0.0f;
    }
    if (!(m_maxDelay >= 0.0f)) {
        m_maxDelay = 0.0f;
    }
    // The minimum wins: a minimum of 5 with no maximum in the data gives 5 for both.
    if (m_minDelay > m_maxDelay) {
        m_maxDelay = m_minDelay;
    }
    // Update casts this to size_t, where a negative value would become a huge limit, and 0 would
    // let nothing play.
    if (m_maxSimultaneous <= 0) {
        m_maxSimultaneous = 1;
    }
    // The loaded size counts as a half extent: 4 covers the centre minus 4 to the centre plus 4,
    // and -4 means the same.
    m_halfSize = Vector3(std::fabs(m_halfSize.x), std::fabs(m_halfSize.y), std::fabs(m_halfSize.z));
    // Needs the corrected delays, so it comes after the checks. Until this draw the next delay is
    // -1, which the first Update would exceed at once.
    DrawDelay();
    if (m_manager != nullptr) {
        m_manager->AddReleaseListener(this);
    }
}

void AreaEmitter::Update(float dt) {
    m_accumulator += dt;
    if (m_accumulator <= m_nextDelay) {
        return;
    }
    // With no sound to draw nothing is borrowed: the draw needs at least one.
    if (!m_sounds.empty() && m_manager != nullptr &&
        m_borrowed.size() < static_cast<size_t>(m_maxSimultaneous)) {
        if (SoundEmitter* emitter = m_manager->AcquireOneTimeEmitter()) {
            const Vector3& centre = GetPosition();
            Vector3 point;
            // With a centre of 10, a half size of 4 and a draw of 0.25, x is 10 + 2 - 4 = 8,
            // within 6 to 14.
            point.x = centre.x + Random01() * m_halfSize.x * 2.0f - m_halfSize.x;
            point.y = centre.y + Random01() * m_halfSize.y * 2.0f - m_halfSize.y;
            point.z = centre.z + Random01() * m_halfSize.z * 2.0f - m_halfSize.z;
            // The remainder keeps the index inside the list: a Rand() of 7 with 3 sounds picks
            // index 1.
            const StringToken& sound =
                m_sounds[static_cast<size_t>(m_random->Rand()) % m_sounds.size()];
            emitter->SetPosition(point);
            emitter->SetDirection(GetDirection());
            emitter->PostEvent(sound);
            // Relies on the release coming later, with message delivery: a release before this
            // line would not find the emitter, and its slot would stay taken.
            m_borrowed.push_back(emitter);
        }
    }
    // Also reached when the limit was met or the pool gave nothing, so a missed turn waits for a
    // whole new delay.
    m_accumulator = 0.0f;
    DrawDelay();
}

// Emitters that this one did not borrow are ignored. Each one removed frees a slot under the limit
// checked in Update.
void AreaEmitter::OnEmitterReleased(SoundEmitter* emitter) {
    for (auto it = m_borrowed.begin(); it != m_borrowed.end(); ++it) {
        if (*it == emitter) {
            m_borrowed.erase(it);
            return;
        }
    }
}

SoundEmitter* SoundEmitterFactory::Create(const IKRPropertyContainer* description,
                                          SoundSystem* system, SoundEmitterManager* manager,
                                          IIdSource* ids) {
    if (description == nullptr) {
        return nullptr;
    }
    const StringToken type = EmitterType(*description);
    if (type.IsEmpty()) {
        return nullptr;
    }
    // Called only once a type has matched, so unknown types use up no id. Without an id source
    // every emitter gets 0.
    const auto nextId = [ids]() { return ids != nullptr ? ids->NextId() : 0u; };
    if (type == StringToken("SpotEmitter")) {
        auto* emitter = new SpotEmitter(system, nextId());
        emitter->SetOcclusionEnabled(true);
        emitter->Load(*description);
        if (system != nullptr) {
            // Load only filled the fields, so the system hears of the starting place here.
            system->SetEntityPosition(emitter->GetId(), emitter->GetPosition(),
                                      emitter->GetDirection());
        }
        return emitter;
    }
    if (type == StringToken("AreaEmitter")) {
        auto* emitter = new AreaEmitter(system, nextId(), manager, m_random);
        emitter->Load(*description);
        return emitter;
    }
    if (type == StringToken("LinearEmitter")) {
        auto* emitter = new LinearEmitter(system, nextId());
        emitter->SetOcclusionEnabled(true);
        emitter->Load(*description);
        return emitter;
    }
    return nullptr;
}

// Neither loads a description nor marks the emitter as one-time; the caller has to call
// SetOneTime.
SoundEmitter* SoundEmitterFactory::CreateSpot(const StringToken& type, SoundSystem* system,
                                              IIdSource* ids) {
    if (type != StringToken("SpotEmitter")) {
        return nullptr;
    }
    return new SpotEmitter(system, ids != nullptr ? ids->NextId() : 0u);
}
