/*
 * Runs a compiled effect: it keeps parameter values, finds the programs its passes name and turns
 * a pass into calls on a state sink. Create compiles the source, the constructor fills values and
 * handle tables, and Resolve looks up programs and notes which parameters each technique reads.
 * Setters change m_values or m_textures and raise m_dirty. Drawing goes Begin, BeginPass,
 * CommitChanges after later setters, EndPass, End; calls out of that order return InvalidCall.
 * Lookup tables point into m_data, so its lists must not grow or move once the constructor has
 * run.
 */
#include "platform/gpu/effects/Effect.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Resource.h"
#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/effects/DeviceStateSink.h"
#include "platform/gpu/effects/EffectParser.h"
#include "platform/gpu/effects/EffectStates.h"
#include "platform/gpu/effects/NumberConversions.h"
#include "platform/gpu/effects/ShadingProgram.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace amv::gpu {

namespace {

// A handle carries its kind in the top 4 bits and a one-based index in the low 28: the technique
// at index 2 is 0x20000003.
constexpr uint32_t kKindShift = 28;
constexpr uint32_t kIndexMask = (1u << kKindShift) - 1;
constexpr uint32_t kParameterKind = 1;
constexpr uint32_t kTechniqueKind = 2;
constexpr uint32_t kPassKind = 3;
constexpr uint32_t kAnnotationKind = 4;

// HandleIndex takes the added one off again. The index is not checked here; it must stay below
// 2^28 - 1 or it would spill into the kind bits.
EffectHandle MakeHandle(uint32_t kind, size_t index) {
    return (kind << kKindShift) | static_cast<uint32_t>(index + 1);
}
uint32_t HandleKind(EffectHandle h) {
    return h >> kKindShift;
}
// Index of a handle of the kind, or -1.
int64_t HandleIndex(EffectHandle h, uint32_t kind, size_t count) {
    if (h == kNoHandle || HandleKind(h) != kind) {
        return -1;
    }
    // Low bits of zero wrap round to 4294967295, which the comparison with count then rejects like
    // any other index past the end.
    const uint32_t index = (h & kIndexMask) - 1;
    return index < count ? static_cast<int64_t>(index) : -1;
}

// This and IsSampler test a range, so they depend on the order of the enumerators: a new texture
// or sampler type must be placed between the two named ends.
bool IsTexture(ParameterType t) {
    return t >= ParameterType::Texture && t <= ParameterType::TextureCube;
}
bool IsSampler(ParameterType t) {
    return t >= ParameterType::Sampler && t <= ParameterType::SamplerCube;
}
bool IsNumeric(ParameterType t) {
    return t == ParameterType::Bool || t == ParameterType::Int || t == ParameterType::Float;
}

// Stored element (int32 for bool and int, float for float) as a float.
float ElementAsFloat(ParameterType type, const uint8_t* at) {
    // The value is copied out with memcpy because the storage is a plain byte array, which must
    // not be read through a float or int pointer.
    if (type == ParameterType::Float) {
        float f = 0.0f;
        std::memcpy(&f, at, 4);
        return f;
    }
    int32_t i = 0;
    std::memcpy(&i, at, 4);
    return static_cast<float>(i);
}

// The reverse of ElementAsFloat. A bool is stored as exactly 0 or 1, so 0.5 becomes 1, while an
// int goes through ToInt32OrZero.
void StoreElement(ParameterType type, float value, uint8_t* at) {
    if (type == ParameterType::Float) {
        std::memcpy(at, &value, 4);
        return;
    }
    int32_t i = 0;
    if (type == ParameterType::Bool) {
        i = value != 0.0f ? 1 : 0;
    } else {
        i = ToInt32OrZero(value);
    }
    std::memcpy(at, &i, 4);
}

// Packs to alpha, red, green, blue from the top byte down, from input in red, green, blue, alpha
// order. Channels beyond count are 1, so three floats give an opaque colour: (1, 0.5, 0) becomes
// 0xFFFF8000, with 0.5 * 255 + 0.5 = 128.
uint32_t PackColour(const float* v, size_t count) {
    auto channel = [&](size_t i) {
        const float c = i < count ? v[i] : 1.0f;
        const float clamped = c < 0.0f ? 0.0f : c > 1.0f ? 1.0f : c;
        return static_cast<uint32_t>(clamped * 255.0f + 0.5f);
    };
    return channel(3) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
}

} // namespace

// What one program reference of the effect was resolved to. It is kept when the lookup fails too,
// with both program pointers null and the reason in error.
struct Effect::ResolvedProgram {
    // Doubles as the key: FindProgram compares this address, not the entry name.
    const EffectProgramRef* ref = nullptr;
    const ShadingProgram* program = nullptr;
    ShaderProgram* deviceProgram = nullptr; // one reference
    // Runs parallel to the program's GetUniforms(), so ApplyProgram can use one index for both.
    std::vector<int32_t> bindingParameters; // per uniform, -1 when the effect lacks it
    std::string error;
};

// One device state as Begin found it. Numeric states use value, while textures and programs use
// object.
struct Effect::SavedState {
    StateTarget target;
    uint32_t index;
    uint32_t number;
    uint32_t value;
    RefCounted* object; // texture or program, one reference
};

// Source that does not compile yields no effect, and errors then holds the compiler's messages. On
// success errors is overwritten with the warnings of Resolve, which may be empty.
Result Effect::Create(Device* device, const void* source, size_t size,
                      const EffectCreateOptions& options, Effect** out, std::string* errors) {
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    EffectCompileOptions compile;
    compile.macros = options.macros;
    compile.include = options.include;
    compile.sourceName = options.sourceName;
    EffectData data;
    std::string messages;
    if (!CompileEffectSource(source, size, compile, data, messages)) {
        if (errors != nullptr) {
            *errors = messages;
        }
        return Result::InvalidCall;
    }
    Effect* effect = new Effect(device, std::move(data));
    const ShadingProgramRegistry& registry =
        options.registry != nullptr ? *options.registry : ShadingProgramRegistry::Get();
    std::string warnings;
    // A program that cannot be found does not fail the creation: the effect is returned with Ok,
    // and only the techniques that need the program are refused later by ValidateTechnique and
    // Begin.
    effect->Resolve(registry, warnings);
    if (errors != nullptr) {
        *errors = warnings;
    }
    *out = effect;
    return Result::Ok;
}

