/*
 * Wraps one compiled effect so that materials can draw through it. Load compiles the bytes,
 * records the default parameter values, binds a translation table, and picks a technique. A draw
 * then runs Begin, BeginPass, DrawItem for the items, EndPass and End, while ApplyMaterial and
 * BindBlocks supply the parameters. Two flags carry state between these calls: one for parameter
 * changes made inside a pass, one for device states still to be committed. The loader at the end
 * creates or reloads instances from streams and logs effects that fail to load.
 */
#include "render/scene/EffectInstance.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRString.h"
#include "core/util/IKRStream.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/IRALEffect.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/Renderable.h"
#include "render/system/RenderSystem.h"

#include "resources/database/LoadableResourceTypes.h"
#include "resources/database/ResourceDatabase.h"
#include <algorithm>

#include <new>
#include <string>

// The order has to follow the Semantic values: LookUpSemantics stores each index by its position
// here, and BindSemantics reads it back by Semantic.
const char* const EffectInstance::kSemanticNames[kSemanticCount] = {
    "WORLD", "WORLDI", "WORLDIT",    "VIEWIT",   "WORLDVIEW", "WORLDVIEWPROJ",
    "VIEW",  "VIEWI",  "PROJECTION", "VIEWPROJ", "CAMPOS"};

EffectInstance::EffectInstance(const UnicodeStringToken& name, KRMessageManager* manager)
    : IEffectInstance(name, kResourceType), KRUListener(manager) {
    // -1 stands for a semantic the effect does not have; SetParam ignores it, so nothing is
    // written before a Load has looked them up.
    for (int32_t& index : m_semantics) {
        index = -1;
    }
    // Without a manager the instance hears neither of device loss nor of removed parameter blocks.
    if (manager != nullptr) {
        manager->Subscribe(MsgType::DeviceLostOrReset, this);
        manager->Subscribe(MsgType::RemoveGlobalMaterialCallback, this);
    }
}

// The effect object is owned here, including one handed over through AdoptEffect.
EffectInstance::~EffectInstance() {
    if (m_effect != nullptr) {
        m_effect->Release();
        delete m_effect;
    }
}

// Serves both the first load and a reload. The old contents are released before the new bytes are
// compiled, so a failed reload does not fall back to the earlier effect.
bool EffectInstance::Load(IRALDevice* device, const void* bytes, uint32_t size,
                          int32_t qualityLevel, ResourceDatabase* database) {
    m_qualityLevel = qualityLevel;
    if (m_translations != nullptr) {
        // Materials made over the old compile keep the table their parameters write through;
        // its targets go with the old parameters, so it writes nothing until they are made
        // again.
        m_translations->Bind(nullptr);
        m_translations.Reset();
    }
    if (m_effect != nullptr) {
        // Only the contents are released. The object stays and Create fills it again below, so a
        // reload needs no new effect from the device.
        m_effect->Release();
    }
    // The bindings name parameters of the effect as it was; they are made again on the next
    // draw.
    m_bindings.clear();
    m_device = device;
    if (m_effect == nullptr && device != nullptr) {
        m_effect = device->CreateEffect();
    }
    RALEffectSource source;
    source.bytes = bytes;
    source.size = size;
    if (m_effect == nullptr || !m_effect->Create(source)) {
        // With this set, Begin reports zero passes and End returns at once.
        m_noRender = true;
        return false;
    }
    m_effect->BuildParameterInfos();
    // The block must reach the end of the furthest parameter, whatever order they come in.
    // Parameters at offset 0 with 64 bytes and at offset 64 with 16 bytes give a block of 80.
    uint32_t blockSize = 0;
    for (uint32_t i = 0; i < m_effect->GetParamCount(); ++i) {
        const RALEffectParamInfo* info = m_effect->GetParam(i);
        if (info != nullptr && info->offset + info->size > blockSize) {
            blockSize = info->offset + info->size;
        }
    }
    // Zero filling gives bytes that no parameter covers a defined value. The parameters are read
    // before a technique is applied or a material writes to them, so the block holds the values
    // they have straight after compiling.
    m_defaults.assign(blockSize, 0);
    for (uint32_t i = 0; i < m_effect->GetParamCount(); ++i) {
        if (RALEffectParamInfo* info = m_effect->GetParam(i)) {
            info->ReadToBlock(m_effect, m_defaults.data());
        }
    }
    m_alphaSort = m_effect->GetGlobalBool("AlphaSort", false);
    m_polygonAlphaSort = m_effect->GetGlobalBool("PolygonAlphaSort", false);

    if (database != nullptr) {
        ResourceHandle file;
        database->Lookup(file, m_effect->GetTranslationFileName(), true,
                         ParamTranslationTable::kResourceType, nullptr);
        if (auto* table = dynamic_cast<ParamTranslationTable*>(file.AsResource())) {
            // Bind ties a table to one effect, so this instance works on a clone and leaves the
            // database's table unbound.
            m_translations = KRIntrusivePointer<ParamTranslationTable>(table->Clone());
            m_translations->Bind(m_effect);
        }
    }
    if (m_translations == nullptr) {
        // Without the file every name is an implicit pass-through.
        m_translations = KRIntrusivePointer<ParamTranslationTable>(
            new ParamTranslationTable(UnicodeStringToken(u"")));
        m_translations->Bind(m_effect);
    }
    // This also fails while the device is lost, and then the whole Load counts as failed.
    if (!ApplyTechnique(qualityLevel)) {
        return false;
    }
    LookUpSemantics();
    return true;
}

