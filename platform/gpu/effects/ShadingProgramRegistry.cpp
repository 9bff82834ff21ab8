/*
 * Keeps the list of C++ shading programs and translates between them and the small byte strings
 * that stand for compiled code. CompileShader turns a profile into a kind, has Resolve pick a
 * program, and writes that program's identity with EncodeProgramCode; FindByCode later reads the
 * same bytes back and finds the program in the list. A program's identity is its kind, entry and
 * source name together, and Register keeps that triple unique. The code holds names rather than
 * pointers, so it resolves only in a registry that has the program registered.
 */
#include "platform/gpu/effects/ShadingProgramRegistry.h"

#include "platform/gpu/effects/ShadingProgram.h"

#include <cstring>

namespace amv::gpu {

namespace {

constexpr uint8_t kMagic[4] = {'A', 'M', 'V', 'P'};

// Reads a NUL-terminated name at pos; false when the code ends first.
bool ReadName(const uint8_t* code, size_t size, size_t& pos, std::string& out) {
    const size_t start = pos;
    while (pos < size && code[pos] != 0) {
        ++pos;
    }
    // A name without its terminator is refused and out stays as it was.
    if (pos >= size) {
        return false;
    }
    out.assign(reinterpret_cast<const char*>(code + start), pos - start);
    // Stepping over the NUL leaves pos at the next field and at most equal to size, so Decode can
    // subtract it from size without wrapping.
    ++pos;
    return true;
}

struct DecodedCode {
    ProgramKind kind = ProgramKind::Vertex;
    std::string entry;
    std::string source;
    std::vector<float> arguments;
};

// Layout: four magic bytes, a kind byte (0 vertex, 1 pixel), entry and source as NUL-terminated
// names, a 32-bit count, then that many floats. Entry "A" with no source and one argument takes 4
// + 1 + 2 + 1 + 4 + 4 = 16 bytes. A failure can leave out partly filled, so callers decode into a
// local.
bool Decode(const uint8_t* code, size_t size, DecodedCode& out) {
    if (code == nullptr || size < 5 || std::memcmp(code, kMagic, 4) != 0 || code[4] > 1) {
        return false;
    }
    out.kind = code[4] == 0 ? ProgramKind::Vertex : ProgramKind::Pixel;
    size_t pos = 5;
    if (!ReadName(code, size, pos, out.entry) || !ReadName(code, size, pos, out.source) ||
        size - pos < 4) {
        return false;
    }
    // Copied rather than cast, because names of varying length leave the count at an unaligned
    // offset.
    uint32_t count = 0;
    std::memcpy(&count, code + pos, 4);
    pos += 4;
    // Dividing the remaining bytes keeps a huge count from overflowing a multiplication or forcing
    // a huge resize below.
    if (count > (size - pos) / 4) {
        return false;
    }
    out.arguments.resize(count);
    if (count != 0) {
        std::memcpy(out.arguments.data(), code + pos, count * 4u);
    }
    return true;
}

} // namespace

void RegisterBuiltInPrograms(ShadingProgramRegistry& registry); // BuiltInPrograms.cpp

// Defined here, where ShadingProgram is complete: the header only declares it, and destroying the
// unique_ptrs needs the full type.
ShadingProgramRegistry::ShadingProgramRegistry() = default;
ShadingProgramRegistry::~ShadingProgramRegistry() = default;

ShadingProgramRegistry& ShadingProgramRegistry::Get() {
    // The built-ins go in before the first caller sees the registry. Code that registers them must
    // use the reference it is handed, since calling Get() from there would re-enter a static still
    // being initialised.
    static ShadingProgramRegistry* registry = [] {
        static ShadingProgramRegistry instance;
        instance.RegisterBuiltIns();
        return &instance;
    }();
    return *registry;
}

void ShadingProgramRegistry::RegisterBuiltIns() {
    RegisterBuiltInPrograms(*this);
}

bool ShadingProgramRegistry::Register(std::unique_ptr<ShadingProgram> program) {
    if (program == nullptr || program->GetEntry().empty()) {
        return false;
    }
    // Programs may share an entry if their source names differ; only a match on all three parts is
    // a duplicate.
    for (const auto& known : m_programs) {
        if (known->GetKind() == program->GetKind() && known->GetEntry() == program->GetEntry() &&
            known->GetSourceName() == program->GetSourceName()) {
            return false;
        }
    }
    m_programs.push_back(std::move(program));
    return true;
}

const ShadingProgram* ShadingProgramRegistry::FindByEntry(ProgramKind kind,
                                                          const char* entry) const {
    if (entry == nullptr) {
        return nullptr;
    }
    // A program without a source name wins wherever it stands in the list; otherwise the first
    // registered match with one is the answer.
    const ShadingProgram* withSource = nullptr;
    for (const auto& program : m_programs) {
        if (program->GetKind() == kind && program->GetEntry() == entry) {
            if (program->GetSourceName().empty()) {
                return program.get();
            }
            withSource = withSource != nullptr ? withSource : program.get();
        }
    }
    return withSource;
}

const ShadingProgram* ShadingProgramRegistry::FindBySource(ProgramKind kind,
                                                           const char* sourceName) const {
    // An empty name must not be searched for, as it would match the first program registered
    // without a source.
    if (sourceName == nullptr || *sourceName == '\0') {
        return nullptr;
    }
    for (const auto& program : m_programs) {
        if (program->GetKind() == kind && program->GetSourceName() == sourceName) {
            return program.get();
        }
    }
    return nullptr;
}

// Null when the registry was made without the built-ins, which is why Resolve tests the result.
const ShadingProgram* ShadingProgramRegistry::GetGeneric(ProgramKind kind) const {
    return FindByEntry(kind, kind == ProgramKind::Vertex ? "GenericLitTexturedVS"
                                                         : "GenericLitTexturedPS");
}

const ShadingProgram* ShadingProgramRegistry::Resolve(ProgramKind kind, const char* entry,
                                                      const char* sourceName,
                                                      std::string& error) const {
    if (const ShadingProgram* bySource = FindBySource(kind, sourceName)) {
        return bySource;
    }
    if (const ShadingProgram* byEntry = FindByEntry(kind, entry)) {
        return byEntry;
    }
    if (m_lenient) {
        if (const ShadingProgram* generic = GetGeneric(kind)) {
            return generic;
        }
    }
    // Written only on failure; a successful lookup leaves the caller's text alone.
    error = std::string("no ") + (kind == ProgramKind::Vertex ? "vertex" : "pixel") +
            " shading program registered for entry \"" + (entry != nullptr ? entry : "") + "\"";
    return nullptr;
}

bool ShadingProgramRegistry::CompileShader(const char* sourceName, const char* entry,
                                           const char* profile, std::vector<uint8_t>& code,
                                           std::string& errors) const {
    // Cleared first, so a failed compile never leaves earlier code behind.
    code.clear();
    ProgramKind kind = ProgramKind::Vertex;
    if (!ParseProgramProfile(profile, kind)) {
        errors = std::string("unknown profile \"") + (profile != nullptr ? profile : "") + "\"";
        return false;
    }
    std::string error;
    const ShadingProgram* program = Resolve(kind, entry, sourceName, error);
    if (program == nullptr) {
        errors = error;
        return false;
    }
    // A lone shader has no compile statement, hence no arguments.
    code = EncodeProgramCode(*program, {});
    return true;
}

const ShadingProgram* ShadingProgramRegistry::FindByCode(const uint8_t* code, size_t size) const {
    DecodedCode decoded;
    if (!Decode(code, size, decoded)) {
        return nullptr;
    }
    // The arguments in the code play no part in the match, so codes that differ only in those give
    // the same program.
    for (const auto& program : m_programs) {
        if (program->GetKind() == decoded.kind && program->GetEntry() == decoded.entry &&
            program->GetSourceName() == decoded.source) {
            return program.get();
        }
    }
    return nullptr;
}

// The match is exact and case-sensitive, and kind is left alone on failure. Only the kind
// survives: "vs_2_0" and "vs_3_0" lead to the same program.
bool ParseProgramProfile(const char* profile, ProgramKind& kind) {
    static const char* const kVertex[] = {"vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw", "vs_3_0"};
    static const char* const kPixel[] = {"ps_1_1", "ps_1_2", "ps_1_3",  "ps_1_4", "ps_2_0",
                                         "ps_2_a", "ps_2_b", "ps_2_sw", "ps_3_0"};
    if (profile == nullptr) {
        return false;
    }
    for (const char* p : kVertex) {
        if (std::strcmp(p, profile) == 0) {
            kind = ProgramKind::Vertex;
            return true;
        }
    }
    for (const char* p : kPixel) {
        if (std::strcmp(p, profile) == 0) {
            kind = ProgramKind::Pixel;
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> EncodeProgramCode(const ShadingProgram& program,
                                       const std::vector<float>& arguments) {
    std::vector<uint8_t> code(kMagic, kMagic + 4);
    code.push_back(program.GetKind() == ProgramKind::Vertex ? 0 : 1);
    code.insert(code.end(), program.GetEntry().begin(), program.GetEntry().end());
    code.push_back(0);
    code.insert(code.end(), program.GetSourceName().begin(), program.GetSourceName().end());
    code.push_back(0);
    const uint32_t count = static_cast<uint32_t>(arguments.size());
    const size_t at = code.size();
    code.resize(at + 4 + count * 4u);
    // Count and floats are stored in the machine's own byte order, as Decode reads them.
    std::memcpy(code.data() + at, &count, 4);
    if (count != 0) {
        std::memcpy(code.data() + at + 4, arguments.data(), count * 4u);
    }
    return code;
}

bool DecodeProgramArguments(const uint8_t* code, size_t size, std::vector<float>& arguments) {
    DecodedCode decoded;
    if (!Decode(code, size, decoded)) {
        return false;
    }
    // Moved only after a full decode, so bad code leaves the caller's arguments unchanged.
    arguments = std::move(decoded.arguments);
    return true;
}

} // namespace amv::gpu
