/*
 * Builds a one-button error dialog request as a property map and sends it in a single
 * ErrorMessageActivate message. Nothing is kept between calls, and no answer is awaited.
 */
#include "ui/screens/FolderNotice.h"

#include "core/strings/KRUnicodeString.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

void TellFolderNotShown(KRMessageManager* messages, const std::string& folder) {
    if (messages == nullptr) {
        return;
    }
    KRUnicodeString text;
    // An empty folder gives the UI_FOLDER_NOT_MADE text alone. A path such as "/saves/photos"
    // gives the UI_FOLDER_NOT_SHOWN text with the path joined straight on, so any space between
    // them must come from the localised text.
    FormatLocIdText(StringToken(folder.empty() ? "UI_FOLDER_NOT_MADE" : "UI_FOLDER_NOT_SHOWN"),
                    text);
    if (!folder.empty()) {
        // The file system's names are UTF-8.
        KRUnicodeString path;
        path.AssignNarrow(folder.c_str());
        text.AppendChars(path.CStr());
    }
    KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
    KRPropertyMap::SetInt(*request, StringToken("IntValue"), kFolderNoticeRequestKey);
    KRPropertyMap::SetInt(*request, StringToken("SlotIndex"), 0);
    KRPropertyMap::SetBool(*request, StringToken("BoolValue"), true);
    KRPropertyMap::SetUnicodeString(*request, StringToken("ErrorText"), text);
    // The button list is a vector even for one button; its single entry is the token UI_ERROR_OK.
    KRIntrusivePointer<KRPropertyVector> buttons(new KRPropertyVector());
    buttons->AppendValue(KRPropertyType::StringToken,
                         StringTokenValue::Create(StringToken("UI_ERROR_OK")));
    KRPropertyMap::SetObject(*request, StringToken("GUIActionToForceParameters"), buttons.Get());
    KRIntrusivePointer<KRMessage> message(
        new KRPropertyMapMessage(MsgType::ErrorMessageActivate, request.Get()));
    messages->Send(message.Get());
}
