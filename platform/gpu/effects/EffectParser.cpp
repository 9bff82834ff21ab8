/*
 * Turns the text of an effect into an EffectData tree of parameters, techniques, passes and
 * function names, with no device involved. CompileEffectSource runs the preprocessor to get a flat
 * token list, then a recursive-descent Parser walks that list once with a single cursor and fills
 * the output in place. Function bodies are skipped and their names kept, so that compile
 * statements can be checked once the whole source has been read. State and sampler blocks refer to
 * parameters by index, so a parameter has to be declared before the block that names it. The first
 * error stops the parse, and the caller then gets an empty EffectData with one message.
 */
#include "platform/gpu/effects/EffectParser.h"

#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/effects/EffectPreprocessor.h"
#include "platform/gpu/effects/EffectStates.h"
#include "platform/gpu/effects/NumberConversions.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>

namespace amv::gpu {

// Numbers take four bytes each, bools included, and are packed without padding to registers:
// float3 is 4 * 1 * 3 = 12 bytes and float3x3 is 36. Scalars and vectors need rows set to 1 for
// this product to hold.
uint32_t ElementBytes(const EffectValueType& type) {
    switch (type.cls) {
    case ParameterClass::Scalar:
    case ParameterClass::Vector:
    case ParameterClass::MatrixRows:
    case ParameterClass::MatrixColumns:
        return 4 * type.rows * type.columns;
    case ParameterClass::Object:
        return static_cast<uint32_t>(sizeof(void*));
    // The type alone does not know a struct's size. Parameter() takes it from the StructInfo
    // recorded when the struct was declared, so it must not rely on this zero.
    case ParameterClass::Struct:
        return 0;
    }
    return 0;
}

namespace {

// Bounds the recursion of ValueList, Expression and Primary, so that deeply nested source ends in
// an error and not in a stack overflow. One pair of parentheses uses five steps of depth (four
// Expression levels and one Primary), so about fifty nested pairs fit, while a brace or a unary
// sign uses one step.
constexpr uint32_t kMaxNesting = 256;
// The most numbers one value list may collect. Nested braces and constructors append to the same
// vector, so they share this limit.
constexpr size_t kMaxValues = 1u << 16;

// A range test: it relies on the enumerators from Texture to TextureCube standing together in
// ParameterType. The sampler test below relies on the same for its own range.
bool IsTextureType(ParameterType t) {
    return t >= ParameterType::Texture && t <= ParameterType::TextureCube;
}
bool IsSamplerType(ParameterType t) {
    return t >= ParameterType::Sampler && t <= ParameterType::SamplerCube;
}
// Looks at the element type and not at the class, so it holds for scalars, vectors and matrices
// alike. Structs carry the type Void and do not count as numeric; callers test for them
// separately.
bool IsNumeric(const EffectValueType& t) {
    return t.type == ParameterType::Bool || t.type == ParameterType::Int ||
           t.type == ParameterType::Float;
}

// Scalar, vector and matrix type names: bool/int/uint/dword/half/float/double with N or RxC.
bool ParseNumericType(const std::string& name, EffectValueType& out) {
    // Several source names share one stored type: the unsigned spellings become Int, and half and
    // double become Float. The match is case-sensitive, which is why DWORD has its own entry.
    static const struct {
        const char* prefix;
        ParameterType type;
    } kBases[] = {{"bool", ParameterType::Bool},   {"int", ParameterType::Int},
                  {"uint", ParameterType::Int},    {"dword", ParameterType::Int},
                  {"DWORD", ParameterType::Int},   {"half", ParameterType::Float},
                  {"float", ParameterType::Float}, {"double", ParameterType::Float}};
    if (name == "matrix") {
        out = {ParameterClass::MatrixColumns, ParameterType::Float, 4, 4};
        return true;
    }
    if (name == "vector") {
        out = {ParameterClass::Vector, ParameterType::Float, 1, 4};
        return true;
    }
    for (const auto& base : kBases) {
        const size_t n = std::strlen(base.prefix);
        if (name.compare(0, n, base.prefix) != 0) {
            continue;
        }
        // What follows the base name decides the shape. For "float4x3" the rest is "4x3", giving 4
        // rows and 3 columns; for "float3" it is "3", a vector of 1 row and 3 columns. A rest of
        // another form, as in "float5" or "integer", matches nothing and the name is left for the
        // other type lookups.
        const std::string rest = name.substr(n);
        auto digit = [](char c) { return c >= '1' && c <= '4'; };
        if (rest.empty()) {
            out = {ParameterClass::Scalar, base.type, 1, 1};
            return true;
        }
        if (rest.size() == 1 && digit(rest[0])) {
            out = {ParameterClass::Vector, base.type, 1, static_cast<uint32_t>(rest[0] - '0')};
            return true;
        }
        if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
            // Matrices start out column-major. TopLevel() changes the class to MatrixRows when the
            // declaration carried row_major.
            out = {ParameterClass::MatrixColumns, base.type, static_cast<uint32_t>(rest[0] - '0'),
                   static_cast<uint32_t>(rest[2] - '0')};
            return true;
        }
    }
    return false;
}

bool ParseObjectType(const std::string& name, EffectValueType& out) {
    static const struct {
        const char* name;
        ParameterType type;
    } kObjects[] = {{"string", ParameterType::String},
                    {"texture", ParameterType::Texture},
                    {"texture1D", ParameterType::Texture1D},
                    {"texture2D", ParameterType::Texture2D},
                    {"texture3D", ParameterType::Texture3D},
                    {"textureCUBE", ParameterType::TextureCube},
                    {"sampler", ParameterType::Sampler},
                    {"sampler1D", ParameterType::Sampler1D},
                    {"sampler2D", ParameterType::Sampler2D},
                    {"sampler3D", ParameterType::Sampler3D},
                    {"samplerCUBE", ParameterType::SamplerCube},
                    {"PixelShader", ParameterType::PixelShader},
                    {"VertexShader", ParameterType::VertexShader}};
    for (const auto& object : kObjects) {
        // Object type names compare without regard to case, unlike the numeric ones. Rows and
        // columns stay 0, since ElementBytes gives objects the size of a pointer.
        if (strcasecmp(object.name, name.c_str()) == 0) {
            out = {ParameterClass::Object, object.type, 0, 0};
            return true;
        }
    }
    return false;
}

// Words that may stand before a type and are passed over. "static" is left out on purpose, because
// TopLevel() has to know that it was there: it keeps a variable from becoming a parameter.
bool IsQualifier(const std::string& word) {
    static const char* const kQualifiers[] = {"uniform",      "extern",   "shared",
                                              "const",        "volatile", "row_major",
                                              "column_major", "inline",   "precise"};
    for (const char* q : kQualifiers) {
        if (word == q) {
            return true;
        }
    }
    return false;
}

// Holds references to the tokens, the preprocessor and the output, so all three must outlive it.
// Methods that parse return false after recording an error through Fail(), and a caller passes
// that false straight up. On success the cursor stands just past what was read.
class Parser {
public:
    Parser(const std::vector<EffectToken>& tokens, const EffectPreprocessor& pre, EffectData& out)
        : m_t(tokens), m_pre(pre), m_out(out) {}

