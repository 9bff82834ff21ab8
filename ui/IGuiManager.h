#pragma once

#include "core/strings/StringToken.h"

#include <string>

class GUILayout;
class KRUITextLocalizer;

namespace amv::flash {
class MovieView;
class Translator;
} // namespace amv::flash

// What movies, hosts and the bridge ask of the GUI manager.
class IGuiManager {
public:
    virtual ~IGuiManager() = default;
    virtual GUILayout* FindMovie(const StringToken& name) const = 0;
    virtual GUILayout* FindMovieByView(const amv::flash::MovieView* view) const = 0;
    virtual GUILayout* GetTopModal() const = 0;
    virtual void AddLocalizedTextFile(const std::u16string& fileName) = 0;
    virtual void SetTextLocalizer(KRUITextLocalizer* localizer) = 0;
    virtual KRUITextLocalizer* GetTextLocalizer() const = 0;
    // An exclusive-display movie became visible or hidden.
    virtual void ExclusiveDisplay(GUILayout* movie, bool visible) = 0;
    // Whether a shown screen takes the player's input (a menu, a hub), rather than the park.
    virtual bool IsInputHeldByScreen() const { return false; }
};
