#pragma once

#include "messages/IErrorTextProvider.h"
#include "messages/KRUListener.h"

#include <cstdint>

class KRMessageManager;
class KRUnicodeString;
class StartupConfig;
class StringToken;

// The few error texts the game may need before its interface exists (the render device
// cannot be made), built in for eight locales. Follows the configured locale and every
// "LocaleSelected" after it. Registers itself as the process-wide provider while it lives.
class ErrorTextProvider final : public IErrorTextProvider {
public:
    // The manager may be null (the language then stays as configured).
    ErrorTextProvider(const StartupConfig& config, KRMessageManager* messages);
    ErrorTextProvider(const ErrorTextProvider&) = delete;
    ErrorTextProvider& operator=(const ErrorTextProvider&) = delete;
    ~ErrorTextProvider() override;

    // The text of "FatalError", "RALError" or "D3DError" (any case) in the current language;
    // empty for a null or unknown category.
    KRUnicodeString GetText(const char* category) const;
    bool GetErrorText(const StringToken& category, KRUnicodeString& text) const override;

    // Exact names, case included; a name that is not one of the eight keeps the language.
    void SelectLocale(const StringToken& locale);

    // Index of the current language's first text; -1 before any selection.
    int32_t GetBaseIndex() const { return m_base; }

    static constexpr int32_t kLocaleCount = 8;
    static constexpr int32_t kCategoryCount = 3;
    static constexpr const char* kFallbackLocale = "US";

    // The table itself, for those that list or check it: locale code (0 to 7) and category
    // (0 "FatalError", 1 "RALError", 2 "D3DError"); null out of range.
    static const char* GetLocaleName(int32_t locale);
    static const char* GetCategoryName(int32_t category);
    static const char16_t* GetTableText(int32_t locale, int32_t category);

private:
    class LocaleListener final : public KRUListener {
    public:
        LocaleListener(ErrorTextProvider& owner, KRMessageManager* messages)
            : KRUListener(messages), m_owner(owner) {}
        void OnMessage(KRMessage* message) override;

    private:
        ErrorTextProvider& m_owner;
    };

    LocaleListener m_listener;
    int32_t m_base = -1;
};