// Takes ownership and replaces only the effect: the defaults, bindings and semantic indexes are
// not rebuilt here. The effect passed in must not be the one already held, since that one is
// deleted first.
void EffectInstance::AdoptEffect(IRALEffect* effect) {
    if (m_effect != nullptr) {
        m_effect->Release();
        delete m_effect;
    }
    m_effect = effect;
}

// Looking the names up once per load spares BindSemantics a search by name for each item drawn.
void EffectInstance::LookUpSemantics() {
    for (int32_t i = 0; i < kSemanticCount; ++i) {
        m_semantics[i] = FindParameterBySemantic(MakeParamName(kSemanticNames[i]));
    }
}

// Selects the technique for a quality level, then puts the parameters back to their defaults and
// empties the textures, so that nothing an earlier material set carries over.
bool EffectInstance::ApplyTechnique(int32_t qualityLevel) {
    if (m_deviceLost || m_effect == nullptr) {
        return false;
    }
    if (!m_effect->SelectTechnique(qualityLevel, &m_noRender)) {
        return false;
    }
    // Which parameters are in use can differ between techniques, so this must follow the
    // selection.
    for (uint32_t i = 0; i < m_effect->GetParamCount(); ++i) {
        if (RALEffectParamInfo* info = m_effect->GetParam(i)) {
            info->UpdateUsed(m_effect);
        }
    }
    if (!m_defaults.empty()) {
        m_effect->ApplyParameterBlock(m_defaults.data());
    }
    for (uint32_t i = 0; i < m_effect->GetTextureCount(); ++i) {
        if (RALEffectTextureInfo* info = m_effect->GetTexture(i)) {
            info->SetTexture(nullptr);
        }
    }
    return true;
}

uint32_t EffectInstance::Begin() {
    m_inBegin = true;
    if (m_noRender || m_effect == nullptr) {
        return 0;
    }
    // Closes the batch of states set before this effect, so that they do not mix with those its
    // passes set.
    CommitDeviceStates();
    const uint32_t passes = m_effect->Begin();
    // Zero passes leave the flag down, and End then makes no closing commit.
    if (passes != 0) {
        m_statesToCommit = true;
    }
    return passes;
}

