#pragma once

class KRUnicodeString;
class StringToken;

// Answers the localized text of an error category ("FatalError", "RALError"). The
// application's provider installs itself when it is built; the fatal start-up path asks it
// for the texts of its message box.
class IErrorTextProvider {
public:
    virtual ~IErrorTextProvider() = default;
    // False, and text untouched, when the category has no text in the current language.
    virtual bool GetErrorText(const StringToken& category, KRUnicodeString& text) const = 0;
};

// The process-wide provider, not owned; null until one installs itself and after shutdown
// clears it.
IErrorTextProvider* GetErrorTextProvider();
void SetErrorTextProvider(IErrorTextProvider* provider);