Effect::Effect(Device* device, EffectData data) : m_device(device), m_data(std::move(data)) {
    // Without a device there is no default sink, and Begin refuses until another sink is
    // installed.
    if (m_device != nullptr) {
        m_deviceSink = std::make_unique<DeviceStateSink>(m_device);
    }
    const size_t count = m_data.parameters.size();
    m_values.resize(count);
    m_textures.assign(count, nullptr);
    for (size_t i = 0; i < count; ++i) {
        m_values[i] = m_data.parameters[i].initial;
        // Annotations of all objects share one table, and each object remembers where its own
        // begin. If the first parameter has two and the second one, the starts are 0 and 2, and
        // the second parameter's annotation gets the handle 0x40000003.
        m_parameterAnnotations.push_back(static_cast<uint32_t>(m_annotationTable.size()));
        for (const EffectAnnotation& a : m_data.parameters[i].annotations) {
            // Points into m_data, not into the constructor's argument, which has been moved from
            // by now.
            m_annotationTable.push_back(&a);
        }
    }
    for (size_t t = 0; t < m_data.techniques.size(); ++t) {
        const EffectTechnique& technique = m_data.techniques[t];
        m_techniqueAnnotations.push_back(static_cast<uint32_t>(m_annotationTable.size()));
        for (const EffectAnnotation& a : technique.annotations) {
            m_annotationTable.push_back(&a);
        }
        for (size_t p = 0; p < technique.passes.size(); ++p) {
            // Passes are numbered across techniques, so a pass handle needs no technique. With two
            // passes in the first technique and one in the second the list is (0,0), (0,1), (1,0),
            // and the last has index 2. m_passAnnotations grows in step with it.
            m_passes.emplace_back(static_cast<uint32_t>(t), static_cast<uint32_t>(p));
            m_passAnnotations.push_back(static_cast<uint32_t>(m_annotationTable.size()));
            for (const EffectAnnotation& a : technique.passes[p].annotations) {
                m_annotationTable.push_back(&a);
            }
        }
    }
    if (!m_data.techniques.empty()) {
        // The first technique is current until SetTechnique picks another; an effect without
        // techniques keeps no valid choice and cannot begin.
        m_technique = MakeHandle(kTechniqueKind, 0);
    }
}

Effect::~Effect() {
    // Destroyed between Begin and End: the sink may be gone, so nothing is replayed.
    for (const SavedState& s : m_saved) {
        if (s.object != nullptr) {
            s.object->Release();
        }
    }
    for (Resource* texture : m_textures) {
        if (texture != nullptr) {
            texture->Release();
        }
    }
    // Only the device programs carry a reference to drop; the shading programs they were made from
    // belong to the registry.
    for (auto& program : m_programs) {
        if (program->deviceProgram != nullptr) {
            program->deviceProgram->Release();
        }
    }
}

// Works in two rounds: first it resolves the programs named by parameters and by pass states, then
// it goes through the techniques with FindProgram, which needs the first round complete. Returns
// false when at least one technique has a missing program.
bool Effect::Resolve(const ShadingProgramRegistry& registry, std::string& warnings) {
    auto resolve = [&](const EffectProgramRef& ref) {
        auto resolved = std::make_unique<ResolvedProgram>();
        resolved->ref = &ref;
        resolved->program = registry.Resolve(ref.kind, ref.entry.c_str(), nullptr, resolved->error);
        if (resolved->program != nullptr) {
            const std::vector<uint8_t> code = EncodeProgramCode(*resolved->program, ref.arguments);
            resolved->deviceProgram =
                ShaderProgram::Create(ref.kind, code.data(), code.size(), resolved->program);
            for (const UniformBinding& binding : resolved->program->GetUniforms()) {
                // The first matching parameter in declaration order wins. A uniform without a
                // match still gets its -1, or the entries after it would belong to the wrong
                // uniforms.
                int32_t found = -1;
                for (size_t i = 0; i < m_data.parameters.size() && found < 0; ++i) {
                    const EffectParameter& p = m_data.parameters[i];
                    // Names must match exactly, semantics regardless of case and never against a
                    // parameter that has none; the remaining kind takes a sampler parameter
                    // whatever its name.
                    const bool match =
                        binding.match == UniformMatch::Name ? p.name == binding.parameter
                        : binding.match == UniformMatch::Semantic
                            ? (!p.semantic.empty() &&
                               strcasecmp(p.semantic.c_str(), binding.parameter) == 0)
                            : IsSampler(p.valueType.type);
                    if (match) {
                        found = static_cast<int32_t>(i);
                    }
                }
                resolved->bindingParameters.push_back(found);
            }
        }
        // Also done after a failed lookup, so that the second round finds the entry and can report
        // its error.
        m_programs.push_back(std::move(resolved));
    };
    for (const EffectParameter& p : m_data.parameters) {
        if (p.hasProgram) {
            resolve(p.program);
        }
    }
    for (const EffectTechnique& technique : m_data.techniques) {
        for (const EffectPass& pass : technique.passes) {
            for (const EffectStateAssignment& state : pass.states) {
                if (state.kind == StateValueKind::Program) {
                    resolve(state.program);
                }
            }
        }
    }
    // Validity and the parameters each technique reads.
    bool allValid = true;
    // m_techniqueErrors and m_used get one entry for each technique, in order, so a technique
    // index serves for both.
    for (const EffectTechnique& technique : m_data.techniques) {
        std::string error;
        std::vector<uint8_t> used(m_data.parameters.size(), 0);
        for (const EffectPass& pass : technique.passes) {
            for (const EffectStateAssignment& state : pass.states) {
                const ResolvedProgram* program = nullptr;
                if (state.kind == StateValueKind::Program) {
                    program = FindProgram(&state.program);
                } else if (state.kind == StateValueKind::Parameter) {
                    MarkUsed(used, state.parameter);
                    const EffectParameter& p = m_data.parameters[state.parameter];
                    if (p.hasProgram) {
                        program = FindProgram(&p.program);
                    }
                }
                if (program == nullptr) {
                    continue;
                }
                // Only the first missing program of a technique is reported, with the pass it was
                // found in.
                if (program->program == nullptr && error.empty()) {
                    error = "technique \"" + technique.name + "\", pass \"" + pass.name +
                            "\": " + program->error;
                }
                // Programs read parameters through their uniforms, which no state of the pass
                // mentions. A program that was not found has no bindings and marks nothing.
                MarkProgram(used, *program);
            }
        }
        if (!error.empty()) {
            warnings += error + "\n";
            allValid = false;
        }
        m_techniqueErrors.push_back(error);
        m_used.push_back(std::move(used));
    }
    return allValid;
}

// Two passes that name the same entry have separate references and so separate results. Null means
// the reference was never resolved, as for a parameter that holds no program.
const Effect::ResolvedProgram* Effect::FindProgram(const EffectProgramRef* ref) const {
    for (const auto& program : m_programs) {
        if (program->ref == ref) {
            return program.get();
        }
    }
    return nullptr;
}

// Marks a parameter and, through its sampler states, the parameters those read: a sampler in use
// brings its texture with it.
void Effect::MarkUsed(std::vector<uint8_t>& used, uint32_t parameter) const {
    if (parameter >= used.size() || used[parameter] != 0) {
        return;
    }
    // Set before the recursion, so that sampler states referring back to a parameter already
    // visited end there instead of looping.
    used[parameter] = 1;
    const EffectParameter& p = m_data.parameters[parameter];
    for (const EffectStateAssignment& state : p.samplerStates) {
        if (state.kind == StateValueKind::Parameter) {
            MarkUsed(used, state.parameter);
        }
    }
}

void Effect::MarkProgram(std::vector<uint8_t>& used, const ResolvedProgram& program) const {
    for (int32_t parameter : program.bindingParameters) {
        if (parameter >= 0) {
            MarkUsed(used, static_cast<uint32_t>(parameter));
        }
    }
}

// --- Descriptions

void Effect::GetDesc(EffectDesc& out) const {
    out.parameters = static_cast<uint32_t>(m_data.parameters.size());
    out.techniques = static_cast<uint32_t>(m_data.techniques.size());
    out.functions = static_cast<uint32_t>(m_data.functions.size());
}

// The narrowing loses nothing, as an index has at most 28 bits. Handles of another kind come back
// as -1, which the callers turn into InvalidCall or no handle.
int32_t Effect::ParameterIndex(EffectHandle handle) const {
    return static_cast<int32_t>(HandleIndex(handle, kParameterKind, m_data.parameters.size()));
}