void EffectInstance::BeginPass(uint32_t pass) {
    if (m_effect != nullptr) {
        m_effect->BeginPass(pass);
    }
    // Remembered because DrawItem hands the pass to each renderable's Prepare.
    m_pass = pass;
    m_inPass = true;
    // Arms one commit of device states for this pass; the first CommitPassStates uses it up.
    m_passStatesPending = true;
}

// Draws one item inside a pass. The order matters: the world matrix has to be in place before the
// semantics are derived from it, and parameters and states have to be committed before the draw
// call. A null world keeps the one set before.
void EffectInstance::DrawItem(IRALDevice* device, Renderable* renderable, const Matrix44* world) {
    // An item whose Prepare fails is skipped before any transform or parameter is touched.
    if (renderable == nullptr || m_effect == nullptr || !renderable->Prepare(device, m_pass)) {
        return;
    }
    // Used only when there is no render system; otherwise the transforms come from there, so that
    // view and projection are the shared ones.
    TransformState* transforms = &m_fallbackTransforms;
    if (RenderSystem* renderSystem = RenderSystem::GetInstance()) {
        if (world != nullptr) {
            renderSystem->SetWorldTransform(*world);
        }
        transforms = &renderSystem->GetTransformState();
    } else if (world != nullptr) {
        m_fallbackTransforms.SetWorld(*world);
        if (device != nullptr) {
            device->SetWorldTransform(*world);
        }
    }
    BindSemantics(*transforms);
    // Not conditional on the flag, because BindSemantics writes through SetParam, which does not
    // raise it. Clearing the flag afterwards keeps a later CommitChanges from repeating the work.
    m_effect->CommitChanges();
    m_changesToCommit = false;
    CommitPassStates();
    renderable->Draw(device);
}

void EffectInstance::EndPass() {
    if (m_effect != nullptr) {
        m_effect->EndPass();
    }
    m_inPass = false;
    // Changes not yet committed are forgotten here, so they cannot trigger a commit in the next
    // pass.
    m_changesToCommit = false;
}

void EffectInstance::End() {
    // The same test as in Begin, so the effect's End is not called where its Begin was skipped.
    if (m_noRender || m_effect == nullptr) {
        return;
    }
    m_effect->End();
    m_inBegin = false;
    // One more commit after the last pass lets the states it set fall back to their defaults. The
    // flag is raised only by a Begin that returned passes.
    if (m_statesToCommit) {
        m_statesToCommit = false;
        CommitDeviceStates();
    }
}

// World, view, projection and camera position are passed on without a check, since SetParam drops
// an index of -1. The other matrices are tested first to save computing them.
void EffectInstance::BindSemantics(TransformState& t) {
    if (m_effect == nullptr) {
        return;
    }
    auto set = [this](Semantic semantic, const Matrix44& value) {
        SetParam(m_semantics[semantic], value.m);
    };
    // Derived matrices are computed only for semantics the effect has.
    auto has = [this](Semantic semantic) { return m_semantics[semantic] >= 0; };
    set(kWorld, t.World());
    if (has(kWorldInverse)) {
        set(kWorldInverse, t.WorldInverse());
    }
    if (has(kWorldInverseTranspose)) {
        set(kWorldInverseTranspose, t.WorldInverseTranspose());
    }
    if (has(kViewInverseTranspose)) {
        set(kViewInverseTranspose, t.ViewInverseTranspose());
    }
    if (has(kWorldView)) {
        set(kWorldView, t.WorldView());
    }
    if (has(kWorldViewProjection)) {
        set(kWorldViewProjection, t.WorldViewProjection());
    }
    set(kView, t.View());
    if (has(kViewInverse)) {
        set(kViewInverse, t.ViewInverse());
    }
    set(kProjection, t.Projection());
    if (has(kViewProjection)) {
        set(kViewProjection, t.ViewProjection());
    }
    SetParam(m_semantics[kCameraPosition], t.EyePosition());
}

