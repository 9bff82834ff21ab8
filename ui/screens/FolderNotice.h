#pragma once

#include <string>

class KRMessageManager;

// Tells the player, in the error dialog, that the desktop could not show a folder of theirs,
// and where to find it (folder is its path; empty when it could not even be made).
void TellFolderNotShown(KRMessageManager* messages, const std::string& folder);

// The dialog request the notice uses; no other requester shares it.
inline constexpr int kFolderNoticeRequestKey = 3;