int32_t Effect::TechniqueIndex(EffectHandle handle) const {
    return static_cast<int32_t>(HandleIndex(handle, kTechniqueKind, m_data.techniques.size()));
}

// Parameters are a flat list here: any parent other than kNoHandle finds nothing, and the lookups
// by name and by semantic follow the same rule.
EffectHandle Effect::GetParameter(EffectHandle parent, uint32_t index) const {
    if (parent != kNoHandle || index >= m_data.parameters.size()) {
        return kNoHandle;
    }
    return MakeHandle(kParameterKind, index);
}

EffectHandle Effect::GetParameterByName(EffectHandle parent, const char* name) const {
    if (parent != kNoHandle || name == nullptr) {
        return kNoHandle;
    }
    for (size_t i = 0; i < m_data.parameters.size(); ++i) {
        if (m_data.parameters[i].name == name) {
            return MakeHandle(kParameterKind, i);
        }
    }
    return kNoHandle;
}

EffectHandle Effect::GetParameterBySemantic(EffectHandle parent, const char* semantic) const {
    if (parent != kNoHandle || semantic == nullptr) {
        return kNoHandle;
    }
    for (size_t i = 0; i < m_data.parameters.size(); ++i) {
        const std::string& s = m_data.parameters[i].semantic;
        // Parameters without a semantic are passed over, so asking for an empty one does not
        // return the first of them.
        if (!s.empty() && strcasecmp(s.c_str(), semantic) == 0) {
            return MakeHandle(kParameterKind, i);
        }
    }
    return kNoHandle;
}

Result Effect::GetParameterDesc(EffectHandle parameter, ParameterDesc& out) const {
    const int32_t index = ParameterIndex(parameter);
    if (index < 0) {
        return Result::InvalidCall;
    }
    const EffectParameter& p = m_data.parameters[static_cast<size_t>(index)];
    // The strings stay the effect's and must not be used after it is gone. A missing semantic is
    // reported as null, not as an empty string.
    out.name = p.name.c_str();
    out.semantic = p.semantic.empty() ? nullptr : p.semantic.c_str();
    out.cls = p.valueType.cls;
    out.type = p.valueType.type;
    out.rows = p.valueType.rows;
    out.columns = p.valueType.columns;
    out.elements = p.elements;
    out.annotations = static_cast<uint32_t>(p.annotations.size());
    out.structMembers = p.structMembers;
    out.bytes = p.bytes;
    return Result::Ok;
}

EffectHandle Effect::GetTechnique(uint32_t index) const {
    return index < m_data.techniques.size() ? MakeHandle(kTechniqueKind, index) : kNoHandle;
}

EffectHandle Effect::GetTechniqueByName(const char* name) const {
    // The null test sits in the loop condition: a null name ends the loop at once and falls
    // through to no handle.
    for (size_t i = 0; name != nullptr && i < m_data.techniques.size(); ++i) {
        if (m_data.techniques[i].name == name) {
            return MakeHandle(kTechniqueKind, i);
        }
    }
    return kNoHandle;
}

Result Effect::GetTechniqueDesc(EffectHandle technique, TechniqueDesc& out) const {
    const int32_t index = TechniqueIndex(technique);
    if (index < 0) {
        return Result::InvalidCall;
    }
    const EffectTechnique& t = m_data.techniques[static_cast<size_t>(index)];
    out.name = t.name.c_str();
    out.passes = static_cast<uint32_t>(t.passes.size());
    out.annotations = static_cast<uint32_t>(t.annotations.size());
    return Result::Ok;
}

EffectHandle Effect::GetPass(EffectHandle technique, uint32_t index) const {
    const int32_t t = TechniqueIndex(technique);
    if (t < 0) {
        return kNoHandle;
    }
    // Turns the pair of technique and pass number into the position in the flat list. A pass
    // number past the technique's end matches no pair, so it needs no check of its own.
    for (size_t i = 0; i < m_passes.size(); ++i) {
        if (m_passes[i].first == static_cast<uint32_t>(t) && m_passes[i].second == index) {
            return MakeHandle(kPassKind, i);
        }
    }
    return kNoHandle;
}

EffectHandle Effect::GetPassByName(EffectHandle technique, const char* name) const {
    const int32_t t = TechniqueIndex(technique);
    if (t < 0 || name == nullptr) {
        return kNoHandle;
    }
    const EffectTechnique& tech = m_data.techniques[static_cast<size_t>(t)];
    for (uint32_t p = 0; p < tech.passes.size(); ++p) {
        if (tech.passes[p].name == name) {
            // Goes through GetPass because p counts within the technique, whereas the handle needs
            // the position across all of them.
            return GetPass(technique, p);
        }
    }
    return kNoHandle;
}

Result Effect::GetPassDesc(EffectHandle pass, PassDesc& out) const {
    const int64_t index = HandleIndex(pass, kPassKind, m_passes.size());
    if (index < 0) {
        return Result::InvalidCall;
    }
    const auto [t, p] = m_passes[static_cast<size_t>(index)];
    const EffectPass& data = m_data.techniques[t].passes[p];
    out.name = data.name.c_str();
    out.annotations = static_cast<uint32_t>(data.annotations.size());
    out.vertexProgram = nullptr;
    out.pixelProgram = nullptr;
    // When a pass sets the same shader twice, the later assignment is the one reported, just as it
    // is the one left in force when the pass is applied.
    for (const EffectStateAssignment& state : data.states) {
        const ResolvedProgram* program = nullptr;
        if (state.kind == StateValueKind::Program) {
            program = FindProgram(&state.program);
        } else if (state.kind == StateValueKind::Parameter &&
                   m_data.parameters[state.parameter].hasProgram) {
            program = FindProgram(&m_data.parameters[state.parameter].program);
        }
        // A program that was not found has no entry to report, so the name stays null.
        if (program == nullptr || program->program == nullptr) {
            continue;
        }
        const char* entry = program->program->GetEntry().c_str();
        if (state.state->target == StateTarget::VertexShader) {
            out.vertexProgram = entry;
        } else if (state.state->target == StateTarget::PixelShader) {
            out.pixelProgram = entry;
        }
    }
    return Result::Ok;
}

const std::vector<EffectAnnotation>* Effect::AnnotationsOf(EffectHandle object,
                                                           uint32_t& first) const {
    // Gives the object's own annotation list, and in first the place in the shared table where
    // that list begins. On null, first is not set. Annotations have none of their own and end in
    // the default case.
    switch (HandleKind(object)) {
    case kParameterKind: {
        const int32_t i = ParameterIndex(object);
        if (i < 0) {
            return nullptr;
        }
        first = m_parameterAnnotations[static_cast<size_t>(i)];
        return &m_data.parameters[static_cast<size_t>(i)].annotations;
    }
    case kTechniqueKind: {
        const int32_t i = TechniqueIndex(object);
        if (i < 0) {
            return nullptr;
        }
        first = m_techniqueAnnotations[static_cast<size_t>(i)];
        return &m_data.techniques[static_cast<size_t>(i)].annotations;
    }
    case kPassKind: {
        const int64_t i = HandleIndex(object, kPassKind, m_passes.size());
        if (i < 0) {
            return nullptr;
        }
        first = m_passAnnotations[static_cast<size_t>(i)];
        const auto [t, p] = m_passes[static_cast<size_t>(i)];
        return &m_data.techniques[t].passes[p].annotations;
    }
    default:
        return nullptr;
    }
}