// Lets each parameter block write its values for this material. What a block can reach in the
// effect is worked out when the block is first seen and then kept in m_bindings until a reload or
// the block's removal. Returns true when at least one block was updated.
bool EffectInstance::BindBlocks(IParamBlockMaterial& material, const ParamBlockSet& blocks,
                                const Matrix44* world) {
    bool wrote = false;
    for (ParamBlock* block : blocks.GetBlocks()) {
        // The records are sorted by block address, which the binary search relies on; inserting at
        // the position it found keeps them so.
        auto it = std::lower_bound(
            m_bindings.begin(), m_bindings.end(), block,
            [](const BlockBinding& binding, const ParamBlock* key) { return binding.block < key; });
        if (it == m_bindings.end() || it->block != block) {
            // Only a new record asks the material for its parameters by name.
            auto* named = dynamic_cast<RenderMaterial*>(&material);
            BlockBinding binding;
            binding.block = block;
            for (const StringToken& name : block->GetParamNames()) {
                // An entry is added even for a name that is not found, so that entries stay in
                // step with the block's own list of names. If the second of three names is
                // missing, the third still has position 2.
                ParamBlockBinding entry;
                const int32_t index = named != nullptr ? named->FindParameter(name) : -1;
                if (index >= 0) {
                    entry.parameterIndex = static_cast<uint32_t>(index);
                    const MaterialParam* param = named->GetParameterAt(index);
                    entry.size = param != nullptr ? param->GetMetaSize() : 0;
                    entry.bound = param != nullptr && param->IsBound();
                }
                binding.anything = binding.anything || entry.bound;
                binding.params.push_back(entry);
            }
            for (const StringToken& name : block->GetTextureNames()) {
                ParamBlockBinding entry;
                const int32_t index = FindTextureIndex(name);
                const RALEffectTextureInfo* info =
                    index >= 0 ? GetTextureInfo(static_cast<uint32_t>(index)) : nullptr;
                if (info != nullptr) {
                    entry.parameterIndex = static_cast<uint32_t>(index);
                    entry.bound = info->used;
                }
                binding.anything = binding.anything || entry.bound;
                binding.textures.push_back(entry);
            }
            it = m_bindings.insert(it, std::move(binding));
        }
        // A block with no bound parameter or texture is not asked to update. Its record is kept
        // all the same, which avoids repeating the name lookup on each draw.
        if (!it->anything) {
            continue;
        }
        // The context points into the record's arrays instead of copying them, so it holds only
        // during the Update call.
        ParamBlockContext context;
        context.material = &material;
        context.params = it->params.data();
        context.paramCount = it->params.size();
        context.textures = it->textures.data();
        context.textureCount = it->textures.size();
        context.world = world;
        block->Update(context);
        wrote = true;
    }
    return wrote;
}

// Parameters are committed only if ApplyMaterial changed them inside the pass, but the pass states
// get their turn either way.
void EffectInstance::CommitChanges() {
    if (m_effect != nullptr && m_changesToCommit) {
        m_effect->CommitChanges();
        m_changesToCommit = false;
    }
    CommitPassStates();
}

void EffectInstance::CommitPassStates() {
    // A commit ends the state cache's batch: the states the pass set go back to their defaults
    // at the commit after, unless the effect sets them again. A pass that reads no parameter the
    // items change (the fixed-function ones) sets them once, at its start, so its later items
    // must share that first batch.
    if (m_statesToCommit && m_passStatesPending) {
        // In a pass with three items the first one commits and lowers this flag; the other two
        // find it down and share the batch.
        m_passStatesPending = false;
        CommitDeviceStates();
    }
}

// Goes through the render system when there is one and straight to the effect's device otherwise,
// the same choice DrawItem makes for transforms.
void EffectInstance::CommitDeviceStates() {
    if (RenderSystem* renderSystem = RenderSystem::GetInstance()) {
        renderSystem->CommitStates();
    } else if (m_device != nullptr) {
        m_device->CommitStates();
    }
}