    // Each round of TopLevel() either consumes at least one token or fails, so the loop ends. The
    // entry check comes last because a technique may name a function that is defined further down.
    // A source without tokens succeeds with empty output.
    bool Run() {
        while (m_pos < m_t.size()) {
            if (!TopLevel()) {
                return false;
            }
        }
        return CheckEntries();
    }

    const std::string& Errors() const { return m_errors; }

private:
    // --- Token access
    bool AtEnd() const { return m_pos >= m_t.size(); }
    // String tokens never match, so a brace or semicolon inside quotes cannot be taken for
    // punctuation by the skipping and parsing code built on this.
    bool Is(const char* text) const {
        return !AtEnd() && m_t[m_pos].kind != TokenKind::String && m_t[m_pos].text == text;
    }
    bool IsKind(TokenKind kind) const { return !AtEnd() && m_t[m_pos].kind == kind; }
    bool Accept(const char* text) {
        if (Is(text)) {
            ++m_pos;
            return true;
        }
        return false;
    }
    // Keeps the first message only, so a caller may call Fail() again on the way out without
    // hiding the real cause. The position comes from the current token, which is why callers step
    // the cursor back before calling when they have already consumed the offending name. At the
    // end of the input the last token gives the position. The result is always false, so that it
    // can be returned directly.
    bool Fail(const std::string& message) {
        if (m_errors.empty()) {
            if (AtEnd()) {
                const std::string where =
                    m_t.empty() ? std::string("effect(1)") : m_pre.Where(m_t.back());
                m_errors = where + ": error: " + message + " (at end of file)\n";
            } else {
                m_errors = m_pre.Where(m_t[m_pos]) + ": error: " + message + "\n";
            }
        }
        return false;
    }
    bool Expect(const char* text) {
        if (Accept(text)) {
            return true;
        }
        return Fail(std::string("expected \"") + text + "\"" +
                    (AtEnd() ? std::string() : " before \"" + m_t[m_pos].text + "\""));
    }
    bool Identifier(std::string& out) {
        if (!IsKind(TokenKind::Identifier)) {
            return Fail("expected a name");
        }
        out = m_t[m_pos++].text;
        return true;
    }
    uint32_t Line() const { return AtEnd() ? 0 : m_t[m_pos].line; }

    // Skips a balanced group that starts at the current opening token.
    bool SkipGroup(const char* open, const char* close) {
        if (!Expect(open)) {
            return false;
        }
        uint32_t depth = 1;
        while (!AtEnd()) {
            if (Is(open)) {
                ++depth;
            } else if (Is(close)) {
                if (--depth == 0) {
                    ++m_pos;
                    return true;
                }
            }
            ++m_pos;
        }
        return Fail(std::string("unterminated block: missing \"") + close + "\"");
    }

    // Skips to the ';' that ends a declaration, over any braces and parentheses.
    bool SkipDeclaration() {
        // One counter serves all three kinds of bracket, so a ';' inside an initialiser's braces
        // does not end the declaration. A closing bracket at depth 0 is an error, which also keeps
        // the unsigned counter from wrapping.
        uint32_t depth = 0;
        while (!AtEnd()) {
            if (Is("{") || Is("(") || Is("[")) {
                ++depth;
            } else if (Is("}") || Is(")") || Is("]")) {
                if (depth == 0) {
                    return Fail("unbalanced \"" + m_t[m_pos].text + "\"");
                }
                --depth;
            } else if (depth == 0 && Is(";")) {
                ++m_pos;
                return true;
            }
            ++m_pos;
        }
        return Fail("unterminated declaration: missing \";\"");
    }