EffectHandle Effect::GetAnnotation(EffectHandle object, uint32_t index) const {
    uint32_t first = 0;
    const std::vector<EffectAnnotation>* list = AnnotationsOf(object, first);
    if (list == nullptr || index >= list->size()) {
        return kNoHandle;
    }
    // Adding the start of the object's run turns its local index into the table index that
    // AnnotationOf looks up.
    return MakeHandle(kAnnotationKind, first + index);
}

EffectHandle Effect::GetAnnotationByName(EffectHandle object, const char* name) const {
    uint32_t first = 0;
    const std::vector<EffectAnnotation>* list = AnnotationsOf(object, first);
    for (size_t i = 0; list != nullptr && name != nullptr && i < list->size(); ++i) {
        if ((*list)[i].name == name) {
            return MakeHandle(kAnnotationKind, first + i);
        }
    }
    return kNoHandle;
}

// Null for a handle of another kind, which is how the value getters tell annotations from
// parameters before they try ParameterIndex.
const EffectAnnotation* Effect::AnnotationOf(EffectHandle handle) const {
    const int64_t i = HandleIndex(handle, kAnnotationKind, m_annotationTable.size());
    return i < 0 ? nullptr : m_annotationTable[static_cast<size_t>(i)];
}

// --- Values

bool Effect::ReadNumbers(EffectHandle handle, std::vector<float>& out) const {
    // The common path of the numeric getters: it accepts an annotation or a parameter and converts
    // the stored elements to floats. Strings, textures, samplers and values without bytes return
    // false, with out left empty.
    out.clear();
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    ParameterType type = ParameterType::Void;
    if (const EffectAnnotation* a = AnnotationOf(handle)) {
        bytes = a->bytes.data();
        size = a->bytes.size();
        type = a->valueType.type;
    } else {
        const int32_t i = ParameterIndex(handle);
        if (i < 0) {
            return false;
        }
        bytes = m_values[static_cast<size_t>(i)].data();
        size = m_values[static_cast<size_t>(i)].size();
        type = m_data.parameters[static_cast<size_t>(i)].valueType.type;
    }
    if (!IsNumeric(type) || size == 0) {
        return false;
    }
    for (size_t at = 0; at + 4 <= size; at += 4) {
        out.push_back(ElementAsFloat(type, bytes + at));
    }
    return true;
}

// The common path of the numeric setters, for parameters only: annotations cannot be written.
Result Effect::WriteNumbers(EffectHandle parameter, const float* values, size_t count) {
    const int32_t i = ParameterIndex(parameter);
    if (i < 0 || !IsNumeric(m_data.parameters[static_cast<size_t>(i)].valueType.type)) {
        return Result::InvalidCall;
    }
    std::vector<uint8_t>& bytes = m_values[static_cast<size_t>(i)];
    const ParameterType type = m_data.parameters[static_cast<size_t>(i)].valueType.type;
    // Surplus input is dropped and a short input leaves the rest as it was: four floats written to
    // a three-float parameter store three, one float stores just the first.
    const size_t n = std::min(count, bytes.size() / 4);
    for (size_t k = 0; k < n; ++k) {
        StoreElement(type, values[k], bytes.data() + k * 4);
    }
    m_dirty = true;
    return Result::Ok;
}

// Copies raw bytes without conversion, so the caller must supply the stored form: 32-bit integers
// for bool and int, floats for float.
Result Effect::SetValue(EffectHandle parameter, const void* data, uint32_t bytes) {
    const int32_t i = ParameterIndex(parameter);
    if (i < 0 || data == nullptr) {
        return Result::InvalidCall;
    }
    const EffectParameter& p = m_data.parameters[static_cast<size_t>(i)];
    if (IsTexture(p.valueType.type)) {
        if (bytes < sizeof(Resource*)) {
            return Result::InvalidCall;
        }
        // For a texture, data holds the pointer itself. It goes through SetTexture for the type
        // check and the reference counting, which a plain copy would skip.
        Resource* texture = nullptr;
        std::memcpy(&texture, data, sizeof texture);
        return SetTexture(parameter, texture);
    }
    std::vector<uint8_t>& value = m_values[static_cast<size_t>(i)];
    // A value longer than the parameter would overrun it; a shorter one sets the leading part.
    if (value.empty() || bytes > value.size()) {
        return Result::InvalidCall;
    }
    std::memcpy(value.data(), data, bytes);
    m_dirty = true;
    return Result::Ok;
}

// The destination must hold the whole value, while SetValue also takes a part: for sixteen floats,
// 48 bytes are enough to set the first twelve but too few to read any.
Result Effect::GetValue(EffectHandle handle, void* data, uint32_t bytes) const {
    if (data == nullptr) {
        return Result::InvalidCall;
    }
    if (const EffectAnnotation* a = AnnotationOf(handle)) {
        if (a->valueType.type == ParameterType::String) {
            // Callers receive a pointer to the text, not the characters, so the size test is
            // against the size of a pointer.
            const char* text = a->text.c_str();
            if (bytes < sizeof text) {
                return Result::InvalidCall;
            }
            std::memcpy(data, &text, sizeof text);
            return Result::Ok;
        }
        if (bytes < a->bytes.size()) {
            return Result::InvalidCall;
        }
        std::memcpy(data, a->bytes.data(), a->bytes.size());
        return Result::Ok;
    }
    const int32_t i = ParameterIndex(handle);
    if (i < 0) {
        return Result::InvalidCall;
    }
    const EffectParameter& p = m_data.parameters[static_cast<size_t>(i)];
    // Strings and textures come back as pointers here too. The texture's gains no reference, so
    // the caller must add one to keep it.
    if (p.valueType.type == ParameterType::String || IsTexture(p.valueType.type)) {
        const void* object = p.valueType.type == ParameterType::String
                                 ? static_cast<const void*>(p.text.c_str())
                                 : static_cast<const void*>(m_textures[static_cast<size_t>(i)]);
        if (bytes < sizeof object) {
            return Result::InvalidCall;
        }
        std::memcpy(data, &object, sizeof object);
        return Result::Ok;
    }
    const std::vector<uint8_t>& value = m_values[static_cast<size_t>(i)];
    if (value.empty() || bytes < value.size()) {
        return Result::InvalidCall;
    }
    std::memcpy(data, value.data(), value.size());
    return Result::Ok;
}

Result Effect::SetBool(EffectHandle parameter, bool value) {
    // Passing through a float lets the same call set parameters of all three numeric types;
    // StoreElement turns it into what the type stores.
    const float v = value ? 1.0f : 0.0f;
    return WriteNumbers(parameter, &v, 1);
}

Result Effect::GetBool(EffectHandle handle, bool& out) const {
    std::vector<float> values;
    if (!ReadNumbers(handle, values)) {
        return Result::InvalidCall;
    }
    out = values[0] != 0.0f;
    return Result::Ok;
}

Result Effect::SetInt(EffectHandle parameter, int32_t value) {
    const float v = static_cast<float>(value);
    const int32_t i = ParameterIndex(parameter);
    // An int parameter is written directly because a float cannot hold every 32-bit integer:
    // 16777217 would become 16777216 on the way through WriteNumbers. Other types take the float
    // path below.
    if (i >= 0 && m_data.parameters[static_cast<size_t>(i)].valueType.type == ParameterType::Int &&
        !m_values[static_cast<size_t>(i)].empty()) {
        std::memcpy(m_values[static_cast<size_t>(i)].data(), &value, 4); // exact, whatever its size
        m_dirty = true;
        return Result::Ok;
    }
    return WriteNumbers(parameter, &v, 1);
}

