/*
 * Steps particle systems built of layers, each of which owns its emitters, modifiers and renderer
 * and keeps its particles packed at the front of one data block. A layer takes its block on its
 * first update; each step then runs the modifiers over the living, removes the killed, lets the
 * emitters add new particles and updates the renderer. Blocks come through the owning instance,
 * which may draw them from another instance acting as pool. Layers are read from XML or cloned,
 * and must be attached before InitLayers links their elements to the instance.
 */
#include "render/particles/ParticleSystem.h"

#include "core/strings/KRString.h"
#include "core/xml/KRUXMLElement.h"
#include "core/xml/KRUXMLNode.h"
#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleEmitter.h"
#include "render/particles/ParticleManager.h"
#include "render/particles/ParticleModifier.h"
#include "render/particles/ParticleParam.h"
#include "render/particles/ParticleRenderer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kNoHandle = ParticleElement::kNoHandle;

KRString NarrowName(const UnicodeStringToken& name) {
    KRString narrow;
    narrow.AssignWide(name.CStr());
    return narrow;
}

// Rounds up to a whole multiple of kGrowth: 0 and exact multiples stay as they are, one more than
// a multiple gives the next.
uint32_t RoundUpToGrowth(uint32_t count) {
    return (count + ParticleLayer::kGrowth - 1) / ParticleLayer::kGrowth * ParticleLayer::kGrowth;
}

// The modifier pass's lists, reused by every layer.
struct ParticleUpdateScratch {
    std::vector<ParticleModifier*> active;
    ParticleKillList kills;
};

// One object serves all layers so that the lists keep their memory between frames; two layers must
// therefore not step on different threads at once.
ParticleUpdateScratch& Scratch() {
    static ParticleUpdateScratch scratch;
    return scratch;
}

} // namespace

ParticleLayer::~ParticleLayer() {
    Clear();
}

// Owner, handle and settings stay. The elements go first, so that none outlives the block it was
// bound to.
void ParticleLayer::Clear() {
    for (ParticleEmitter* emitter : m_emitters) {
        delete emitter;
    }
    m_emitters.clear();
    for (ParticleModifier* modifier : m_modifiers) {
        delete modifier;
    }
    m_modifiers.clear();
    delete m_renderer;
    m_renderer = nullptr;
    ReleaseBuffer();
    m_count = 0;
}

// Living particles are kept: the modifiers and the renderer carry on with them until they die.
void ParticleLayer::DestroyEmitters() {
    for (ParticleEmitter* emitter : m_emitters) {
        delete emitter;
    }
    m_emitters.clear();
}

// Decides the handle an element or layer is to carry. A kept handle is reported to the owner so
// that later numbers start above it; without an owner, an unnumbered element stays at kNoHandle
// until SetOwner asks again.
uint32_t ParticleLayer::TakeHandle(uint32_t handle, bool renumber) {
    if (renumber || handle == kNoHandle) {
        return m_owner != nullptr ? m_owner->NextHandle() : kNoHandle;
    }
    if (m_owner != nullptr) {
        m_owner->ReserveHandle(handle);
    }
    return handle;
}

// Runs the layer and its elements through TakeHandle again, because handles taken before there was
// an owner have not been reserved with it.
void ParticleLayer::SetOwner(ParticleSystemInstance* owner, bool renumber) {
    m_owner = owner;
    m_handle = TakeHandle(m_handle, renumber);
    for (ParticleEmitter* emitter : m_emitters) {
        emitter->SetHandle(TakeHandle(emitter->GetHandle(), renumber));
    }
    for (ParticleModifier* modifier : m_modifiers) {
        modifier->SetHandle(TakeHandle(modifier->GetHandle(), renumber));
    }
    if (m_renderer != nullptr) {
        m_renderer->SetHandle(TakeHandle(m_renderer->GetHandle(), renumber));
    }
}

