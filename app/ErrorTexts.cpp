/*
 * Serves built-in error texts from one flat table that holds the texts of each locale side by
 * side. The chosen locale is kept only as m_base, the index of its first text, and a lookup adds
 * the category's offset to it. The constructor subscribes the listener, selects the configured
 * locale or else the fallback, and registers the object last, when it can already answer. Later
 * LocaleSelected messages move m_base through the same SelectLocale.
 */
#include "app/ErrorTexts.h"

#include "app/StartupConfig.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"

#include <cstring>

namespace {

// The order fixes the table's layout: a name's position here is its row in kTexts.
constexpr const char* kLocaleNames[ErrorTextProvider::kLocaleCount] = {"US", "ES", "FR", "DE",
                                                                       "IT", "NL", "DK", "SE"};
constexpr const char* kCategoryNames[ErrorTextProvider::kCategoryCount] = {"FatalError", "RALError",
                                                                           "D3DError"};

// The macro drops the locale and category arguments, so only the order of the entries in the
// include counts: by locale as in kLocaleNames, then by category as in kCategoryNames. The German
// D3DError text is entry 3 * 3 + 2 = 11.
constexpr const char16_t*
    kTexts[ErrorTextProvider::kLocaleCount * ErrorTextProvider::kCategoryCount] = {
#define AMV_ERROR_TEXT(locale, category, text) text,
#include "app/ErrorTexts.inc"
#undef AMV_ERROR_TEXT
};

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b)) {
            return false;
        }
    }
    // Equal only if both strings end together, so "RAL" does not match "RALError".
    return *a == *b;
}

int32_t FindCategory(const char* category) {
    for (int32_t i = 0; i < ErrorTextProvider::kCategoryCount; ++i) {
        if (EqualsIgnoringCase(category, kCategoryNames[i])) {
            return i;
        }
    }
    return -1;
}

} // namespace

ErrorTextProvider::ErrorTextProvider(const StartupConfig& config, KRMessageManager* messages)
    : m_listener(*this, messages) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::LocaleSelected, &m_listener);
    }
    SelectLocale(config.GetLocale());
    if (m_base < 0) {
        // A locale the table does not know would leave the fatal box without a word.
        SelectLocale(StringToken(kFallbackLocale));
    }
    SetErrorTextProvider(this);
}

ErrorTextProvider::~ErrorTextProvider() {
    // Another provider may have registered since; its registration must stay.
    if (GetErrorTextProvider() == this) {
        SetErrorTextProvider(nullptr);
    }
}

void ErrorTextProvider::SelectLocale(const StringToken& locale) {
    const char* name = locale.CStr();
    for (int32_t i = 0; i < kLocaleCount; ++i) {
        if (std::strcmp(name, kLocaleNames[i]) == 0) {
            // With no match m_base keeps its value, which is how the constructor notices an
            // unknown locale: it is still -1. "FR" at index 2 gives 6.
            m_base = i * kCategoryCount;
            return;
        }
    }
}

KRUnicodeString ErrorTextProvider::GetText(const char* category) const {
    KRUnicodeString text;
    if (category == nullptr || m_base < 0) {
        return text;
    }
    const int32_t offset = FindCategory(category);
    if (offset >= 0) {
        text.AssignCString(kTexts[m_base + offset]);
    }
    return text;
}

bool ErrorTextProvider::GetErrorText(const StringToken& category, KRUnicodeString& text) const {
    // Everything is checked before text is written, so a false result leaves the caller's string
    // as it was.
    if (category.IsEmpty() || m_base < 0 || FindCategory(category.CStr()) < 0) {
        return false;
    }
    text = GetText(category.CStr());
    return true;
}

const char* ErrorTextProvider::GetLocaleName(int32_t locale) {
    return locale >= 0 && locale < kLocaleCount ? kLocaleNames[locale] : nullptr;
}

const char* ErrorTextProvider::GetCategoryName(int32_t category) {
    return category >= 0 && category < kCategoryCount ? kCategoryNames[category] : nullptr;
}

const char16_t* ErrorTextProvider::GetTableText(int32_t locale, int32_t category) {
    if (locale < 0 || locale >= kLocaleCount || category < 0 || category >= kCategoryCount) {
        return nullptr;
    }
    return kTexts[locale * kCategoryCount + category];
}

void ErrorTextProvider::LocaleListener::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::LocaleSelected) {
        return;
    }
    // The type id does not prove the message's class, so a message without a token value is
    // ignored.
    if (const auto* selected = dynamic_cast<const StringTokenMessage*>(message)) {
        m_owner.SelectLocale(selected->GetValue());
    }
}