// The block must have the layout of m_defaults, and the textures must be in the order of the
// effect's texture indexes.
void EffectInstance::ApplyMaterial(
    const std::vector<uint8_t>& block,
    const std::vector<KRIntrusivePointer<ITextureResource>>& textures) {
    if (m_effect == nullptr) {
        return;
    }
    // The effect gets only a pointer, so a block that is too short would be read past its end.
    // With 80 bytes of defaults, a block of 64 is passed over and the parameters keep their
    // present values.
    if (block.size() >= m_defaults.size() && !block.empty()) {
        m_effect->ApplyParameterBlock(block.data());
    }
    for (uint32_t i = 0; i < m_effect->GetTextureCount(); ++i) {
        RALEffectTextureInfo* info = m_effect->GetTexture(i);
        if (info == nullptr || !info->used) {
            continue;
        }
        if (i < textures.size() && textures[i] != nullptr) {
            info->SetTexture(textures[i]->GetTexture());
        } else {
            // A used slot the material does not fill is emptied, or it would still show the
            // texture of the material before.
            info->SetTexture(nullptr);
        }
    }
    // Inside a pass the new values wait for a commit, by CommitChanges or by the next DrawItem.
    if (m_inPass) {
        m_changesToCommit = true;
    }
}

uint32_t EffectInstance::GetParamCount() const {
    return m_effect != nullptr ? m_effect->GetParamCount() : 0;
}

RALEffectParamInfo* EffectInstance::GetParamInfo(uint32_t index) const {
    return m_effect != nullptr ? m_effect->GetParam(index) : nullptr;
}

int32_t EffectInstance::FindParameterBySemantic(const StringToken& name) const {
    uint32_t index = 0;
    if (m_effect == nullptr || m_effect->FindParam(MakeParamName(name.CStr()), &index) == nullptr) {
        return -1;
    }
    return static_cast<int32_t>(index);
}

// No size is passed along, so the value must be at least as large as the parameter behind the
// index.
void EffectInstance::SetParam(int32_t index, const void* value) const {
    if (index < 0 || m_effect == nullptr) {
        return;
    }
    if (RALEffectParamInfo* info = m_effect->GetParam(static_cast<uint32_t>(index))) {
        info->Apply(m_effect, value);
    }
}

uint32_t EffectInstance::GetTextureCount() const {
    return m_effect != nullptr ? m_effect->GetTextureCount() : 0;
}

RALEffectTextureInfo* EffectInstance::GetTextureInfo(uint32_t index) const {
    return m_effect != nullptr ? m_effect->GetTexture(index) : nullptr;
}

int32_t EffectInstance::FindTextureIndex(const StringToken& name) const {
    uint32_t index = 0;
    if (m_effect == nullptr ||
        m_effect->FindTexture(MakeParamName(name.CStr()), &index) == nullptr) {
        return -1;
    }
    return static_cast<int32_t>(index);
}

// The defaults count twice. With 80 bytes of defaults, 10 parameters of 48 bytes and 2 textures of
// 32 bytes the result is 480 + 160 + 64 = 704.
uint32_t EffectInstance::ReportSize() const {
    if (m_effect == nullptr) {
        return 2 * static_cast<uint32_t>(m_defaults.size());
    }
    return m_effect->GetParamInfoSize() * m_effect->GetParamCount() +
           2 * static_cast<uint32_t>(m_defaults.size()) +
           m_effect->GetTextureCount() * m_effect->GetTextureInfoSize();
}

void EffectInstance::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::DeviceLostOrReset) {
        auto* change = dynamic_cast<RALDeviceLostOrResetMessage*>(message);
        if (change == nullptr || m_effect == nullptr) {
            return;
        }
        if (change->reset) {
            m_deviceLost = false;
            m_effect->OnResetDevice();
        } else {
            // Until the reset arrives, ApplyTechnique refuses to work on the effect.
            m_deviceLost = true;
            m_effect->OnLostDevice();
        }
    } else if (message->GetTypeId() == MsgType::RemoveGlobalMaterialCallback) {
        auto* removed = dynamic_cast<ParamBlockRemovedMessage*>(message);
        if (removed == nullptr) {
            return;
        }
        // The records are found by address alone. Were this one kept, a later block allocated at
        // the same address would be given the old block's indexes.
        m_bindings.erase(std::remove_if(m_bindings.begin(), m_bindings.end(),
                                        [removed](const BlockBinding& binding) {
                                            return binding.block == removed->GetBlock();
                                        }),
                         m_bindings.end());
    }
}

