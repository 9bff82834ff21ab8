/*
 * Test doubles for the screens, all built around text that a test can compare with expected lines.
 * Listeners subscribe to the message bus when constructed and turn each delivered message into a
 * string; the fake movie and the canceller do the same for direct calls. Those given the same
 * journal write into one list, so a test can check the order of a message relative to a movie
 * call. The fake GUI manager hands out the movies a test puts into its map.
 */
#pragma once

// What the screens' tests share: a listener that writes down the messages it hears, and a
// movie that writes down what the game calls in it.
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "ui/ExhibitScreenServices.h"
#include "ui/GUILayout.h"
#include "ui/GuiProperties.h"
#include "ui/IGuiManager.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace screen_test {

inline std::string TypeName(int32_t type) {
    return KRMessageTypeRegistry::Instance().FindNameById(type).CStr();
}

// Shared so that the movie's and the bus's entries land in one order.
struct Journal {
    std::vector<std::string> lines;
};

// Writes "<type> <GUIName or story>" for every message of the types it is given.
class RecordingListener final : public KRUListener {
public:
    // Subscribes to each listed type, so a message of another type leaves no trace in the journal.
    RecordingListener(KRMessageManager* bus, Journal* journal, std::vector<int32_t> types)
        : KRUListener(bus), m_journal(journal) {
        for (int32_t type : types) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        std::string line = TypeName(message->GetTypeId());
        // A GUI message adds its GUI name and a token message its value; a message of neither kind
        // is written as its type name alone.
        if (const auto* gui = dynamic_cast<KRGUIMessage*>(message)) {
            line += std::string(" ") + gui->GetGUIName().CStr();
        } else if (const auto* token = dynamic_cast<StringTokenMessage*>(message)) {
            line += std::string(" ") + token->GetValue().CStr();
        }
        m_journal->lines.push_back(line);
    }

private:
    Journal* m_journal;
};

// The texts of the error dialog's requests (in UTF-8), in order.
class ErrorTextRecorder final : public KRUListener {
public:
    explicit ErrorTextRecorder(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::ErrorMessageActivate, this);
    }
    void OnMessage(KRMessage* message) override {
        std::string line;
        if (message->IsPropertyMapMessage()) {
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            // Stands in when the payload is null or lacks ErrorText. The reference below may bind
            // to it, so it has to live until the text has been narrowed.
            const KRUnicodeString none;
            const KRUnicodeString& text =
                payload != nullptr
                    ? *payload->GetValueOrDefault<KRUnicodeString>(StringToken("ErrorText"), &none)
                    : none;
            // The string's pointer can be null, and an empty literal replaces it before the
            // conversion.
            line = gui_props::Narrow(text.CStr() != nullptr ? text.CStr() : u"");
        }
        texts.push_back(line);
    }
    std::vector<std::string> texts;
};

// Formats call arguments for the journal: a space before the first, commas between the rest. The
// arguments 3, true and 0.5 become " 3,true,0.5"; a null or empty vector gives an empty string, so
// a call without arguments ends at its function name.
inline std::string ArgText(const KRPropertyVector* args) {
    std::string text;
    for (int32_t i = 0; args != nullptr && i < args->Count(); ++i) {
        const KRPropertyValue* value = args->HolderAt(i)->GetValue();
        text += i == 0 ? " " : ",";
        // The payload's type is found by trying one property type after another; a value that
        // matches none of them becomes a question mark, so it still holds its place in the list.
        if (const auto* u = PayloadAs<UnsignedIntPropertyValue>(value)) {
            text += std::to_string(*u);
        } else if (const auto* b = PayloadAs<BoolPropertyValue>(value)) {
            text += *b ? "true" : "false";
        } else if (const auto* s = PayloadAs<UnicodeStringValue>(value)) {
            for (const char16_t* c = s->CStr(); *c != 0; ++c) {
                text += static_cast<char>(*c); // the tests' names are ASCII
            }
        } else if (const auto* n = PayloadAs<IntPropertyValue>(value)) {
            text += std::to_string(*n);
        } else if (const auto* f = PayloadAs<FloatPropertyValue>(value)) {
            char number[32];
            // %g drops trailing zeros and keeps six significant digits, so 1.0f is written as 1
            // and looks the same as an integer argument.
            std::snprintf(number, sizeof(number), "%g", static_cast<double>(*f));
            text += number;
        } else if (const auto* a = PayloadAs<StringPropertyValue>(value)) {
            text += a->CStr();
        } else if (const auto* t = PayloadAs<StringTokenValue>(value)) {
            text += t->CStr();
        } else if (const auto* r = PayloadAs<ResourcePropertyValue>(value)) {
            for (const char16_t* c = r->CStr(); *c != 0; ++c) {
                text += static_cast<char>(*c);
            }
        } else {
            text += "?";
        }
    }
    return text;
}

// A movie that writes its calls into the journal ("call <function> <args>").
class RecordingMovie final : public GUILayout {
public:
    RecordingMovie(const char* name, Journal* journal)
        : GUILayout(StringToken(name), nullptr, nullptr, nullptr), m_journal(journal) {}
    bool HitTest(int32_t, int32_t) const override { return false; }
    void Start() override {}
    void RequestStop() override {}
    bool Advance(const GuiRect&) override { return false; }
    void HandleInput(std::vector<GuiInputRecord>&) override {}
    void Draw() override {}
    bool KeyEvent(uint32_t, uint32_t, bool) override { return false; }
    void CharEvent(uint32_t) override {}
    void InputMethodEvent(InputMethodMessage&) override {}
    // Goes through Invoke, so a test sees the same entry whichever of the two the game calls.
    void InvokeToken(const StringToken& function, const KRPropertyVector* args) override {
        Invoke(function.CStr(), args);
    }
    void Invoke(const char* function, const KRPropertyVector* args = nullptr) override {
        m_journal->lines.push_back(std::string("call ") + function + ArgText(args));
    }
    bool PlaysView(const amv::flash::MovieView*) const override { return false; }

private:
    Journal* m_journal;
};

// Finds the movies it was given by name; everything else does nothing.
class MovieDirectory final : public IGuiManager {
public:
    // An unknown name gives null, which lets a test run a screen whose movie is absent by leaving
    // the map empty.
    GUILayout* FindMovie(const StringToken& name) const override {
        const auto it = movies.find(name.CStr());
        return it != movies.end() ? it->second : nullptr;
    }
    GUILayout* FindMovieByView(const amv::flash::MovieView*) const override { return nullptr; }
    GUILayout* GetTopModal() const override { return nullptr; }
    void AddLocalizedTextFile(const std::u16string&) override {}
    void SetTextLocalizer(KRUITextLocalizer*) override {}
    KRUITextLocalizer* GetTextLocalizer() const override { return nullptr; }
    void ExclusiveDisplay(GUILayout*, bool) override {}

    // The movies are not owned; the test keeps them alive while the directory can still be asked
    // for them.
    std::map<std::string, GUILayout*> movies;
};

// Writes "cancel magic moments" when the screens cancel them.
class RecordingCanceller final : public IMagicMomentCanceller {
public:
    explicit RecordingCanceller(Journal* journal) : m_journal(journal) {}
    void CancelMagicMoments() override { m_journal->lines.push_back("cancel magic moments"); }

private:
    Journal* m_journal;
};

} // namespace screen_test