Result Effect::GetInt(EffectHandle handle, int32_t& out) const {
    std::vector<float> values;
    if (!ReadNumbers(handle, values)) {
        return Result::InvalidCall;
    }
    // A float value is converted by ToInt32OrZero, not by a bare cast, which C++ leaves undefined
    // for numbers that do not fit.
    out = ToInt32OrZero(values[0]);
    return Result::Ok;
}

Result Effect::SetFloat(EffectHandle parameter, float value) {
    return WriteNumbers(parameter, &value, 1);
}

Result Effect::GetFloat(EffectHandle handle, float& out) const {
    std::vector<float> values;
    if (!ReadNumbers(handle, values)) {
        return Result::InvalidCall;
    }
    out = values[0];
    return Result::Ok;
}

Result Effect::SetVector(EffectHandle parameter, const float value[4]) {
    return value != nullptr ? WriteNumbers(parameter, value, 4) : Result::InvalidCall;
}

Result Effect::GetVector(EffectHandle handle, float out[4]) const {
    std::vector<float> values;
    if (out == nullptr || !ReadNumbers(handle, values)) {
        return Result::InvalidCall;
    }
    // Components the value lacks read as 0, so a three-float value (1, 2, 3) gives (1, 2, 3, 0).
    for (size_t i = 0; i < 4; ++i) {
        out[i] = i < values.size() ? values[i] : 0.0f;
    }
    return Result::Ok;
}

Result Effect::SetMatrix(EffectHandle parameter, const Matrix& value) {
    const int32_t i = ParameterIndex(parameter);
    if (i < 0) {
        return Result::InvalidCall;
    }
    // Rows and columns as the parameter declares them, taken from the top-left of the matrix.
    const EffectValueType& type = m_data.parameters[static_cast<size_t>(i)].valueType;
    // The values are packed without gaps in row order, the layout ApplyProgram reads. A parameter
    // of 3 rows and 4 columns takes 12 floats and leaves out the fourth row.
    std::vector<float> values;
    for (uint32_t r = 0; r < type.rows && r < 4; ++r) {
        for (uint32_t c = 0; c < type.columns && c < 4; ++c) {
            values.push_back(value.m[r][c]);
        }
    }
    // For an array of matrices this fills the first element only, as the other elements lie beyond
    // the values passed.
    return WriteNumbers(parameter, values.data(), values.size());
}

Result Effect::GetMatrix(EffectHandle handle, Matrix& out) const {
    const int32_t i = ParameterIndex(handle);
    std::vector<float> values;
    // The rows and columns come from the parameter's type, so an annotation handle is refused here
    // although ReadNumbers would take it.
    if (i < 0 || !ReadNumbers(handle, values)) {
        return Result::InvalidCall;
    }
    const EffectValueType& type = m_data.parameters[static_cast<size_t>(i)].valueType;
    out = Matrix{};
    size_t k = 0;
    for (uint32_t r = 0; r < type.rows && r < 4; ++r) {
        // Undoes the packing of SetMatrix. Cells outside the declared rows and columns keep what a
        // default Matrix holds.
        for (uint32_t c = 0; c < type.columns && c < 4; ++c) {
            out.m[r][c] = k < values.size() ? values[k] : 0.0f;
            ++k;
        }
    }
    return Result::Ok;
}

Result Effect::GetString(EffectHandle handle, const char** out) const {
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    if (const EffectAnnotation* a = AnnotationOf(handle)) {
        if (a->valueType.type != ParameterType::String) {
            return Result::InvalidCall;
        }
        *out = a->text.c_str();
        return Result::Ok;
    }
    const int32_t i = ParameterIndex(handle);
    if (i < 0 ||
        m_data.parameters[static_cast<size_t>(i)].valueType.type != ParameterType::String) {
        return Result::InvalidCall;
    }
    *out = m_data.parameters[static_cast<size_t>(i)].text.c_str();
    return Result::Ok;
}

Result Effect::SetTexture(EffectHandle parameter, Resource* texture) {
    const int32_t i = ParameterIndex(parameter);
    if (i < 0 || !IsTexture(m_data.parameters[static_cast<size_t>(i)].valueType.type)) {
        return Result::InvalidCall;
    }
    // Null is allowed and clears the slot; any other resource must be a plain or cube texture.
    if (texture != nullptr && texture->GetKind() != ResourceKind::Texture &&
        texture->GetKind() != ResourceKind::CubeTexture) {
        return Result::InvalidCall;
    }
    Resource*& slot = m_textures[static_cast<size_t>(i)];
    // The new reference is taken before the old one is dropped. Setting the texture a slot already
    // holds could otherwise destroy it in between, if the slot had the last reference.
    if (texture != nullptr) {
        texture->AddRef();
    }
    if (slot != nullptr) {
        slot->Release();
    }
    slot = texture;
    m_dirty = true;
    return Result::Ok;
}

Result Effect::GetTexture(EffectHandle parameter, Resource** out) const {
    // The texture is handed out without a reference, so it may vanish once the slot is set again
    // or the effect goes away.
    const int32_t i = ParameterIndex(parameter);
    if (out == nullptr || i < 0 ||
        !IsTexture(m_data.parameters[static_cast<size_t>(i)].valueType.type)) {
        return Result::InvalidCall;
    }
    *out = m_textures[static_cast<size_t>(i)];
    return Result::Ok;
}

bool Effect::IsParameterUsed(EffectHandle parameter, EffectHandle technique) const {
    const int32_t p = ParameterIndex(parameter);
    const int32_t t = TechniqueIndex(technique);
    // Answers from the table Resolve built, so it includes parameters reached only through a
    // program's uniforms or a sampler's states.
    return p >= 0 && t >= 0 && m_used[static_cast<size_t>(t)][static_cast<size_t>(p)] != 0;
}

// --- Techniques

Result Effect::ValidateTechnique(EffectHandle technique) const {
    const int32_t t = TechniqueIndex(technique);
    // An empty error text is the mark of a technique whose programs were all found.
    if (t < 0 || !m_techniqueErrors[static_cast<size_t>(t)].empty()) {
        return Result::InvalidCall;
    }
    return Result::Ok;
}

const std::string& Effect::GetTechniqueError(EffectHandle technique) const {
    static const std::string kUnknown = "no such technique";
    const int32_t t = TechniqueIndex(technique);
    return t < 0 ? kUnknown : m_techniqueErrors[static_cast<size_t>(t)];
}

Result Effect::SetTechnique(EffectHandle technique) {
    // Refused between Begin and End, because BeginPass and CommitChanges look passes up in the
    // current technique and the saved states were collected for it.
    if (TechniqueIndex(technique) < 0 || m_inBegin) {
        return Result::InvalidCall;
    }
    m_technique = technique;
    return Result::Ok;
}

// --- Drawing

IEffectStateSink& Effect::Sink() {
    // An installed sink takes precedence over the device's. Begin has made sure that one of the
    // two exists.
    if (m_sink != nullptr) {
        return *m_sink;
    }
    return *m_deviceSink;
}