    // --- Top level
    bool TopLevel() {
        if (Accept(";")) {
            return true;
        }
        if (!IsKind(TokenKind::Identifier)) {
            return Fail("unexpected \"" + m_t[m_pos].text + "\"");
        }
        const std::string& word = m_t[m_pos].text;
        // The keyword is matched without regard to case, while struct, typedef and pass must be
        // lower case.
        if (strcasecmp(word.c_str(), "technique") == 0) {
            ++m_pos;
            return Technique();
        }
        if (word == "struct") {
            ++m_pos;
            return Struct();
        }
        if (word == "typedef") {
            // The name a typedef introduces is not recorded, so a parameter declared with that
            // name is reported as having an unknown type.
            return SkipDeclaration();
        }
        bool isStatic = false;
        bool rowMajor = false;
        // Qualifiers may come in any order and number. Only static and row_major change what
        // follows; the rest are dropped.
        while (IsKind(TokenKind::Identifier) &&
               (IsQualifier(m_t[m_pos].text) || m_t[m_pos].text == "static")) {
            isStatic = isStatic || m_t[m_pos].text == "static";
            rowMajor = rowMajor || m_t[m_pos].text == "row_major";
            ++m_pos;
        }
        std::string typeName;
        if (!Identifier(typeName)) {
            return false;
        }
        // A function: type, name and a parameter list.
        if (m_pos + 1 < m_t.size() && m_t[m_pos].kind == TokenKind::Identifier &&
            m_t[m_pos + 1].text == "(") {
            // Functions are recognised before the type name is looked up, so a return type such as
            // void, which no parameter can have, does not raise "unknown type". This also comes
            // before the static test, so a static function still has its name recorded.
            return Function();
        }
        if (isStatic) {
            return SkipDeclaration(); // statics are the program's own, not parameters
        }
        EffectValueType type;
        uint32_t structBytes = 0;
        uint32_t structMembers = 0;
        if (ParseNumericType(typeName, type) || ParseObjectType(typeName, type)) {
            // row_major matters to matrices only; on a scalar or vector it has no effect.
            if (rowMajor && type.cls == ParameterClass::MatrixColumns) {
                type.cls = ParameterClass::MatrixRows;
            }
        } else if (auto found = m_structs.find(typeName); found != m_structs.end()) {
            type = {ParameterClass::Struct, ParameterType::Void, 0, 0};
            structBytes = found->second.bytes;
            structMembers = found->second.members;
        } else {
            // The type name has been consumed by now; stepping back makes the message point at it
            // and not at the token after it.
            m_pos -= 1;
            return Fail("unknown type \"" + typeName + "\"");
        }
        // One declaration may name several parameters, as in "float a, b[2];". They share the
        // type, while array size, semantic, annotations and initial value belong to each name.
        for (;;) {
            if (!Parameter(type, structBytes, structMembers)) {
                return false;
            }
            if (Accept(";")) {
                return true;
            }
            if (!Accept(",")) {
                // Reached when neither ';' nor ',' follows, so this Expect() fails and serves to
                // produce the message.
                return Expect(";");
            }
        }
    }

    bool Function() {
        // The cursor is on the function's name. Prototypes are recorded as well, so a prototype is
        // enough for CheckEntries() to accept an entry name, and overloads simply appear more than
        // once.
        m_out.functions.push_back(m_t[m_pos].text);
        ++m_pos;
        if (!SkipGroup("(", ")")) {
            return false;
        }
        // Return semantic, or a register binding.
        while (Accept(":")) {
            std::string semantic;
            if (!Identifier(semantic)) {
                return false;
            }
            if (Is("(") && !SkipGroup("(", ")")) {
                return false;
            }
        }
        if (Accept(";")) {
            return true; // a prototype
        }
        return SkipGroup("{", "}");
    }

    // The numeric members of a declared struct, summed up: all that a parameter of that type
    // needs.
    struct StructInfo {
        uint32_t bytes = 0;
        uint32_t members = 0;
    };

    bool Struct() {
        std::string name;
        if (!Identifier(name)) {
            return false;
        }
        // The group is skipped first, which proves that the braces balance and leaves the cursor
        // just past "}". The members are then read again from this index by p and q, without
        // moving the cursor.
        const size_t open = m_pos;
        if (!SkipGroup("{", "}")) {
            return false;
        }
        // Members' sizes, so that a parameter of the struct's type knows its bytes.
        StructInfo info;
        size_t p = open + 1;
        while (p + 2 < m_pos) {
            EffectValueType member;
            size_t q = p;
            while (q < m_pos && m_t[q].kind == TokenKind::Identifier && IsQualifier(m_t[q].text)) {
                ++q;
            }
            // Only members of numeric types add to the size and the count. "float4 a; float3 b;"
            // gives 16 + 12 = 28 bytes and 2 members.
            if (q < m_pos && (ParseNumericType(m_t[q].text, member))) {
                uint32_t bytes = ElementBytes(member);
                if (q + 3 < m_pos && m_t[q + 2].text == "[" &&
                    m_t[q + 3].kind == TokenKind::Number) {
                    bytes *= static_cast<uint32_t>(
                        std::strtoul(m_t[q + 3].text.c_str(), nullptr, 0) % kMaxArrayElements);
                }
                // The sum is formed in 64 bits, so that it cannot wrap around before it is
                // compared with the limit.
                if (info.bytes + static_cast<uint64_t>(bytes) < kMaxParameterBytes) {
                    info.bytes += bytes;
                }
                ++info.members;
            }
            // Moves to the member's ';' whatever stood before it, so that semantics and types not
            // handled above are passed over.
            while (p < m_pos && m_t[p].text != ";") {
                ++p;
            }
            ++p;
        }
        m_structs[name] = info;
        return Expect(";");
    }

