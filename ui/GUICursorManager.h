#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

class IGuiManager;
class IGuiResources;
class KRPropertyVector;

// One player's cursor names and the images they show, from
// "UI/Cursor/Player<n>CursorFilenameMap.xml".
class CursorFilenameMap {
public:
    // The file of the 0-based player.
    static std::u16string FileNameFor(int32_t player);
    // Pairs of tokens under "StringTokenVector", a later pair replacing an earlier one; other
    // entries are skipped. A missing file leaves the map empty.
    void Load(IGuiResources* resources, int32_t player);
    // The image of the name; the empty token for names the map lacks.
    StringToken Lookup(const StringToken& cursorName) const;
    void Set(const std::string& cursorName, const StringToken& image) { m_map[cursorName] = image; }
    size_t Size() const { return m_map.size(); }

private:
    std::map<std::string, StringToken> m_map;
};

// One player's cursor: a stack of images owned by their requesters, the newest shown by the
// "PlayerCursor" movie through its "setNewCursorImage" (player, image).
class GUICursorManager {
public:
    struct Entry {
        KRUnicodeString image;
        int32_t owner = 0;
    };

    // The movie is found through the manager when shown, so a player whose movie is missing
    // keeps its stack and shows nothing.
    GUICursorManager(KRMessageManager* messages, const StringToken& guiName, IGuiManager* manager,
                     int32_t player);
    ~GUICursorManager();
    GUICursorManager(const GUICursorManager&) = delete;
    GUICursorManager& operator=(const GUICursorManager&) = delete;

    void Push(const KRUnicodeString& image, int32_t owner);
    // The newest entry of the owner goes, then the newest left is shown.
    void Remove(int32_t owner);
    // Back to the oldest entry, shown again; an empty stack stays as it is.
    void ReduceToBase();
    // Shows the image without touching the stack.
    void ShowImage(const KRUnicodeString& image);
    void Refresh();
    // While covered (a screen holds the input) the base entry shows, whatever is pushed; the
    // newest shows again once uncovered.
    void SetCovered(bool covered);
    bool IsCovered() const { return m_covered; }

    const StringToken& GetName() const { return m_name; }
    int32_t GetPlayer() const { return m_player; }
    const std::list<Entry>& GetStack() const { return m_stack; }
    KRPropertyVector* GetArguments() const { return m_arguments.Get(); }

private:
    class AnimationListener final : public KRUListener {
    public:
        AnimationListener(KRMessageManager* messages, GUICursorManager& owner);
        ~AnimationListener() override;
        void OnMessage(KRMessage* message) override;

    private:
        GUICursorManager& m_owner;
    };

    StringToken m_name;
    StringToken m_guiName;
    IGuiManager* m_manager;
    int32_t m_player;
    KRIntrusivePointer<KRPropertyVector> m_arguments;
    std::list<Entry> m_stack;
    bool m_covered = false;
    AnimationListener m_listener;
};