// --- Loader and factory

EffectLoader::EffectLoader(IRALDevice* device, int32_t qualityLevel)
    : KRUResourceLoader(*FindLoadableResourceType(EffectInstance::kResourceType)), m_device(device),
      m_qualityLevel(qualityLevel) {}

namespace {

// An effect that does not load fails every material over it: the reason goes to the log.
void ReportFailedEffect(ResourceDatabase& database, const UnicodeStringToken& name,
                        const EffectInstance* effect) {
    IMemoryReportSink* sink = database.GetLogSink();
    if (sink == nullptr) {
        return;
    }
    KRString narrow;
    narrow.AssignWide(name.CStr());
    std::string line = "Effect \"";
    line += narrow.CStr();
    line += "\" could not be loaded";
    // The effect is null when the factory made something of another type; the line is then logged
    // without a reason.
    const char* errors = effect != nullptr && effect->GetEffect() != nullptr
                             ? effect->GetEffect()->GetCompileErrors()
                             : "";
    if (errors != nullptr && *errors != 0) {
        line += ": ";
        line += errors;
    }
    // The error text may end in line breaks of its own; they are removed so that the entry ends in
    // just one.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    line += '\n';
    sink->Write(line.c_str());
}

bool ReadWhole(IKRStream& stream, std::vector<uint8_t>& bytes) {
    const uint32_t size = stream.Size();
    // One zero byte follows the data and is not counted in the size given to Load: a stream of 100
    // bytes makes a buffer of 101, and Load is told 100.
    bytes.resize(static_cast<size_t>(size) + 1, 0);
    return stream.Read(bytes.data(), size) == size;
}

} // namespace

void EffectLoader::CreateFromStream(ResourceHandle& out, const UnicodeStringToken& name,
                                    IKRStream& stream, IKRUResourceFactory& factory,
                                    ResourceDatabase& database, int32_t /*allocationLabel*/) {
    // The handle is emptied first and filled only after a successful load, so the caller gets an
    // empty one on every failure.
    out.Reset();
    std::vector<uint8_t> bytes;
    if (!ReadWhole(stream, bytes)) {
        return;
    }
    ResourceHandle created;
    ResourceFactory::CreateRef(factory, created, name, 0);
    auto* effect = dynamic_cast<EffectInstance*>(created.AsResource());
    if (effect == nullptr ||
        !effect->Load(m_device, bytes.data(), static_cast<uint32_t>(bytes.size() - 1),
                      m_qualityLevel, &database)) {
        ReportFailedEffect(database, name, effect);
        return;
    }
    out = created;
}

// Loads into the existing instance, so those who hold it see the new effect without looking it up
// again.
bool EffectLoader::ReloadFromStream(IKRUResource& resource, IKRStream& stream,
                                    ResourceDatabase& database) {
    auto* effect = dynamic_cast<EffectInstance*>(&resource);
    std::vector<uint8_t> bytes;
    if (effect == nullptr || !ReadWhole(stream, bytes)) {
        return false;
    }
    if (!effect->Load(m_device, bytes.data(), static_cast<uint32_t>(bytes.size() - 1),
                      m_qualityLevel, &database)) {
        ReportFailedEffect(database, effect->GetName(), effect);
        return false;
    }
    return true;
}

void EffectInstanceFactory::Create(ResourceHandle& out, const UnicodeStringToken& name,
                                   int32_t /*extra*/) {
    out = ResourceHandle(new EffectInstance(name, m_manager));
}
