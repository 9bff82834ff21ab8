/*
 * Loads each player's table of cursor names and keeps the stack of cursor images that the movie
 * displays. Changes to the stack or to the covered state go through Refresh, which picks the
 * oldest or the newest entry and gives it to ShowImage; that method alone calls the movie.
 * ShowImage can also be called directly for a passing image, and the finished-animation message
 * then brings the stack's choice back through Refresh.
 */
#include "ui/GUICursorManager.h"

#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "ui/GUILayout.h"
#include "ui/GuiProperties.h"
#include "ui/GuiTypes.h"
#include "ui/IGuiManager.h"

#include <cstdio>

namespace {

const StringToken* TokenOf(const KRPropertyValueRef* holder) {
    if (holder == nullptr || !holder->HasValue()) {
        return nullptr;
    }
    return PayloadAs<StringTokenValue>(holder->GetValue());
}

} // namespace

std::u16string CursorFilenameMap::FileNameFor(int32_t player) {
    char name[64];
    // Players count from 0 in code and from 1 in file names, so player 0 reads
    // "UI/Cursor/Player1CursorFilenameMap.xml".
    std::snprintf(name, sizeof(name), "UI/Cursor/Player%dCursorFilenameMap.xml", player + 1);
    return gui_props::Widen(name);
}

void CursorFilenameMap::Load(IGuiResources* resources, int32_t player) {
    // Cleared before anything can fail, so a failed reload leaves an empty map and not the
    // previous names.
    m_map.clear();
    if (resources == nullptr) {
        return;
    }
    KRIntrusivePointer<IKRPropertyContainer> file =
        resources->RequestPropertyMap(FileNameFor(player));
    if (file == nullptr) {
        return;
    }
    KRIntrusivePointer<KRPropertyVector> pairs = gui_props::GetVector(*file, "StringTokenVector");
    if (pairs == nullptr) {
        return;
    }
    for (int32_t i = 0; i < pairs->Count(); ++i) {
        const KRPropertyValueRef* holder = pairs->HolderAt(i);
        const auto* payload = holder != nullptr && holder->HasValue()
                                  ? PayloadAs<PairPropertyValue>(holder->GetValue())
                                  : nullptr;
        const PropertyPairValue* pair = payload != nullptr ? payload->Get() : nullptr;
        // Any link missing between holder and pair skips this entry only; the rest of the file
        // still loads.
        if (pair == nullptr) {
            continue;
        }
        const StringToken* name = TokenOf(pair->First());
        const StringToken* image = TokenOf(pair->Second());
        if (name == nullptr || image == nullptr) {
            continue;
        }
        // Assignment through the index operator is what lets a later pair replace an earlier one;
        // insert would keep the first.
        m_map[name->CStr()] = *image;
    }
}

StringToken CursorFilenameMap::Lookup(const StringToken& cursorName) const {
    const auto it = m_map.find(cursorName.CStr());
    return it == m_map.end() ? StringToken() : it->second;
}

GUICursorManager::AnimationListener::AnimationListener(KRMessageManager* messages,
                                                       GUICursorManager& owner)
    : KRUListener(messages), m_owner(owner) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::AnimatedCursorFinishedAnimation, this);
    }
}

GUICursorManager::AnimationListener::~AnimationListener() {
    if (KRMessageManager* messages = GetManager()) {
        messages->Unsubscribe(MsgType::AnimatedCursorFinishedAnimation, this);
    }
}

void GUICursorManager::AnimationListener::OnMessage(KRMessage* message) {
    const auto* finished = dynamic_cast<const IntMessage*>(message);
    // The message carries a 0-based player number. All cursors hear it, and each reacts only to
    // its own.
    if (finished != nullptr && finished->GetValue() == m_owner.GetPlayer()) {
        m_owner.Refresh();
    }
}

// The listener is the last member declared, so it is built after the stack and destroyed before
// it, and its reference to this object never outlasts the data that Refresh reads.
GUICursorManager::GUICursorManager(KRMessageManager* messages, const StringToken& guiName,
                                   IGuiManager* manager, int32_t player)
    : m_guiName(guiName), m_manager(manager), m_player(player), m_arguments(new KRPropertyVector()),
      m_listener(messages, *this) {
    char name[32];
    std::snprintf(name, sizeof(name), "cursorName%d", player + 1);
    m_name = StringToken(name);
    m_arguments->AppendValue(0, KRPropertyValueRef::Make(new IntPropertyValue(player)));
    // This empty text fills index 1 from the start, because ShowImage removes the entry at index 1
    // before it appends the new image.
    m_arguments->AppendValue(6, NewUnicodeStringPropertyValue(KRUnicodeString(u"")));
}

GUICursorManager::~GUICursorManager() = default;

void GUICursorManager::Push(const KRUnicodeString& image, int32_t owner) {
    m_stack.push_back(Entry{image, owner});
    Refresh();
}

void GUICursorManager::Remove(int32_t owner) {
    for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it) {
        if (it->owner == owner) {
            // A reverse iterator's base lies one element past the one it refers to, so it is
            // advanced first: for entries A, B, C with it at B, std::next(it).base() points to B.
            // The loop has to end here, since the erased element's iterator can't be used again.
            m_stack.erase(std::next(it).base());
            break;
        }
    }
    // If that was the last entry, Refresh does nothing and the movie keeps the image it had.
    Refresh();
}

void GUICursorManager::ReduceToBase() {
    if (m_stack.empty()) {
        return;
    }
    // Removing from the back keeps the oldest entry, whoever owns it.
    while (m_stack.size() > 1) {
        m_stack.pop_back();
    }
    Refresh();
}

void GUICursorManager::ShowImage(const KRUnicodeString& image) {
    // Replacing index 1 keeps the arguments at player, then image. This happens even when no movie
    // is found, so the arguments hold the latest image either way.
    m_arguments->RemoveAt(1);
    m_arguments->AppendValue(6, NewUnicodeStringPropertyValue(image));
    GUILayout* movie = m_manager != nullptr ? m_manager->FindMovie(m_guiName) : nullptr;
    if (movie != nullptr) {
        movie->Invoke("setNewCursorImage", m_arguments.Get());
    }
}

void GUICursorManager::Refresh() {
    if (!m_stack.empty()) {
        // With "arrow" pushed before "hand", the covered cursor shows "arrow" and the uncovered
        // one "hand". Pushes made while covered are still stacked and appear later.
        ShowImage(m_covered ? m_stack.front().image : m_stack.back().image);
    }
}

void GUICursorManager::SetCovered(bool covered) {
    // The listener reports this state on each update, so without the check the movie would be
    // invoked every time.
    if (covered == m_covered) {
        return;
    }
    m_covered = covered;
    Refresh();
}