Result Effect::Begin(uint32_t* passes, uint32_t flags) {
    const int32_t t = TechniqueIndex(m_technique);
    // The validity test also protects ApplyProgram, which uses the shading program without
    // checking it for null.
    if (m_inBegin || m_lost || t < 0 || ValidateTechnique(m_technique) != Result::Ok ||
        (m_sink == nullptr && m_deviceSink == nullptr)) {
        return Result::InvalidCall;
    }
    // Has to come before the first pass changes a state, or End would put back the effect's own
    // values.
    SaveStates(flags);
    m_inBegin = true;
    if (passes != nullptr) {
        *passes = static_cast<uint32_t>(m_data.techniques[static_cast<size_t>(t)].passes.size());
    }
    return Result::Ok;
}

Result Effect::BeginPass(uint32_t pass) {
    const int32_t t = TechniqueIndex(m_technique);
    // Passes do not nest: EndPass must close one before the next begins, though they may be begun
    // in any order and more than once.
    if (!m_inBegin || m_inPass || t < 0 ||
        pass >= m_data.techniques[static_cast<size_t>(t)].passes.size()) {
        return Result::InvalidCall;
    }
    m_inPass = true;
    m_currentPass = pass;
    ApplyPass(m_data.techniques[static_cast<size_t>(t)].passes[pass]);
    // The pass was just applied with the current values, so earlier setter calls need no commit.
    m_dirty = false;
    return Result::Ok;
}

Result Effect::CommitChanges() {
    if (!m_inPass) {
        return Result::InvalidCall;
    }
    // The whole pass is sent again, since m_dirty does not say which parameter changed; without a
    // setter call since the last application nothing is sent.
    if (m_dirty) {
        const int32_t t = TechniqueIndex(m_technique);
        ApplyPass(m_data.techniques[static_cast<size_t>(t)].passes[m_currentPass]);
        m_dirty = false;
    }
    return Result::Ok;
}

Result Effect::EndPass() {
    if (!m_inPass) {
        return Result::InvalidCall;
    }
    // Leaves the states of the pass in force; they are put back by End, not between passes.
    m_inPass = false;
    return Result::Ok;
}

Result Effect::End() {
    // An open pass must be ended first. The flag is cleared before the states go back, so after
    // End another Begin or SetTechnique is allowed.
    if (!m_inBegin || m_inPass) {
        return Result::InvalidCall;
    }
    m_inBegin = false;
    RestoreStates();
    return Result::Ok;
}

Result Effect::OnLostDevice() {
    // Only blocks further Begin calls until OnResetDevice: parameter values, textures and programs
    // are kept.
    m_lost = true;
    return Result::Ok;
}

Result Effect::OnResetDevice() {
    m_lost = false;
    return Result::Ok;
}

void Effect::ApplyPass(const EffectPass& pass) {
    // States are applied in the order written, so a later assignment to the same state wins.
    for (const EffectStateAssignment& state : pass.states) {
        ApplyState(state, state.index);
    }
}

// The 32-bit form of a state's value. Anything but a parameter has it ready; a parameter is
// converted at each application, according to what the state expects. A parameter without bytes
// gives 0.
uint32_t Effect::DwordOf(const EffectStateAssignment& state) const {
    if (state.kind != StateValueKind::Parameter) {
        return state.dword;
    }
    const EffectParameter& p = m_data.parameters[state.parameter];
    const std::vector<uint8_t>& bytes = m_values[state.parameter];
    if (bytes.size() < 4) {
        return 0;
    }
    const float first = ElementAsFloat(p.valueType.type, bytes.data());
    switch (state.state->value) {
    case StateValue::Float:
        return FloatBits(first);
    case StateValue::Colour: {
        // At least three floats are read as a colour and packed. An int, or a float with fewer
        // components, is taken as already packed and its bits go on unchanged.
        if (p.valueType.type == ParameterType::Float && bytes.size() >= 12) {
            float v[4];
            const size_t n = std::min<size_t>(4, bytes.size() / 4);
            for (size_t i = 0; i < n; ++i) {
                v[i] = ElementAsFloat(p.valueType.type, bytes.data() + i * 4);
            }
            return PackColour(v, n);
        }
        uint32_t raw = 0;
        std::memcpy(&raw, bytes.data(), 4);
        return raw;
    }
    default:
        if (p.valueType.type == ParameterType::Float) {
            // The range is tested first because converting a negative, infinite or too large float
            // to uint32_t is undefined in C++. So 3.7 becomes 3, and -1 becomes 0.
            return std::isfinite(first) && first >= 0.0f && first < 4294967296.0f
                       ? static_cast<uint32_t>(first)
                       : 0;
        }
        uint32_t raw = 0;
        std::memcpy(&raw, bytes.data(), 4);
        return raw;
    }
}

// Fills out completely whatever the source: a three-float parameter asked for four leaves 0 in the
// last, and a state that is neither literal nor parameter gives zeros.
void Effect::FloatsOf(const EffectStateAssignment& state, float* out, size_t count) const {
    std::fill(out, out + count, 0.0f);
    if (state.kind == StateValueKind::Literal) {
        for (size_t i = 0; i < count && i < state.floats.size(); ++i) {
            out[i] = state.floats[i];
        }
        return;
    }
    if (state.kind != StateValueKind::Parameter) {
        return;
    }
    const EffectParameter& p = m_data.parameters[state.parameter];
    const std::vector<uint8_t>& bytes = m_values[state.parameter];
    for (size_t i = 0; i < count && (i + 1) * 4 <= bytes.size(); ++i) {
        out[i] = ElementAsFloat(p.valueType.type, bytes.data() + i * 4);
    }
}