    // --- Parameters
    bool Parameter(const EffectValueType& type, uint32_t structBytes, uint32_t structMembers) {
        EffectParameter param;
        param.valueType = type;
        param.structMembers = structMembers;
        if (!Identifier(param.name)) {
            return false;
        }
        for (const EffectParameter& known : m_out.parameters) {
            if (known.name == param.name) {
                // Steps back to the repeated name for the message. Names must be unique because
                // FindParameter() looks parameters up by name and returns the first match.
                m_pos -= 1;
                return Fail("parameter \"" + param.name + "\" declared twice");
            }
        }
        if (Accept("[")) {
            if (!IsKind(TokenKind::Number)) {
                return Fail("array size must be a number");
            }
            char* end = nullptr;
            // Base 0 lets the size be written in hexadecimal or octal, so "0x10" means 16. The
            // whole token must be consumed, hence a size with a suffix such as "4u" is refused, as
            // is a size of 0.
            const unsigned long long count = std::strtoull(m_t[m_pos].text.c_str(), &end, 0);
            if (end == nullptr || *end != '\0' || count == 0) {
                return Fail("bad array size \"" + m_t[m_pos].text + "\"");
            }
            if (count > kMaxArrayElements) {
                return Fail("array \"" + param.name + "\" too large (" + m_t[m_pos].text +
                            " elements)");
            }
            // An element count of 0 stands for "not an array", so "float a" and "float a[1]" take
            // the same bytes but remain distinguishable.
            param.elements = static_cast<uint32_t>(count);
            ++m_pos;
            if (!Expect("]")) {
                return false;
            }
        }
        const uint64_t element =
            type.cls == ParameterClass::Struct ? structBytes : ElementBytes(type);
        // Worked out in 64 bits and checked before it is narrowed to the 32-bit field. For
        // "float4x4 m[3]" this is 64 * 3 = 192 bytes.
        const uint64_t bytes = element * (param.elements == 0 ? 1 : param.elements);
        if (bytes > kMaxParameterBytes) {
            return Fail("parameter \"" + param.name + "\" too large (" + std::to_string(bytes) +
                        " bytes)");
        }
        param.bytes = static_cast<uint32_t>(bytes);
        while (Accept(":")) {
            std::string semantic;
            if (!Identifier(semantic)) {
                return false;
            }
            // Bindings to registers use the same ':' syntax as semantics. They are dropped, so
            // they never end up as the parameter's semantic. When several semantics are given, the
            // last one stays.
            if (semantic == "register" || semantic == "packoffset") {
                if (!SkipGroup("(", ")")) {
                    return false;
                }
                continue;
            }
            param.semantic = semantic;
        }
        if (Is("<") && !Annotations(param.annotations)) {
            return false;
        }
        if (IsNumeric(type) || type.cls == ParameterClass::Struct) {
            // The default is allocated at its full size and zeroed before the initialiser is read.
            // A parameter without an initial value is therefore zero, and a list that is too short
            // leaves zeros at its end.
            param.initial.assign(param.bytes, 0);
        }
        if (Accept("=")) {
            if (!Initialiser(param)) {
                return false;
            }
        } else if (IsSamplerType(type.type) && Is("sampler_state")) {
            return Fail("expected \"=\" before sampler_state");
        }
        // Added only once the initialiser has been read, so a sampler_state block cannot refer to
        // its own sampler. It sees only the parameters declared before it.
        m_out.parameters.push_back(std::move(param));
        return true;
    }

    bool Initialiser(EffectParameter& param) {
        const EffectValueType& type = param.valueType;
        // Strings, samplers and shaders are objects too, so they have to be dealt with before the
        // general object test further down, which refuses the rest, namely textures.
        if (type.type == ParameterType::String) {
            if (!IsKind(TokenKind::String)) {
                return Fail("expected a string");
            }
            param.text = m_t[m_pos++].text;
            return true;
        }
        if (IsSamplerType(type.type)) {
            if (!Accept("sampler_state")) {
                return Fail("expected sampler_state");
            }
            return StateBlock(param.samplerStates, true);
        }
        if (type.type == ParameterType::VertexShader || type.type == ParameterType::PixelShader) {
            if (!Accept("compile")) {
                return Fail("expected compile");
            }
            param.hasProgram = true;
            if (!Program(param.program)) {
                return false;
            }
            // The profile must fit the declared type: a vs_ profile for a VertexShader parameter
            // and a ps_ profile for a PixelShader one.
            const ProgramKind wanted =
                type.type == ParameterType::VertexShader ? ProgramKind::Vertex : ProgramKind::Pixel;
            if (param.program.kind != wanted) {
                return Fail("profile \"" + param.program.profile + "\" does not fit " + param.name);
            }
            return true;
        }
        if (type.cls == ParameterClass::Object) {
            return Fail("textures take no initial value");
        }
        std::vector<double> values;
        if (!ValueList(values, 0)) {
            return false;
        }
        // Every stored number takes four bytes, so this is how many the parameter can hold across
        // all elements and rows. The check guards the writes below, since StoreNumber() itself
        // knows no bounds.
        const uint32_t count = param.bytes / 4;
        if (values.size() > count) {
            return Fail("too many initial values for \"" + param.name + "\"");
        }
        for (size_t i = 0; i < values.size(); ++i) {
            StoreNumber(type.type, values[i], param.initial.data() + i * 4);
        }
        return true;
    }