// Takes ownership even when it refuses: past kMaxElements the emitter is deleted, so the caller
// must not touch the pointer afterwards.
void ParticleLayer::AddEmitter(ParticleEmitter* emitter, bool renumber) {
    if (emitter == nullptr) {
        return;
    }
    if (m_emitters.size() >= kMaxElements) {
        delete emitter;
        return;
    }
    m_emitters.push_back(emitter);
    // AcquireBuffer binds only the emitters it finds, so one that joins a layer already holding a
    // block is bound here.
    if (m_buffer != nullptr) {
        emitter->Bind(m_buffer);
    }
    emitter->SetHandle(TakeHandle(emitter->GetHandle(), renumber));
}

void ParticleLayer::AddModifier(ParticleModifier* modifier, bool renumber) {
    if (modifier == nullptr) {
        return;
    }
    if (m_modifiers.size() >= kMaxElements) {
        delete modifier;
        return;
    }
    modifier->SetHandle(TakeHandle(modifier->GetHandle(), renumber));
    // The list stays sorted by order key because ModifierPass runs the modifiers in list order.
    InsertByOrderKey(m_modifiers, modifier);
}

void ParticleLayer::SetRenderer(ParticleRenderer* renderer, bool renumber) {
    // Without this test, setting the current renderer again would delete it and then keep the dead
    // pointer.
    if (renderer == m_renderer) {
        return;
    }
    delete m_renderer;
    m_renderer = renderer;
    if (m_renderer != nullptr) {
        m_renderer->SetHandle(TakeHandle(m_renderer->GetHandle(), renumber));
    }
}

// A node that is no element returns false before anything is cleared, so the layer keeps its
// contents. After that the result is true, even if some child elements could not be created.
bool ParticleLayer::ReadFromXml(const KRUXMLNode* node, void* context) {
    const KRUXMLElement* element = node != nullptr ? node->ToElement() : nullptr;
    if (element == nullptr) {
        return false;
    }
    Clear();
    m_handle = element->UnsignedAttribute(StringToken("handle"), kNoHandle);
    // Reserved before any child is read, so that a child without a handle is not given the layer's
    // own.
    if (m_owner != nullptr && m_handle != kNoHandle) {
        m_owner->ReserveHandle(m_handle);
    }
    ParticleParamDeclList decls;
    decls.Add("preroll", 0, ParticleParamType::kFloat, 1, 1, &m_preroll);
    decls.Add("localParticles", 1, ParticleParamType::kBool, 1, 1, &m_localParticles);
    ReadParams(decls, *element);

    const ParticleElementRegistry* emitters = ParticleManager::GetEmitterShapeRegistry();
    const ParticleElementRegistry* modifiers = ParticleManager::GetModifierRegistry();
    const ParticleElementRegistry* renderers = ParticleManager::GetRendererRegistry();
    const StringToken emitterName("emitter");
    const StringToken modifierName("modifier");
    const StringToken rendererName("renderer");
    for (const KRUXMLNode* child = element->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        const KRUXMLElement* childElement = child->ToElement();
        if (childElement == nullptr) {
            continue;
        }
        const StringToken& name = childElement->GetValue();
        if (name == emitterName && emitters != nullptr) {
            // The casts hold only while each registry creates elements of its own kind. Passing
            // false keeps the handles written in the XML.
            AddEmitter(static_cast<ParticleEmitter*>(emitters->CreateFromXml(childElement)), false);
        } else if (name == modifierName && modifiers != nullptr) {
            AddModifier(static_cast<ParticleModifier*>(modifiers->CreateFromXml(childElement)),
                        false);
        } else if (name == rendererName) {
            ParticleElement* created =
                renderers != nullptr ? renderers->CreateFromXml(childElement, context) : nullptr;
            // Each renderer element replaces the one before it; one that cannot be created leaves
            // the layer with none.
            SetRenderer(static_cast<ParticleRenderer*>(created), false);
        }
    }
    return true;
}

