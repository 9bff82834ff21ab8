#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

class KRUXMLDocument;
class KRUXMLElement;

// The launcher's side of the player's StartPC.cfg: the video size, the screen mode and the
// language. Entries are found element by element below "Config"; a write adds the attribute, and
// the element, where the file has none. A save rewrites or adds only the changed values in the
// file's own text, so every other element, attribute, comment and line stays as the player left
// it (the game's XML reader drops comments, so its tree is not written back).
class GameConfig {
public:
    GameConfig();
    ~GameConfig();
    GameConfig(const GameConfig&) = delete;
    GameConfig& operator=(const GameConfig&) = delete;

    // False when the file cannot be read or is not XML; the document is then empty and every
    // read gives its default. A parse error's reason goes to stdout.
    bool Load(const std::string& path);
    bool IsLoaded() const { return m_loaded; }
    // Writes the document atomically. Refused (false) after a failed load, so that a broken or
    // unreadable file is never replaced by an empty one, and when a choice found no place in it
    // (a root other than "Config").
    bool Save(const std::string& path) const;

    // The leading digits of the attribute; 0 when absent or beyond the 32-bit range.
    int GetWidth() const;
    int GetHeight() const;
    void SetWidth(int width);
    void SetHeight(int height);
    // As the game reads it: full screen unless the mode is exactly "windowed"; windowed without a
    // "VideoMode" element.
    bool IsFullScreen() const;
    void SetScreenMode(bool fullScreen);
    // "US" when absent.
    std::string GetLocale() const;

private:
    KRUXMLElement* Entry(const char* element) const;
    const char* Read(const char* element, const char* attribute) const;
    void Write(const char* element, const char* attribute, const char* text);

    std::unique_ptr<KRUXMLDocument> m_document;
    std::string m_text; // the file as loaded
    std::map<std::pair<std::string, std::string>, std::string> m_edits;
    bool m_loaded = false;
    bool m_unwritten = false; // a choice made that the file has no "Config" for
};

// Replaces the value of attribute in the last element named element among the root's children
// (the one the game's reader keeps), in XML text, every time the element gives it; comments,
// processing instructions and CDATA are skipped. False when there is no such attribute.
bool ReplaceAttributeText(std::string& text, const std::string& element,
                          const std::string& attribute, const std::string& value);

// As ReplaceAttributeText; where that element has no such attribute it is added at the end of its
// tag, and where the root has no such element one is added as its last child, on a line of its
// own indented as the last child when the root's end tag has a line of its own. False only for
// text whose root or tag does not end.
bool WriteAttributeText(std::string& text, const std::string& element, const std::string& attribute,
                        const std::string& value);

// Reads the leading decimal digits of text, after blanks and a '+' as the game reads them: 0
// when there are none, for a negative number, or when the number does not fit a 32-bit int.
int LeadingNumber(const char* text);

// "<documents>/My Games/Ambervale Demo/StartPC.cfg", the folder made when missing; empty when
// the documents folder cannot be told.
std::string GetLauncherConfigPath();

// Copies workingCopy over the player's copy at path when the player's copy is strictly older
// (a file that cannot be read counts as time 0). True when a copy was made.
bool SyncLauncherConfig(const std::string& path, const std::string& workingCopy = "StartPC.cfg");