    // Writes exactly four bytes. Void is the type of a struct parameter, whose initial values are
    // all stored as floats. Bools become an int32 of 0 or 1, so 0.5 is stored as 1. memcpy is used
    // because the target is a byte buffer.
    static void StoreNumber(ParameterType type, double value, uint8_t* at) {
        if (type == ParameterType::Float || type == ParameterType::Void) {
            const float f = static_cast<float>(value);
            std::memcpy(at, &f, 4);
        } else {
            int32_t i = 0;
            if (type == ParameterType::Bool) {
                i = value != 0.0 ? 1 : 0;
            } else {
                i = static_cast<int32_t>(ToDwordOrZero(value));
            }
            std::memcpy(at, &i, 4);
        }
    }

    // A flat list of numbers from an initialiser: numbers, expressions, { lists } and
    // constructors like float4(...).
    bool ValueList(std::vector<double>& out, uint32_t depth) {
        if (depth > kMaxNesting) {
            return Fail("initialiser nested too deeply");
        }
        // An empty pair of braces is valid and adds nothing, so callers that need a value must
        // check for that themselves. Nesting leaves no trace in the result: "{{1, 2}, {3, 4}}"
        // yields 1, 2, 3, 4.
        if (Accept("{")) {
            if (Accept("}")) {
                return true;
            }
            for (;;) {
                if (!ValueList(out, depth + 1)) {
                    return false;
                }
                if (Accept("}")) {
                    return true;
                }
                if (!Expect(",")) {
                    return false;
                }
                if (Accept("}")) {
                    return true; // trailing comma
                }
            }
        }
        // Filled in only to recognise a numeric type name before "(". The constructor's values are
        // flattened into the list like those in braces, and the caller compares the total with
        // what it can hold. Unlike braces, a constructor needs at least one value.
        EffectValueType ctor;
        if (IsKind(TokenKind::Identifier) && m_pos + 1 < m_t.size() && m_t[m_pos + 1].text == "(" &&
            ParseNumericType(m_t[m_pos].text, ctor)) {
            m_pos += 2;
            for (;;) {
                if (!ValueList(out, depth + 1)) {
                    return false;
                }
                if (Accept(")")) {
                    return true;
                }
                if (!Expect(",")) {
                    return false;
                }
            }
        }
        double value = 0.0;
        if (!Expression(value, 0, depth + 1)) {
            return false;
        }
        if (out.size() >= kMaxValues) {
            return Fail("too many values");
        }
        out.push_back(value);
        return true;
    }

    // Constant arithmetic: + - * / | with parentheses and unary signs.
    bool Expression(double& value, int level, uint32_t depth) {
        if (depth > kMaxNesting) {
            return Fail("expression nested too deeply");
        }
        // The level is the operator precedence: 0 for '|', 1 for '+' and '-', 2 for '*' and '/',
        // and 3 for a single operand. Each level reads its operands from the next one, so "1 | 2 +
        // 4 * 2" becomes 1 | (2 + 8) = 11.
        if (level == 3) {
            return Primary(value, depth + 1);
        }
        if (!Expression(value, level + 1, depth + 1)) {
            return false;
        }
        static const char* const kOps[3][2] = {{"|", nullptr}, {"+", "-"}, {"*", "/"}};
        // Looping here, and not recursing on the right side, makes the operators left-associative:
        // "8 - 4 - 2" is (8 - 4) - 2 = 2.
        for (;;) {
            const char* op = nullptr;
            for (const char* candidate : kOps[level]) {
                if (candidate != nullptr && Is(candidate)) {
                    op = candidate;
                }
            }
            if (op == nullptr) {
                return true;
            }
            ++m_pos;
            double right = 0.0;
            if (!Expression(right, level + 1, depth + 1)) {
                return false;
            }
            if (op[0] == '|') {
                // Values travel as doubles, which represent every 32-bit number exactly, so flag
                // words survive the trip into integers and back.
                value = static_cast<double>(ToDwordOrZero(value) | ToDwordOrZero(right));
            } else if (op[0] == '+') {
                value += right;
            } else if (op[0] == '-') {
                value -= right;
            } else if (op[0] == '*') {
                value *= right;
            } else {
                // Division by zero gives 0 and not an infinity.
                value = right != 0.0 ? value / right : 0.0;
            }
        }
    }

    bool Primary(double& value, uint32_t depth) {
        if (depth > kMaxNesting) {
            return Fail("expression nested too deeply");
        }
        if (Accept("-")) {
            if (!Primary(value, depth + 1)) {
                return false;
            }
            value = -value;
            return true;
        }
        if (Accept("+")) {
            return Primary(value, depth + 1);
        }
        if (Accept("(")) {
            return Expression(value, 0, depth + 1) && Expect(")");
        }
        if (IsKind(TokenKind::Number)) {
            return Number(m_t[m_pos++].text, value);
        }
        if (Is("true") || Is("TRUE")) {
            ++m_pos;
            value = 1.0;
            return true;
        }
        if (Is("false") || Is("FALSE")) {
            ++m_pos;
            value = 0.0;
            return true;
        }
        // Words are looked up only while StateValue() reads a literal. Elsewhere m_word is null,
        // so a name in an initialiser, an annotation or a state index is an error. true and false
        // are tested earlier and therefore work everywhere.
        if (m_word != nullptr && IsKind(TokenKind::Identifier)) {
            uint32_t word = 0;
            if (FindStateWord(*m_word, m_t[m_pos].text.c_str(), word)) {
                ++m_pos;
                value = word;
                return true;
            }
            return Fail("unknown value \"" + m_t[m_pos].text + "\" for state \"" + m_stateName +
                        "\"");
        }
        return Fail(AtEnd() ? std::string("expected a value")
                            : "expected a value, not \"" + m_t[m_pos].text + "\"");
    }

