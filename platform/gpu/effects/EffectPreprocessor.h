#pragma once

#include "platform/gpu/effects/EffectTypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace amv::gpu {

enum class TokenKind : uint8_t { Identifier, Number, String, Punct };

struct EffectToken {
    TokenKind kind = TokenKind::Punct;
    std::string text;  // strings without their quotes, escapes resolved
    uint32_t file = 0; // index into the preprocessor's file names
    uint32_t line = 0;
};

// Turns effect source into tokens: line continuations, comments, #include through the include
// callback, object- and function-like #define, #undef, #if/#ifdef/#ifndef/#elif/#else/#endif
// with `defined`, #error; #pragma and #line are accepted and ignored. Macro arguments must sit
// on the line of the macro's name. Every fault ends the run with an error text naming the file
// and line.
class EffectPreprocessor {
public:
    EffectPreprocessor(IEffectInclude* include, const EffectMacro* macros);
    ~EffectPreprocessor();
    EffectPreprocessor(const EffectPreprocessor&) = delete;
    EffectPreprocessor& operator=(const EffectPreprocessor&) = delete;

    // What one run may take through #include, counting every include (a file included again
    // is read from the run's own copy, but its text is processed again).
    static constexpr uint32_t kMaxIncludesPerCompile = 1024;
    static constexpr size_t kMaxIncludeBytesPerCompile = 16u * 1024 * 1024;

    bool Run(const char* source, size_t size, const char* sourceName,
             std::vector<EffectToken>& out);

    const std::string& GetErrors() const { return m_errors; }
    const std::vector<std::string>& GetFileNames() const { return m_files; }
    // "name(line)" of a token, for messages.
    std::string Where(const EffectToken& token) const;

private:
    struct Macro {
        bool functionLike = false;
        std::vector<std::string> params;
        std::vector<EffectToken> body;
    };
    struct Conditional {
        bool parentActive;
        bool active;
        bool taken;
        bool seenElse;
    };

    bool ProcessFile(const char* text, size_t size, uint32_t file, uint32_t depth,
                     std::vector<EffectToken>& out);
    bool Directive(const std::string& line, uint32_t file, uint32_t lineNo, uint32_t depth,
                   std::vector<Conditional>& stack, std::vector<EffectToken>& out);
    bool Lex(const std::string& text, uint32_t file, uint32_t lineNo,
             std::vector<EffectToken>& out);
    bool Expand(const std::vector<EffectToken>& in, std::vector<EffectToken>& out,
                std::vector<std::string>& active, uint32_t depth);
    bool Define(const std::vector<EffectToken>& tokens, uint32_t file, uint32_t lineNo);
    bool Evaluate(const std::vector<EffectToken>& tokens, uint32_t file, uint32_t lineNo,
                  bool& result);
    bool Fail(uint32_t file, uint32_t line, const std::string& message);
    void CloseIncludes();

    // An include file as the callback gave it, by kind, name and including file.
    using OpenedKey = std::tuple<int, std::string, const void*>;
    struct OpenedFile {
        const void* data;
        uint32_t bytes;
    };

    IEffectInclude* m_include;
    std::map<std::string, Macro> m_macros;
    std::vector<std::string> m_files;
    std::string m_errors;
    const void* m_parentData = nullptr;
    size_t m_produced = 0;
    std::map<OpenedKey, OpenedFile> m_opened;
    uint32_t m_includes = 0;
    size_t m_includeBytes = 0;
};

} // namespace amv::gpu