// Sends one assignment to the sink. The index is passed apart from the state because sampler
// states are applied to the register their sampler is bound to, not to the index in the
// assignment.
void Effect::ApplyState(const EffectStateAssignment& state, uint32_t index) {
    IEffectStateSink& sink = Sink();
    const StateInfo& info = *state.state;
    switch (info.target) {
    case StateTarget::Render:
        sink.SetRenderState(info.number, DwordOf(state));
        break;
    case StateTarget::Stage:
        sink.SetTextureStageState(index, info.number, DwordOf(state));
        break;
    case StateTarget::Sampler:
        sink.SetSamplerState(index, info.number, DwordOf(state));
        break;
    case StateTarget::Texture:
        // A parameter gives whatever texture it holds now; any other kind of value unbinds the
        // texture.
        sink.SetTexture(index, state.kind == StateValueKind::Parameter ? m_textures[state.parameter]
                                                                       : nullptr);
        break;
    case StateTarget::SamplerBinding:
        if (state.kind == StateValueKind::Parameter) {
            // The sampler parameter brings its own list of states, which come back through
            // ApplyState one by one with this register.
            ApplySampler(state.parameter, index);
        }
        break;
    case StateTarget::VertexShader:
    case StateTarget::PixelShader: {
        const ResolvedProgram* program = nullptr;
        if (state.kind == StateValueKind::Program) {
            program = FindProgram(&state.program);
        } else if (state.kind == StateValueKind::Parameter) {
            program = FindProgram(&m_data.parameters[state.parameter].program);
        }
        // A state that yields no program sets null. Otherwise the program is set first and its
        // uniforms are uploaded after it.
        ShaderProgram* device = program != nullptr ? program->deviceProgram : nullptr;
        if (info.target == StateTarget::VertexShader) {
            sink.SetVertexShader(device);
        } else {
            sink.SetPixelShader(device);
        }
        if (program != nullptr) {
            ApplyProgram(*program);
        }
        break;
    }
    case StateTarget::Transform: {
        float v[16];
        FloatsOf(state, v, 16);
        Matrix m;
        std::memcpy(m.m, v, sizeof v);
        // Indexed transforms lie next to each other, so the index is added to the state's number.
        // Fewer than 16 values leave zeros in the remaining cells.
        sink.SetTransform(info.number + index, m);
        break;
    }
    case StateTarget::LightEnable:
        sink.LightEnable(index, DwordOf(state) != 0);
        break;
    case StateTarget::Light: {
        // An assignment sets one field, but the sink takes whole lights. The fields therefore
        // collect in m_lights and stay there between assignments, and each one sends the light as
        // built up so far.
        Light& light = m_lights[index & 7];
        float v[4];
        FloatsOf(state, v, 4);
        const ColorValue colour{v[0], v[1], v[2], v[3]};
        switch (info.number) {
        case LightField::Type:
            light.type = DwordOf(state);
            break;
        case LightField::Diffuse:
            light.diffuse = colour;
            break;
        case LightField::Specular:
            light.specular = colour;
            break;
        case LightField::Ambient:
            light.ambient = colour;
            break;
        case LightField::Position:
            light.position = {v[0], v[1], v[2]};
            break;
        case LightField::Direction:
            light.direction = {v[0], v[1], v[2]};
            break;
        case LightField::Range:
            light.range = v[0];
            break;
        case LightField::Falloff:
            light.falloff = v[0];
            break;
        case LightField::Attenuation0:
            light.attenuation0 = v[0];
            break;
        case LightField::Attenuation1:
            light.attenuation1 = v[0];
            break;
        case LightField::Attenuation2:
            light.attenuation2 = v[0];
            break;
        case LightField::Theta:
            light.theta = v[0];
            break;
        default:
            light.phi = v[0];
            break;
        }
        sink.SetLight(index, light);
        break;
    }
    case StateTarget::Material: {
        float v[4];
        FloatsOf(state, v, 4);
        const ColorValue colour{v[0], v[1], v[2], v[3]};
        switch (info.number) {
        case MaterialField::Diffuse:
            // The material is gathered field by field in m_material in the same way, and sent
            // whole after every change.
            m_material.diffuse = colour;
            break;
        case MaterialField::Ambient:
            m_material.ambient = colour;
            break;
        case MaterialField::Specular:
            m_material.specular = colour;
            break;
        case MaterialField::Emissive:
            m_material.emissive = colour;
            break;
        default:
            m_material.power = v[0];
            break;
        }
        sink.SetMaterial(m_material);
        break;
    }
    case StateTarget::VertexConstF:
    case StateTarget::PixelConstF:
    case StateTarget::VertexConstI:
    case StateTarget::PixelConstI:
    case StateTarget::VertexConstB:
    case StateTarget::PixelConstB: {
        if (state.kind != StateValueKind::Parameter) {
            break;
        }
        const EffectParameter& p = m_data.parameters[state.parameter];
        const std::vector<uint8_t>& bytes = m_values[state.parameter];
        const size_t elements = bytes.size() / 4;
        const bool isFloat =
            info.target == StateTarget::VertexConstF || info.target == StateTarget::PixelConstF;
        const bool isBool =
            info.target == StateTarget::VertexConstB || info.target == StateTarget::PixelConstB;
        if (isFloat) {
            // Rounded up to whole registers with zeros at the end: five values make (5 + 3) / 4 *
            // 4 = 8 floats, sent as two registers.
            std::vector<float> v((elements + 3) / 4 * 4, 0.0f);
            for (size_t i = 0; i < elements; ++i) {
                v[i] = ElementAsFloat(p.valueType.type, bytes.data() + i * 4);
            }
            const uint32_t count4 = static_cast<uint32_t>(v.size() / 4);
            if (info.target == StateTarget::VertexConstF) {
                sink.SetVertexShaderConstantF(index, v.data(), count4);
            } else {
                sink.SetPixelShaderConstantF(index, v.data(), count4);
            }
            break;
        }
        // Integers are padded to registers of four like the floats, but booleans are one value
        // each, so they are neither padded nor divided by four in the count below.
        std::vector<int32_t> v(isBool ? elements : (elements + 3) / 4 * 4, 0);
        for (size_t i = 0; i < elements; ++i) {
            const float f = ElementAsFloat(p.valueType.type, bytes.data() + i * 4);
            v[i] = isBool ? (f != 0.0f ? 1 : 0) : ToInt32OrZero(f);
        }
        const uint32_t count = static_cast<uint32_t>(isBool ? v.size() : v.size() / 4);
        if (info.target == StateTarget::VertexConstI) {
            sink.SetVertexShaderConstantI(index, v.data(), count);
        } else if (info.target == StateTarget::PixelConstI) {
            sink.SetPixelShaderConstantI(index, v.data(), count);
        } else if (info.target == StateTarget::VertexConstB) {
            sink.SetVertexShaderConstantB(index, v.data(), count);
        } else {
            sink.SetPixelShaderConstantB(index, v.data(), count);
        }
        break;
    }
    case StateTarget::FVF:
        sink.SetFVF(DwordOf(state));
        break;
    case StateTarget::NPatchMode:
        // DwordOf hands the number over as the bits of a float, so they are turned back rather
        // than converted.
        sink.SetNPatchMode(BitsToFloat(DwordOf(state)));
        break;
    }
}

// Called for a sampler named in a pass and for one bound by a program; in both cases the caller
// decides the register.
void Effect::ApplySampler(uint32_t parameter, uint32_t samplerRegister) {
    for (const EffectStateAssignment& state : m_data.parameters[parameter].samplerStates) {
        ApplyState(state, samplerRegister);
    }
}