    // Strips the type suffixes before converting. In a hexadecimal number a trailing 'f' is a
    // digit and stays: "0x1F" is 31, while "1.5f" loses its suffix and becomes 1.5. Decimal text
    // goes through strtod, so here "010" is 10 and not octal.
    bool Number(const std::string& text, double& value) {
        std::string digits = text;
        // Suffixes: f/h for floats, u/l for integers.
        while (!digits.empty() && std::strchr("fFhHuUlL", digits.back()) != nullptr &&
               !(digits.size() > 2 && (digits[1] == 'x' || digits[1] == 'X') &&
                 std::isxdigit(static_cast<unsigned char>(digits.back())) != 0)) {
            digits.pop_back();
        }
        if (digits.empty()) {
            return Fail("bad number \"" + text + "\"");
        }
        char* end = nullptr;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            value = static_cast<double>(std::strtoull(digits.c_str(), &end, 16));
        } else {
            value = std::strtod(digits.c_str(), &end);
        }
        // The conversion must use up the whole text; leftover characters mean that the token was
        // not a number.
        if (end == nullptr || *end != '\0') {
            return Fail("bad number \"" + text + "\"");
        }
        return true;
    }

    // --- Annotations
    bool Annotations(std::vector<EffectAnnotation>& out) {
        if (!Expect("<")) {
            return false;
        }
        while (!Accept(">")) {
            if (AtEnd()) {
                return Fail("unterminated annotations: missing \">\"");
            }
            EffectAnnotation a;
            std::string typeName;
            if (!Identifier(typeName)) {
                return false;
            }
            // Annotations hold numbers or strings. Other object types also parse successfully
            // here, so the string test after ParseObjectType() is what refuses them.
            if (!ParseNumericType(typeName, a.valueType) &&
                !(ParseObjectType(typeName, a.valueType) &&
                  a.valueType.type == ParameterType::String)) {
                m_pos -= 1;
                return Fail("bad annotation type \"" + typeName + "\"");
            }
            if (!Identifier(a.name) || !Expect("=")) {
                return false;
            }
            if (a.valueType.type == ParameterType::String) {
                if (!IsKind(TokenKind::String)) {
                    return Fail("expected a string");
                }
                a.text = m_t[m_pos++].text;
            } else {
                std::vector<double> values;
                if (!ValueList(values, 0)) {
                    return false;
                }
                const uint32_t count = a.valueType.rows * a.valueType.columns;
                if (values.size() > count) {
                    return Fail("too many values for annotation \"" + a.name + "\"");
                }
                // Zeroed at full size first, as for parameters: "float4 a = {1, 2};" is stored as
                // 1, 2, 0, 0.
                a.bytes.assign(count * 4u, 0);
                for (size_t i = 0; i < values.size(); ++i) {
                    StoreNumber(a.valueType.type, values[i], a.bytes.data() + i * 4);
                }
            }
            if (!Expect(";")) {
                return false;
            }
            out.push_back(std::move(a));
        }
        return true;
    }

    // --- Techniques and states
    bool Technique() {
        // Built locally and moved into the output once its closing brace has been read. The names
        // of techniques and passes are optional and stay empty when left out.
        EffectTechnique technique;
        if (IsKind(TokenKind::Identifier)) {
            technique.name = m_t[m_pos++].text;
        }
        if (Is("<") && !Annotations(technique.annotations)) {
            return false;
        }
        if (!Expect("{")) {
            return false;
        }
        while (!Accept("}")) {
            if (AtEnd()) {
                return Fail("unterminated technique: missing \"}\"");
            }
            if (!Accept("pass")) {
                return Fail("expected pass");
            }
            EffectPass pass;
            if (IsKind(TokenKind::Identifier)) {
                pass.name = m_t[m_pos++].text;
            }
            if (Is("<") && !Annotations(pass.annotations)) {
                return false;
            }
            if (!StateBlock(pass.states, false)) {
                return false;
            }
            technique.passes.push_back(std::move(pass));
        }
        m_out.techniques.push_back(std::move(technique));
        return true;
    }

    // Reads the braces of a pass as well as those of a sampler_state. The flag selects the message
    // and tells State() to accept only sampler and texture states and to refuse an index.
    bool StateBlock(std::vector<EffectStateAssignment>& out, bool samplerBlock) {
        if (!Expect("{")) {
            return false;
        }
        while (!Accept("}")) {
            if (AtEnd()) {
                return Fail(samplerBlock ? "unterminated sampler_state: missing \"}\""
                                         : "unterminated pass: missing \"}\"");
            }
            EffectStateAssignment assignment;
            if (!State(assignment, samplerBlock)) {
                return false;
            }
            out.push_back(std::move(assignment));
        }
        return true;
    }