// Copies settings and elements but no particles, block, transform or owner; the copy fetches its
// own block on its first update. As it has no owner yet, the handles pass through unchanged.
ParticleLayer* ParticleLayer::Clone() const {
    auto* copy = new ParticleLayer();
    copy->m_handle = m_handle;
    copy->m_expireWhenDone = m_expireWhenDone;
    copy->m_preroll = m_preroll;
    copy->m_localParticles = m_localParticles;
    const ParticleElementRegistry* emitters = ParticleManager::GetEmitterShapeRegistry();
    const ParticleElementRegistry* modifiers = ParticleManager::GetModifierRegistry();
    const ParticleElementRegistry* renderers = ParticleManager::GetRendererRegistry();
    bool ok = true;
    // A failed clone only clears ok: the loops go on, the Add calls ignore the null, and the
    // incomplete copy is deleted in one place below.
    for (ParticleEmitter* emitter : m_emitters) {
        ParticleElement* clone = emitters != nullptr ? emitters->Clone(*emitter) : nullptr;
        ok = ok && clone != nullptr;
        copy->AddEmitter(static_cast<ParticleEmitter*>(clone), false);
    }
    for (ParticleModifier* modifier : m_modifiers) {
        ParticleElement* clone = modifiers != nullptr ? modifiers->Clone(*modifier) : nullptr;
        ok = ok && clone != nullptr;
        copy->AddModifier(static_cast<ParticleModifier*>(clone), false);
    }
    if (m_renderer != nullptr) {
        ParticleElement* clone = renderers != nullptr ? renderers->Clone(*m_renderer) : nullptr;
        ok = ok && clone != nullptr;
        copy->SetRenderer(static_cast<ParticleRenderer*>(clone), false);
    }
    if (!ok) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// Hands the elements the instance, not the data block, which they get in AcquireBuffer. Through
// the instance they can find emitters in other layers.
void ParticleLayer::Bind() {
    for (ParticleEmitter* emitter : m_emitters) {
        emitter->Link(m_owner);
    }
    for (ParticleModifier* modifier : m_modifiers) {
        modifier->Link(m_owner);
    }
    if (m_renderer != nullptr) {
        m_renderer->Link(m_owner);
    }
}

// Local particles are carried by m_layerMatrix at Render, so the emitters are left alone.
// Otherwise the emitters take the matrix, and particles already out do not move with it.
void ParticleLayer::SetTransform(const Matrix44& matrix) {
    if (m_localParticles) {
        m_layerMatrix = matrix;
        return;
    }
    m_emitterMatrix = matrix;
    for (ParticleEmitter* emitter : m_emitters) {
        emitter->SetTransform(matrix);
    }
}

// Gets the block and offers it to each element. A renderer that refuses fails the whole layer,
// which the instance then deletes; a modifier or emitter that refuses is only deleted itself.
bool ParticleLayer::AcquireBuffer() {
    if (m_owner == nullptr) {
        return false;
    }
    m_buffer = m_owner->AcquireBuffer(this);
    if (m_buffer == nullptr) {
        return false;
    }
    if (m_renderer != nullptr && !m_renderer->Bind(m_buffer)) {
        delete m_renderer;
        m_renderer = nullptr;
        ReleaseBuffer();
        return false;
    }
    m_modifiers.erase(std::remove_if(m_modifiers.begin(), m_modifiers.end(),
                                     [this](ParticleModifier* modifier) {
                                         if (modifier->Bind(m_buffer)) {
                                             return false;
                                         }
                                         delete modifier;
                                         return true;
                                     }),
                      m_modifiers.end());
    m_emitters.erase(std::remove_if(m_emitters.begin(), m_emitters.end(),
                                    [this](ParticleEmitter* emitter) {
                                        if (emitter->Bind(m_buffer)) {
                                            return false;
                                        }
                                        delete emitter;
                                        return true;
                                    }),
                     m_emitters.end());
    if (m_count > 0) {
        // Laid out after the binds, because the renderer requests in Bind the data it reads.
        m_buffer->Layout(RoundUpToGrowth(m_count));
    }
    return true;
}

// The owner decides whether the block goes back to a pool or is deleted. The pointer is cleared so
// that a second call does nothing.
void ParticleLayer::ReleaseBuffer() {
    if (m_buffer == nullptr) {
        return;
    }
    if (m_owner != nullptr) {
        m_owner->ReleaseBuffer(m_buffer);
    } else {
        delete m_buffer;
    }
    m_buffer = nullptr;
}

// False makes the instance remove and delete the layer. That is the answer when no block can be
// had, or when emitters and particles are gone and the layer expires when done; without that flag
// an empty layer stays.
bool ParticleLayer::Update(float dt) {
    if (m_buffer == nullptr && !AcquireBuffer()) {
        return false;
    }
    // The preroll is one long step, taken once: with a preroll of 2 and a dt of 0.1, the first
    // update runs Step(2) and then Step(0.1).
    if (!m_prerollDone && m_preroll > 0.0f) {
        Step(m_preroll);
        m_prerollDone = true;
    }
    Step(dt);
    return !(m_emitters.empty() && m_count == 0 && m_expireWhenDone);
}

// Modifiers run before emitters, so a new particle is first processed in the step after its birth,
// and room freed by kills is open to the emitters of the same step.
void ParticleLayer::Step(float dt) {
    ModifierPass(dt);
    EmitterPass(dt);
    if (m_renderer != nullptr) {
        m_renderer->Update(dt);
    }
}

void ParticleLayer::ModifierPass(float dt) {
    if (m_count == 0) {
        return;
    }
    ParticleUpdateScratch& scratch = Scratch();
    scratch.active.clear();
    // BeginFrame is asked once per step, not per batch; a modifier that answers false sits out the
    // whole pass.
    for (ParticleModifier* modifier : m_modifiers) {
        if (modifier->BeginFrame(dt)) {
            scratch.active.push_back(modifier);
        }
    }
    scratch.kills.Clear();
    // The active modifiers all finish one range before the next starts; with 5 particles more than
    // a full batch, the second range has size 5. Kills are only noted here, so indices stay valid
    // for the whole pass.
    for (uint32_t start = 0; start < m_count; start += kModifierBatch) {
        const uint32_t size = std::min(kModifierBatch, m_count - start);
        for (ParticleModifier* modifier : scratch.active) {
            modifier->Process(dt, start, size, scratch.kills);
        }
    }
    // The list may be taken again by a nested layer; copy it out.
    const std::vector<uint32_t> kills = scratch.kills.Indices();
    RemoveParticles(kills);
}

// Emit raises m_count through AllocateParticle, which only appends, so the indices from the old
// count up to the new one are this emitter's new particles.
void ParticleLayer::EmitterPass(float dt) {
    for (size_t i = 0; i < m_emitters.size();) {
        ParticleEmitter* emitter = m_emitters[i];
        const uint32_t before = m_count;
        const bool goesOn = emitter->Emit(dt, *this);
        for (uint32_t index = before; index < m_count; ++index) {
            emitter->InitParticle(index);
            // The emitter's values are in place before the modifiers see the particle. All
            // modifiers take part, including those that sat out this step.
            for (ParticleModifier* modifier : m_modifiers) {
                modifier->InitParticle(index, dt);
            }
        }
        if (!goesOn) {
            // The index stays put, since the next emitter has moved into this place.
            m_emitters.erase(m_emitters.begin() + static_cast<std::ptrdiff_t>(i));
            delete emitter;
        } else {
            ++i;
        }
    }
    // Emitters take no more than the room left, so reaching the limit is noticed here.
    if (m_count >= kMaxLayerParticles) {
        ReportFull();
    }
}

// Gives out the slot at m_count, which keeps the living particles contiguous. A failed layout
// leaves the count as it was.
uint32_t ParticleLayer::AllocateParticle() {
    if (m_buffer == nullptr) {
        return kNoParticle;
    }
    if (m_count >= kMaxLayerParticles) {
        ReportFull();
        return kNoParticle;
    }
    if (m_count >= m_buffer->GetCapacity()) {
        // Doubling keeps the copies of a growing layer linear in its particles.
        const uint32_t doubled = std::min(m_buffer->GetCapacity() * 2u, kMaxLayerParticles);
        // The rounded count gets an empty block going, since twice a capacity of 0 is still 0.
        // From a capacity of 10000 the doubled value is cut from 20000 to 16384.
        if (!m_buffer->Layout(std::max(RoundUpToGrowth(m_count + 1), doubled))) {
            return kNoParticle;
        }
    }
    return m_count++;
}

uint32_t ParticleLayer::GetFreeRoom() const {
    // Without a block no room is offered. The inner min keeps the unsigned difference from
    // wrapping.
    return m_buffer != nullptr ? kMaxLayerParticles - std::min(m_count, kMaxLayerParticles) : 0;
}

// Speaks once and then stays silent until RemoveParticles clears the flag, so a layer that remains
// full does not repeat itself every frame.
void ParticleLayer::ReportFull() {
    if (m_fullReported) {
        return;
    }
    m_fullReported = true;
    char text[512];
    const KRString name = m_owner != nullptr ? NarrowName(m_owner->GetName()) : KRString();
    // A name too long for the buffer is cut; snprintf still ends the text with a zero.
    std::snprintf(text, sizeof text,
                  "Particle system '%s': a layer holds %u particles, the most it may; further "
                  "particles are dropped.",
                  name.CStr(), kMaxLayerParticles);
    ReportParticleLimit(text);
}

// Needs the kills in ascending order without duplicates: both ways of closing the gaps depend on
// the order, and the size of the list is taken as the number of dead.
void ParticleLayer::RemoveParticles(const std::vector<uint32_t>& kills) {
    if (kills.empty() || m_buffer == nullptr) {
        return;
    }
    const uint32_t stride = m_buffer->GetRecordSize();
    uint8_t* records = m_buffer->GetRecords();
    // With everything dead there is nothing to move, so the used records are zeroed in one go.
    if (kills.size() >= m_count) {
        if (records != nullptr) {
            std::memset(records, 0, static_cast<size_t>(m_count) * stride);
        }
        m_count = 0;
        m_fullReported = false;
        return;
    }
    const auto killed = static_cast<uint32_t>(kills.size());
    if (m_renderer != nullptr && m_renderer->AllowsReorder()) {
        // Goes from the highest index down, so the last particle is never one still waiting to be
        // removed. With 10 particles and kills 3 and 8, particle 9 moves to slot 8 and then from
        // there to slot 3, leaving 8.
        for (auto it = kills.rbegin(); it != kills.rend(); ++it) {
            --m_count;
            if (*it < m_count) {
                m_buffer->CopyParticle(*it, m_count);
            }
        }
    } else {
        // Keeps the particles in order by sliding each stretch between two kills down. With 10
        // particles and kills 3 and 8, slots 4 to 7 move to 3 to 6, and slot 9 moves to 7.
        uint32_t write = kills[0];
        for (size_t k = 0; k < kills.size(); ++k) {
            const uint32_t end = k + 1 < kills.size() ? kills[k + 1] : m_count;
            for (uint32_t read = kills[k] + 1; read < end; ++read) {
                m_buffer->CopyParticle(write++, read);
            }
        }
        m_count -= killed;
    }
    // AllocateParticle hands out slots without clearing them, so the freed tail has to be zeroed
    // here.
    m_buffer->ZeroRecords(m_count, killed);
    // A layer that fills up again after it has emptied to half is reported again, not a layer
    // that stays near the limit.
    if (m_count < kMaxLayerParticles / 2) {
        m_fullReported = false;
    }
}

void ParticleLayer::Render(RenderQueue* queue, const RenderCamera* camera) {
    if (m_renderer != nullptr) {
        m_renderer->Render(queue, camera, m_localParticles ? &m_layerMatrix : nullptr, m_count);
    }
}

ParticleEmitter* ParticleLayer::FindEmitter(uint32_t handle) const {
    for (ParticleEmitter* emitter : m_emitters) {
        if (emitter->GetHandle() == handle) {
            return emitter;
        }
    }
    return nullptr;
}

ParticleSystemInstance::ParticleSystemInstance(const UnicodeStringToken& name)
    : KRUResource(name, kResourceType) {}

// Layers go first, because they give their blocks back through this instance. The blocks it holds
// as a pool follow, including those listed as used, so no layer of another instance may still hold
// one by then.
ParticleSystemInstance::~ParticleSystemInstance() {
    ClearLayers();
    for (auto& list : m_free) {
        for (ParticleDataBlock* buffer : list) {
            delete buffer;
        }
    }
    for (auto& list : m_used) {
        for (ParticleDataBlock* buffer : list) {
            delete buffer;
        }
    }
}

// Null when the source is null or one of its elements cannot be cloned; a half-made copy is
// deleted here, not by the caller.
ParticleSystemInstance* ParticleSystemInstance::Clone(ParticleSystemInstance* source) {
    if (source == nullptr) {
        return nullptr;
    }
    auto* copy = new ParticleSystemInstance(source->GetName());
    if (!copy->CopyFrom(*source)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool ParticleSystemInstance::CopyFrom(const ParticleSystemInstance& source) {
    // The old layers go before the pool changes, because their blocks must return to the pool they
    // came from.
    ClearLayers();
    m_pool = source.m_pool;
    m_enabled = source.m_enabled;
    m_world.SetIdentity();
    for (ParticleLayer* layer : source.m_layers) {
        ParticleLayer* clone = layer->Clone();
        if (clone == nullptr) {
            return false;
        }
        AttachLayer(clone, false);
    }
    // Linked only once all layers are attached, so that an element can also find an emitter in a
    // later layer.
    InitLayers();
    return true;
}

void ParticleSystemInstance::SetTransform(const Matrix44& matrix) {
    m_world = matrix;
    for (ParticleLayer* layer : m_layers) {
        layer->SetTransform(matrix);
    }
}

// True lets each present layer be removed once it has neither emitters nor particles; false keeps
// it even when empty. Layers attached later keep their own setting. Returns the number of layers.
uint32_t ParticleSystemInstance::SetEnabled(bool flag) {
    for (ParticleLayer* layer : m_layers) {
        layer->SetExpireWhenDone(flag);
    }
    return static_cast<uint32_t>(m_layers.size());
}

void ParticleSystemInstance::StopEmitters() {
    for (ParticleLayer* layer : m_layers) {
        layer->DestroyEmitters();
    }
}

ParticleEmitter* ParticleSystemInstance::FindEmitter(uint32_t handle) const {
    for (ParticleLayer* layer : m_layers) {
        if (ParticleEmitter* emitter = layer->FindEmitter(handle)) {
            return emitter;
        }
    }
    return nullptr;
}

// The pointers are only borrowed: Update deletes emitters as they finish, so the list has to be
// collected again afterwards.
void ParticleSystemInstance::CollectEmitters(std::vector<ParticleEmitter*>& out) const {
    out.clear();
    for (ParticleLayer* layer : m_layers) {
        out.insert(out.end(), layer->GetEmitters().begin(), layer->GetEmitters().end());
    }
}

// Takes ownership in every case; past kMaxLayers the layer is deleted and kNoHandle comes back.
uint32_t ParticleSystemInstance::AttachLayer(ParticleLayer* layer, bool renumber) {
    if (layer == nullptr) {
        return kNoHandle;
    }
    if (m_layers.size() >= kMaxLayers) {
        delete layer;
        return kNoHandle;
    }
    layer->SetOwner(this, renumber);
    m_layers.push_back(layer);
    return layer->GetHandle();
}

// Only ever raises the counter: with 3 as the next number, handle 7 makes it 8 and handle 2
// changes nothing.
void ParticleSystemInstance::ReserveHandle(uint32_t handle) {
    if (handle != kNoHandle && handle >= m_nextHandle) {
        m_nextHandle = handle + 1;
    }
}

bool ParticleSystemInstance::Update(float dt) {
    for (size_t i = 0; i < m_layers.size();) {
        ParticleLayer* layer = m_layers[i];
        if (layer->Update(dt)) {
            ++i;
            continue;
        }
        // Out of the list before the listeners hear of it, so that one that clears the layers
        // or adds and removes listeners leaves this walk sound.
        m_layers.erase(m_layers.begin() + static_cast<std::ptrdiff_t>(i));
        // The walk uses a copy and asks HasListener before each call, since one listener may
        // remove another. The layer is still whole during the call but is deleted right after, so
        // listeners must not keep the pointer.
        const std::vector<ParticleSystemListener*> listeners = m_listeners;
        for (ParticleSystemListener* listener : listeners) {
            if (HasListener(listener)) {
                listener->OnLayerRemoved(layer);
            }
        }
        delete layer;
    }
    return !m_layers.empty();
}

void ParticleSystemInstance::ClearLayers() {
    for (ParticleLayer* layer : m_layers) {
        delete layer;
    }
    m_layers.clear();
}

void ParticleSystemInstance::InitLayers() {
    for (ParticleLayer* layer : m_layers) {
        layer->Bind();
    }
}

// A refused pool leaves the old one in place without notice. As layers take their blocks on their
// first update, the pool has to be set before that.
void ParticleSystemInstance::SetBufferPool(ParticleSystemInstance* pool) {
    if (pool == this) {
        pool = nullptr;
    }
    // A pool whose own pool leads back here would keep both alive for ever.
    for (const ParticleSystemInstance* next = pool; next != nullptr; next = next->m_pool.Get()) {
        if (next == this) {
            return;
        }
    }
    // Blocks already out are listed as used by the pool they came from: handed to another
    // pool, or deleted without one, they would be freed twice.
    if (pool != m_pool.Get() &&
        std::any_of(m_layers.begin(), m_layers.end(),
                    [](const ParticleLayer* layer) { return layer->GetBuffer() != nullptr; })) {
        return;
    }
    m_pool.AssignFrom(pool);
}

// The pool sorts its blocks by the layer's place in the list, so matching layers of cloned systems
// pass blocks on to one another.
ParticleDataBlock* ParticleSystemInstance::AcquireBuffer(ParticleLayer* layer) {
    if (m_pool) {
        const auto found = std::find(m_layers.begin(), m_layers.end(), layer);
        if (found != m_layers.end()) {
            return m_pool->TakeBuffer(static_cast<size_t>(found - m_layers.begin()));
        }
    }
    return new ParticleDataBlock();
}

void ParticleSystemInstance::ReleaseBuffer(ParticleDataBlock* buffer) {
    if (buffer == nullptr) {
        return;
    }
    if (m_pool) {
        m_pool->ReturnBuffer(buffer);
    } else {
        delete buffer;
    }
}

ParticleDataBlock* ParticleSystemInstance::TakeBuffer(size_t position) {
    // Both lists grow together, which lets ReturnBuffer check one size for both. Position 2 in an
    // empty pool makes three entries in each.
    if (m_free.size() <= position) {
        m_free.resize(position + 1);
        m_used.resize(position + 1);
    }
    ParticleDataBlock* buffer = nullptr;
    if (!m_free[position].empty()) {
        buffer = m_free[position].back();
        m_free[position].pop_back();
    } else {
        buffer = new ParticleDataBlock();
    }
    m_used[position].push_back(buffer);
    // Kept in the block because a layer's place shifts when an earlier layer is removed, while the
    // block must return to the list it came from.
    buffer->SetPoolIndex(static_cast<int32_t>(position));
    return buffer;
}

void ParticleSystemInstance::ReturnBuffer(ParticleDataBlock* buffer) {
    const int32_t position = buffer->GetPoolIndex();
    if (position >= 0 && static_cast<size_t>(position) < m_used.size()) {
        auto& used = m_used[static_cast<size_t>(position)];
        const auto found = std::find(used.begin(), used.end(), buffer);
        if (found != used.end()) {
            used.erase(found);
            m_free[static_cast<size_t>(position)].push_back(buffer);
            return;
        }
    }
    // A block the pool does not list would otherwise be lost.
    delete buffer;
}

// Listeners are not owned. One added twice is told twice, and RemoveListener drops all its entries
// at once.
void ParticleSystemInstance::AddListener(ParticleSystemListener* listener) {
    if (listener != nullptr) {
        m_listeners.push_back(listener);
    }
}

void ParticleSystemInstance::RemoveListener(ParticleSystemListener* listener) {
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

// Compares pointers only and never looks into the listener.
bool ParticleSystemInstance::HasListener(ParticleSystemListener* listener) const {
    return std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end();
}

void ParticleSystemInstance::NotifyFinished() {
    // A listener removed by another while they are told is not told.
    const std::vector<ParticleSystemListener*> listeners = m_listeners;
    for (ParticleSystemListener* listener : listeners) {
        if (HasListener(listener)) {
            listener->OnFinished(this);
        }
    }
}