// Uploads a program's uniforms: every row of every element is one register.
void Effect::ApplyProgram(const ResolvedProgram& program) {
    // Must not be called for a program that was not found. Uniforms the effect has no parameter
    // for are skipped, so their registers keep what they held.
    IEffectStateSink& sink = Sink();
    const bool vertex = program.program->GetKind() == ProgramKind::Vertex;
    const std::vector<UniformBinding>& uniforms = program.program->GetUniforms();
    for (size_t u = 0; u < uniforms.size(); ++u) {
        const int32_t index = program.bindingParameters[u];
        if (index < 0) {
            continue;
        }
        const UniformBinding& binding = uniforms[u];
        const EffectParameter& p = m_data.parameters[static_cast<size_t>(index)];
        // A sampler has no numbers to upload: binding it means applying its states, texture
        // included, to the register the program reads.
        if (binding.set == RegisterSet::Sampler) {
            if (IsSampler(p.valueType.type)) {
                ApplySampler(static_cast<uint32_t>(index), binding.reg);
            }
            continue;
        }
        if (!IsNumeric(p.valueType.type)) {
            continue;
        }
        const std::vector<uint8_t>& bytes = m_values[static_cast<size_t>(index)];
        // An element count of zero means no array and counts as one. An array of two matrices with
        // four rows takes 8 consecutive registers from binding.reg.
        const uint32_t rows = p.valueType.rows * std::max<uint32_t>(1, p.elements);
        const uint32_t columns = p.valueType.columns;
        if (binding.set == RegisterSet::Bool) {
            // The scratch vectors are members so that they keep their capacity from one upload to
            // the next. Their contents mean nothing outside the current uniform.
            std::vector<int32_t>& v = m_intRegisters;
            v.assign(bytes.size() / 4, 0);
            for (size_t i = 0; i < v.size(); ++i) {
                v[i] = ElementAsFloat(p.valueType.type, bytes.data() + i * 4) != 0.0f ? 1 : 0;
            }
            if (vertex) {
                sink.SetVertexShaderConstantB(binding.reg, v.data(),
                                              static_cast<uint32_t>(v.size()));
            } else {
                sink.SetPixelShaderConstantB(binding.reg, v.data(),
                                             static_cast<uint32_t>(v.size()));
            }
            continue;
        }
        std::vector<float>& f = m_floatRegisters;
        f.assign(rows * 4u, 0.0f);
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < columns; ++c) {
                // Values are stored without gaps, registers are four wide. With three columns, row
                // 1, column 2 is read at byte (1 * 3 + 2) * 4 = 20 and written to f[6]; f[7] stays
                // 0.
                const size_t at = (static_cast<size_t>(r) * columns + c) * 4;
                if (at + 4 <= bytes.size()) {
                    f[r * 4u + c] = ElementAsFloat(p.valueType.type, bytes.data() + at);
                }
            }
        }
        if (binding.set == RegisterSet::Float4) {
            if (vertex) {
                sink.SetVertexShaderConstantF(binding.reg, f.data(), rows);
            } else {
                sink.SetPixelShaderConstantF(binding.reg, f.data(), rows);
            }
        } else {
            // Integer registers are made from the padded floats above, so they follow the same row
            // layout.
            std::vector<int32_t>& v = m_intRegisters;
            v.resize(f.size());
            for (size_t i = 0; i < f.size(); ++i) {
                v[i] = ToInt32OrZero(f[i]);
            }
            if (vertex) {
                sink.SetVertexShaderConstantI(binding.reg, v.data(), rows);
            } else {
                sink.SetPixelShaderConstantI(binding.reg, v.data(), rows);
            }
        }
    }
}

// Without DoNotSaveState, the device states the technique touches are read back at Begin and
// put back at End, as the caller found them.
void Effect::SaveStates(uint32_t flags) {
    // Nothing is lost here: the list is empty already, as Begin needs the previous End, which took
    // the list and dropped its references.
    m_saved.clear();
    if (m_device == nullptr || (flags & EffectBegin::DoNotSaveState) != 0) {
        return;
    }
    const bool shaders = (flags & EffectBegin::DoNotSaveShaderState) == 0;
    const bool samplers = (flags & EffectBegin::DoNotSaveSamplerState) == 0;
    // Records a state once for each combination of target, index and number, however many passes
    // set it. Transforms, lights, materials and shader constants are not recorded and remain as
    // the passes left them.
    auto remember = [&](StateTarget target, uint32_t index, uint32_t number) {
        for (const SavedState& s : m_saved) {
            if (s.target == target && s.index == index && s.number == number) {
                return;
            }
        }
        SavedState saved{target, index, number, 0, nullptr};
        switch (target) {
        case StateTarget::Render:
            saved.value = m_device->GetRenderState(number);
            break;
        case StateTarget::Stage:
            saved.value = m_device->GetTextureStageState(index, number);
            break;
        case StateTarget::Sampler:
            saved.value = m_device->GetSamplerState(index, number);
            break;
        case StateTarget::Texture:
            saved.object = m_device->GetTexture(index);
            break;
        case StateTarget::VertexShader:
            saved.object = m_device->GetVertexShader();
            break;
        case StateTarget::PixelShader:
            saved.object = m_device->GetPixelShader();
            break;
        default:
            return;
        }
        // Our own reference keeps the texture or program alive until it is put back, even if the
        // device lets go of it when a pass replaces it.
        if (saved.object != nullptr) {
            saved.object->AddRef();
        }
        m_saved.push_back(saved);
    };
    // Samplers are collected first and expanded after the loop, since their states belong to the
    // parameter and not to the pass.
    std::vector<std::pair<uint32_t, uint32_t>> samplerBlocks; // (parameter, register)
    const EffectTechnique& technique =
        m_data.techniques[static_cast<size_t>(TechniqueIndex(m_technique))];
    for (const EffectPass& pass : technique.passes) {
        for (const EffectStateAssignment& state : pass.states) {
            const StateTarget target = state.state->target;
            if (target == StateTarget::Render || target == StateTarget::Stage) {
                remember(target, state.index, state.state->number);
            } else if ((target == StateTarget::Sampler || target == StateTarget::Texture) &&
                       samplers) {
                remember(target, state.index, state.state->number);
            } else if (target == StateTarget::SamplerBinding && samplers &&
                       state.kind == StateValueKind::Parameter) {
                samplerBlocks.emplace_back(state.parameter, state.index);
            } else if ((target == StateTarget::VertexShader ||
                        target == StateTarget::PixelShader) &&
                       shaders) {
                // There is one vertex and one pixel shader, so index and number are fixed at 0 and
                // several passes share a single record.
                remember(target, 0, 0);
                const ResolvedProgram* program =
                    state.kind == StateValueKind::Program ? FindProgram(&state.program)
                    : state.kind == StateValueKind::Parameter
                        ? FindProgram(&m_data.parameters[state.parameter].program)
                        : nullptr;
                // The program's samplers are applied together with it in ApplyProgram, so the
                // states of those registers have to be saved as well.
                if (program != nullptr && program->program != nullptr && samplers) {
                    const auto& uniforms = program->program->GetUniforms();
                    for (size_t u = 0; u < uniforms.size(); ++u) {
                        if (uniforms[u].set == RegisterSet::Sampler &&
                            program->bindingParameters[u] >= 0) {
                            samplerBlocks.emplace_back(program->bindingParameters[u],
                                                       uniforms[u].reg);
                        }
                    }
                }
            }
        }
    }
    for (const auto& [parameter, reg] : samplerBlocks) {
        for (const EffectStateAssignment& state : m_data.parameters[parameter].samplerStates) {
            // The register replaces the index written in the state, exactly as ApplySampler does
            // when the pass is applied.
            remember(state.state->target, reg, state.state->number);
        }
    }
}

void Effect::RestoreStates() {
    std::vector<SavedState> saved;
    // The list is emptied before the first call to the sink, so the destructor cannot release the
    // same references again.
    saved.swap(m_saved);
    for (const SavedState& s : saved) {
        // Values were read from the device but go back through the current sink, so an installed
        // one sees the restoring calls too. With no sink left the states stay, yet the references
        // are still dropped.
        if (m_sink != nullptr || m_deviceSink != nullptr) {
            IEffectStateSink& sink = Sink();
            switch (s.target) {
            case StateTarget::Render:
                sink.SetRenderState(s.number, s.value);
                break;
            case StateTarget::Stage:
                sink.SetTextureStageState(s.index, s.number, s.value);
                break;
            case StateTarget::Sampler:
                sink.SetSamplerState(s.index, s.number, s.value);
                break;
            case StateTarget::Texture:
                sink.SetTexture(s.index, static_cast<Resource*>(s.object));
                break;
            case StateTarget::VertexShader:
                sink.SetVertexShader(static_cast<ShaderProgram*>(s.object));
                break;
            case StateTarget::PixelShader:
                sink.SetPixelShader(static_cast<ShaderProgram*>(s.object));
                break;
            default:
                break;
            }
        }
        // Released only after the setter has run, so the object is still alive when the sink
        // receives it.
        if (s.object != nullptr) {
            s.object->Release();
        }
    }
}

} // namespace amv::gpu