    // Returns an index and not a pointer, because the parameter vector may still grow and move its
    // elements. The result is -1 when no parameter declared so far has the name.
    int32_t FindParameter(const std::string& name) const {
        for (size_t i = 0; i < m_out.parameters.size(); ++i) {
            if (m_out.parameters[i].name == name) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }

    bool State(EffectStateAssignment& a, bool samplerBlock) {
        a.line = Line();
        std::string name;
        if (!Identifier(name)) {
            return false;
        }
        // The table entry found here steers the rest: its target says what may be assigned, its
        // value kind how a literal is read, and maxIndex which indices are allowed.
        a.state = FindEffectState(name.c_str());
        if (a.state == nullptr) {
            m_pos -= 1;
            return Fail("unknown state \"" + name + "\"");
        }
        const StateInfo& info = *a.state;
        if (samplerBlock && info.target != StateTarget::Sampler &&
            info.target != StateTarget::Texture) {
            m_pos -= 1;
            return Fail("state \"" + name + "\" does not belong in sampler_state");
        }
        if (Accept("[")) {
            if (samplerBlock) {
                return Fail("sampler_state states take no index");
            }
            double index = 0.0;
            if (!Expression(index, 0, 0) || !Expect("]")) {
                return false;
            }
            // Written as a negated range test so that a NaN is refused too. The index may be an
            // expression, but it has to come out as a whole number from 0 to maxIndex inclusive.
            if (!(index >= 0.0 && index <= info.maxIndex) || index != std::floor(index)) {
                return Fail("index of state \"" + name + "\" out of range");
            }
            a.index = static_cast<uint32_t>(index);
        }
        if (!Expect("=")) {
            return false;
        }
        if (!StateValue(a, name)) {
            return false;
        }
        return Expect(";");
    }

    // Tries the forms of a value in a fixed order: compile statement, null, parameter reference,
    // then literal. A declared parameter therefore takes precedence over a state word of the same
    // name.
    bool StateValue(EffectStateAssignment& a, const std::string& name) {
        const StateInfo& info = *a.state;
        if (Accept("compile")) {
            if (info.target != StateTarget::VertexShader &&
                info.target != StateTarget::PixelShader) {
                return Fail("state \"" + name + "\" takes no program");
            }
            a.kind = StateValueKind::Program;
            if (!Program(a.program)) {
                return false;
            }
            const ProgramKind wanted =
                info.target == StateTarget::VertexShader ? ProgramKind::Vertex : ProgramKind::Pixel;
            if (a.program.kind != wanted) {
                return Fail("profile \"" + a.program.profile + "\" does not fit " + name);
            }
            return true;
        }
        if (Is("asm")) {
            return Fail("assembly shaders are not supported");
        }
        if (Is("NULL") || Is("null")) {
            ++m_pos;
            a.kind = StateValueKind::Null;
            return true;
        }
        // A parameter: <name>, (name) or name.
        size_t look = m_pos;
        // Looks ahead without moving the cursor. A bracketed name counts as a reference only if
        // the closing bracket follows at once, so an expression such as "(1 + 2)" still reaches
        // the literal code untouched.
        const char* close = nullptr;
        if (Is("<")) {
            close = ">";
            ++look;
        } else if (Is("(")) {
            close = ")";
            ++look;
        }
        if (look < m_t.size() && m_t[look].kind == TokenKind::Identifier &&
            (close == nullptr || (look + 1 < m_t.size() && m_t[look + 1].text == close))) {
            const int32_t param = FindParameter(m_t[look].text);
            if (param >= 0) {
                // Past the name, and past the closing bracket if there was one.
                m_pos = look + 1 + (close != nullptr ? 1 : 0);
                a.kind = StateValueKind::Parameter;
                a.parameter = static_cast<uint32_t>(param);
                return CheckReference(a, name);
            }
            // Angle brackets can only mean a parameter, so an unknown name is an error here. In
            // parentheses, or standing alone, it may still be one of the state's own words, so it
            // is left to the literal code.
            if (close != nullptr && close[0] == '>') {
                m_pos = look;
                return Fail("unknown parameter \"" + m_t[look].text + "\"");
            }
        }
        // Object states have no literal form: only a program, null or a parameter can be assigned
        // to them.
        if (info.value == StateValue::Object) {
            if (IsKind(TokenKind::Identifier)) {
                return Fail("unknown parameter \"" + m_t[m_pos].text + "\"");
            }
            return Fail("state \"" + name + "\" needs a parameter");
        }
        // A literal: words and numbers, or a list.
        a.kind = StateValueKind::Literal;
        m_word = &info.value;
        m_stateName = name;
        std::vector<double> values;
        const bool ok = ValueList(values, 0);
        // Cleared before the result is looked at, so that a failed read does not leave word lookup
        // switched on either.
        m_word = nullptr;
        if (!ok) {
            return false;
        }
        if (values.empty()) {
            return Fail("state \"" + name + "\" needs a value");
        }
        // The floats are kept for every literal, whatever the state. The switch then sets the
        // single number for those kinds that use one; vectors and matrices are carried by the
        // floats alone.
        a.floats.assign(values.begin(), values.end());
        switch (info.value) {
        case StateValue::Float:
            a.dword = FloatBits(static_cast<float>(values[0]));
            break;
        case StateValue::Colour:
            // Three or more values are channels in the order red, green, blue, alpha, each clamped
            // to 0..1, with a missing alpha taken as 1. They are packed with alpha in the top
            // byte: {1, 0.5, 0} gives 255, 128 and 0, hence 0xFFFF8000. With fewer values, the
            // first one is the packed colour itself.
            if (values.size() >= 3) {
                auto channel = [&](size_t i) {
                    const double v = i < values.size() ? values[i] : 1.0;
                    const double c = std::floor((v < 0 ? 0 : v > 1 ? 1 : v) * 255.0 + 0.5);
                    return static_cast<uint32_t>(c);
                };
                a.dword = channel(3) << 24 | channel(0) << 16 | channel(1) << 8 | channel(2);
            } else {
                a.dword = ToDwordOrZero(values[0]);
            }
            break;
        case StateValue::Vector:
        case StateValue::Matrix:
            if (values.size() > (info.value == StateValue::Matrix ? 16u : 4u)) {
                return Fail("too many values for state \"" + name + "\"");
            }
            break;
        default:
            if (values.size() != 1) {
                return Fail("state \"" + name + "\" takes one value");
            }
            a.dword = ToDwordOrZero(values[0]);
            break;
        }
        return true;
    }

    // Checks the referenced parameter's type against the state's target at compile time. States
    // other than textures, samplers and shaders take a numeric parameter; its size is not
    // compared.
    bool CheckReference(const EffectStateAssignment& a, const std::string& name) {
        const EffectParameter& p = m_out.parameters[a.parameter];
        const ParameterType type = p.valueType.type;
        bool fits = true;
        switch (a.state->target) {
        case StateTarget::Texture:
            fits = IsTextureType(type);
            break;
        case StateTarget::SamplerBinding:
            fits = IsSamplerType(type);
            break;
        case StateTarget::VertexShader:
            fits = type == ParameterType::VertexShader;
            break;
        case StateTarget::PixelShader:
            fits = type == ParameterType::PixelShader;
            break;
        default:
            fits = IsNumeric(p.valueType);
            break;
        }
        if (!fits) {
            return Fail("parameter \"" + p.name + "\" does not fit state \"" + name + "\"");
        }
        return true;
    }

    // Reads "profile entry(arguments)" after the word compile. The caller compares the kind with
    // what it needs, since only it knows the target.
    bool Program(EffectProgramRef& out) {
        if (!Identifier(out.profile)) {
            return false;
        }
        if (!ParseProgramKind(out.profile, out.kind)) {
            m_pos -= 1;
            return Fail("unknown profile \"" + out.profile + "\"");
        }
        if (!Identifier(out.entry) || !Expect("(")) {
            return false;
        }
        if (Accept(")")) {
            // Remembers the token index of the closing parenthesis, so that CheckEntries() can
            // report an undefined entry at this statement long after the cursor has moved on.
            m_entries.emplace_back(out.entry, m_pos - 1);
            return true;
        }
        for (;;) {
            std::vector<double> values;
            if (!ValueList(values, 0)) {
                return false;
            }
            // Vectors and lists among the arguments are flattened, so "f(float2(1, 2), 3)" stores
            // 1, 2, 3 without the boundaries between arguments.
            for (double v : values) {
                out.arguments.push_back(static_cast<float>(v));
            }
            if (Accept(")")) {
                break;
            }
            if (!Expect(",")) {
                return false;
            }
        }
        m_entries.emplace_back(out.entry, m_pos - 1);
        return true;
    }

    static bool ParseProgramKind(const std::string& profile, ProgramKind& kind) {
        // Profiles must match one of these names exactly, including case. The profile decides only
        // the kind of program here; its text is kept in the reference.
        static const char* const kVertex[] = {"vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw", "vs_3_0"};
        static const char* const kPixel[] = {"ps_1_1", "ps_1_2", "ps_1_3",  "ps_1_4", "ps_2_0",
                                             "ps_2_a", "ps_2_b", "ps_2_sw", "ps_3_0"};
        for (const char* p : kVertex) {
            if (profile == p) {
                kind = ProgramKind::Vertex;
                return true;
            }
        }
        for (const char* p : kPixel) {
            if (profile == p) {
                kind = ProgramKind::Pixel;
                return true;
            }
        }
        return false;
    }

    // Every compile statement must name a function of the source, as a shader compiler would
    // insist; the C++ program stands in for its body.
    bool CheckEntries() {
        for (const auto& [entry, at] : m_entries) {
            bool found = false;
            for (const std::string& function : m_out.functions) {
                found = found || function == entry;
            }
            if (!found) {
                // Moves the cursor back to the compile statement because Fail() takes its position
                // from there. Parsing is over by now, so nothing else depends on the cursor.
                m_pos = at;
                return Fail("undefined entry function \"" + entry + "\"");
            }
        }
        return true;
    }

    const std::vector<EffectToken>& m_t;
    const EffectPreprocessor& m_pre;
    EffectData& m_out;
    // Index of the next token to read. Messages take their position from it as well.
    size_t m_pos = 0;
    std::string m_errors;
    // Structs by name. A struct has to be declared before a parameter uses it, and a later
    // declaration of the same name replaces the earlier one.
    std::map<std::string, StructInfo> m_structs;
    // Entry name and token index of each compile statement, collected for the check at the end of
    // Run().
    std::vector<std::pair<std::string, size_t>> m_entries;
    // While a state literal is read: the words it takes.
    const amv::gpu::StateValue* m_word = nullptr;
    // Used in the message for an unknown word only.
    std::string m_stateName;
};

} // namespace

bool CompileEffectSource(const void* source, size_t size, const EffectCompileOptions& options,
                         EffectData& out, std::string& errors) {
    // Both outputs are reset first, so nothing from an earlier call survives, and a preprocessor
    // failure already leaves the data empty.
    out = EffectData{};
    errors.clear();
    EffectPreprocessor pre(options.include, options.macros);
    std::vector<EffectToken> tokens;
    if (!pre.Run(static_cast<const char*>(source), size, options.sourceName, tokens)) {
        errors = pre.GetErrors();
        return false;
    }
    // The preprocessor is handed on because it turns a token into the source position shown in
    // messages.
    Parser parser(tokens, pre, out);
    if (!parser.Run()) {
        errors = parser.Errors();
        // The parser writes straight into the output, so a failure can leave some parameters and
        // techniques behind. Clearing them means that callers see either a complete effect or an
        // empty one.
        out = EffectData{};
        return false;
    }
    return true;
}

} // namespace amv::gpu
