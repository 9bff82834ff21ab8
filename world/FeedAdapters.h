#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>
#include <vector>

class RenderSystem;
struct Vector3;

// The current value of something the achievement screen follows.
class ITokenValueProvider {
public:
    virtual ~ITokenValueProvider() = default;
    virtual StringToken GetCurrentValue() = 0;
};

// A call that takes a list of tokens and one argument.
class ITokenListCallTarget {
public:
    virtual ~ITokenListCallTarget() = default;
    virtual void Call(const std::vector<StringToken>& tokens, int32_t argument) = 0;
};

// Turns a value into the list the feed shows for it.
class ITokenListConverter {
public:
    virtual ~ITokenListConverter() = default;
    virtual void ListFor(const StringToken& value, std::vector<StringToken>& out) = 0;
};

// Calls the target with (a fixed name, the provider's current value).
class TokenPairCall {
public:
    // Neither is owned.
    TokenPairCall(ITokenListCallTarget* target, const StringToken& name,
                  ITokenValueProvider* provider)
        : m_target(target), m_tokens{name, StringToken()}, m_provider(provider) {}

    void Run(int32_t argument);

private:
    ITokenListCallTarget* m_target;
    std::vector<StringToken> m_tokens;
    ITokenValueProvider* m_provider;
};

// Fills a list with the converter's list for the provider's current value.
class ProvidedListFill {
public:
    // Neither is owned.
    ProvidedListFill(ITokenListConverter* converter, ITokenValueProvider* provider)
        : m_converter(converter), m_provider(provider) {}

    void Run(std::vector<StringToken>& out);

private:
    ITokenListConverter* m_converter;
    ITokenValueProvider* m_provider;
};

// Projects world points to normalised screen coordinates through the render system.
class ScreenProjector {
public:
    // Not owned; null projects everything to (0, 0).
    explicit ScreenProjector(RenderSystem* renderSystem) : m_renderSystem(renderSystem) {}
    // u, then v.
    void ProjectToScreenUV(const Vector3& point, float (&uv)[2]);

private:
    RenderSystem* m_renderSystem;
};
