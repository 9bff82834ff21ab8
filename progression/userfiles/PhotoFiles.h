#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class KRUITextLocalizer;
class PhotoImageSource;

// A player's text made safe as a file name: path and wildcard characters and control
// characters become "_", the name is cut to 200 bytes of UTF-8 (never inside a character),
// and a device name (AUX, NUL, CON, PRN, COM<digit>, LPT<digit>, any case) gets "_" appended.
std::u16string SanitizeFileName(const std::u16string& name);
std::string ToUtf8(const std::u16string& text);

// A folder below the player's files that is made on first use ("My Amv Animals/Photos/" or
// "My Amv Animals/" below "<data folder>/Ambervale Demo").
class UserSubfolder {
public:
    // root is the player's files folder; sub ends with "/". An empty root gives a folder
    // that never opens.
    UserSubfolder(std::string root, std::string sub);

    // Makes the folder and its parents when missing; false when it cannot be had.
    bool EnsureOpen();
    // The full path ending with "/", once opened (empty before).
    const std::string& GetPath() const { return m_path; }
    bool Exists(const std::string& fileName);
    // Shows the folder in the desktop's file manager; false (logged) when nothing started.
    bool OpenInShell();
    // The same, with the folder's path in folder either way (empty when it cannot be had), so
    // that the player can be told where it is when the desktop cannot show it.
    bool OpenInShell(std::string& folder);

private:
    std::string m_root;
    std::string m_sub;
    std::string m_path;
};

// Writes data under the first free name of base, base1, base2, ... base9999 followed by
// extension. Each candidate is claimed exclusively (a finished temporary file is linked to
// it only when no file of that name exists), so an existing file is never replaced and two
// writers never share a name. False, leaving no file, when the bytes could not all be written
// or every name was taken; the name taken goes to takenName.
bool WriteUnderFreeName(const std::string& folder, const std::string& base,
                        const std::string& extension, const uint8_t* data, size_t size,
                        std::string* takenName = nullptr);

// Exports photographs of the album as JPEG files into "My Amv Animals/Photos/".
class PhotoExporter {
public:
    // The name of an unlabelled photograph when no string table gives the photo text.
    static constexpr const char16_t* kUnlabelledName = u"Photo";

    explicit PhotoExporter(const std::string& userFolder);
    virtual ~PhotoExporter() = default;

    bool IsAvailable() const { return true; }
    // Not owned; the current language's tables name unlabelled photographs.
    void SetTextLocalizer(const KRUITextLocalizer* texts) { m_texts = texts; }
    // The photo's JPEG under its label (or the photo text of the current language when it has
    // none), with a number added when the name is taken. False, leaving no file, when nothing
    // was written.
    virtual bool Export(PhotoImageSource& photo);
    // The name an unlabelled photograph takes: never a text reference, whatever the tables.
    std::u16string UnlabelledName() const;
    bool OpenInShell() { return m_folder.OpenInShell(); }
    bool OpenInShell(std::string& folder) { return m_folder.OpenInShell(folder); }
    UserSubfolder& GetFolder() { return m_folder; }
    // The name of the last exported file (tests and the log).
    const std::string& GetLastName() const { return m_lastName; }

private:
    UserSubfolder m_folder;
    std::string m_lastName;
    const KRUITextLocalizer* m_texts = nullptr;
};
