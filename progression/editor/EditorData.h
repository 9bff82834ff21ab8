#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IKRPropertyContainer;
class IResourceRequester;
class KRPropertyVector;

// The editor's layout data of one family: what each body region offers (parts, texture
// groups), the palettes and the voice options. Read only; a layout that does not load leaves
// every lookup empty. Categories, parts and texture groups are found by name through maps made
// on first use (the first entry of a name wins, as in the lists' order), so a layout of
// thousands of parts costs one pass, not one per lookup; the layout must not change meanwhile.
class EditorData {
public:
    EditorData(IResourceRequester* resources, const UnicodeStringToken& layoutName);
    // A layout already in memory (tests, tools).
    explicit EditorData(KRIntrusivePointer<IKRPropertyContainer> layout);
    ~EditorData();
    EditorData(const EditorData&) = delete;
    EditorData& operator=(const EditorData&) = delete;

    bool IsLoaded() const { return m_layout != nullptr; }
    const IKRPropertyContainer* GetLayout() const { return m_layout.Get(); }

    KRIntrusivePointer<KRPropertyVector> GetCategoryList() const;
    IKRPropertyContainer* FindCategory(const StringToken& name) const;
    IKRPropertyContainer* GetColorPalette() const;
    StringToken GetVoiceSoundSwitch() const;
    KRIntrusivePointer<KRPropertyVector> GetVoicePerformances(int32_t optionType) const;

    IKRPropertyContainer* FindPart(const StringToken& category, const StringToken& partName) const;
    IKRPropertyContainer* GetPartBaseMorph(const StringToken& category,
                                           const StringToken& partName) const;
    StringToken GetPartMorphName(const StringToken& category, const StringToken& partName) const;
    float GetPartMorphLevel(const StringToken& category, const StringToken& partName) const;
    StringToken GetPartAttachmentName(const StringToken& category,
                                      const StringToken& partName) const;
    IKRPropertyContainer* FindTextureGroup(const StringToken& category,
                                           const StringToken& groupName) const;

    // The entries the described animal may take, in data order; null when the category has no
    // such list.
    KRIntrusivePointer<KRPropertyVector> GetPartList(const StringToken& category,
                                                     const IKRPropertyContainer& description) const;
    KRIntrusivePointer<KRPropertyVector>
    GetTextureGroupList(const StringToken& category, const IKRPropertyContainer& description) const;
    // Position of the current package in the filtered list; -1 when it is not there.
    int32_t IndexOfSelectedPart(const IKRPropertyContainer& description,
                                const StringToken& category, const StringToken& bodyPart) const;
    int32_t IndexOfSelectedTexture(const IKRPropertyContainer& description,
                                   const StringToken& category, const StringToken& bodyPart) const;

    // Entries whose names the name maps have read so far: each entry once, whatever the
    // number of lookups.
    uint64_t GetNamesIndexed() const;

private:
    struct NameIndex;
    NameIndex& Index() const;
    IKRPropertyContainer* FindInCategory(const StringToken& category, const StringToken& name,
                                         bool textureGroup) const;

    KRIntrusivePointer<IKRPropertyContainer> m_layout;
    mutable std::unique_ptr<NameIndex> m_index;
};

// The two tokens of a pair element of a list; false when the element is no pair of tokens.
bool ListPairAt(const KRPropertyVector& list, int32_t index, StringToken& first,
                StringToken& second);

// (operation, descriptor) name pairs of texture-generation operations.
using TextureOpPairs = std::vector<std::pair<StringToken, StringToken>>;

// The pairs of a texture group's "EditorTextureList"; none for a null group.
TextureOpPairs TextureGroupPairs(const IKRPropertyContainer* group);

// Whether a part or texture group entry may be offered to the described animal.
bool IsEditorEntryAvailable(const IKRPropertyContainer& entry,
                            const IKRPropertyContainer& description);

// Helpers over an animal description (an entity instance's map). None creates a missing list
// unless its name says so.
struct AnimalDescription {
    static bool IsBaby(const IKRPropertyContainer& d);
    static bool IsFemale(const IKRPropertyContainer& d);
    static KRIntrusivePointer<KRPropertyVector> GetPartSelectionList(const IKRPropertyContainer& d);
    static KRIntrusivePointer<KRPropertyVector> GetTextureGenDescs(const IKRPropertyContainer& d);
    static KRIntrusivePointer<KRPropertyVector>
    GetTextureColorIDList(const IKRPropertyContainer& d);
    static KRIntrusivePointer<KRPropertyVector> GetMorphInstances(const IKRPropertyContainer& d);
    static IKRPropertyContainer* FindPartSelection(const IKRPropertyContainer& d,
                                                   const StringToken& bodyPart);
    static StringToken GetPartMorphPackage(const IKRPropertyContainer& d,
                                           const StringToken& bodyPart);
    static StringToken GetPartTexturePackage(const IKRPropertyContainer& d,
                                             const StringToken& bodyPart);
    static IKRPropertyContainer* FindMorphInstance(const IKRPropertyContainer& d,
                                                   const StringToken& targetName);
    static float GetMorphWeight(const IKRPropertyContainer& d, const StringToken& targetName);
    static KRIntrusivePointer<KRPropertyVector> FindTextureGenOps(const IKRPropertyContainer& d,
                                                                  const StringToken& descName);
    static IKRPropertyContainer* FindTextureGenOp(const IKRPropertyContainer& d,
                                                  const StringToken& descName,
                                                  const StringToken& opName);
    // An index outside the list, or an entry that holds no colour, changes nothing.
    static void SetColor(IKRPropertyContainer& d, int32_t index, const Vector3& rgb);
    static bool GetColor(const IKRPropertyContainer& d, int32_t index, Vector3& out);
    static void CopyTextureColors(const IKRPropertyContainer& from, IKRPropertyContainer& to);
    static void CopyPartMorphPackages(const IKRPropertyContainer& from, IKRPropertyContainer& to);
    static void CopyPartTexturePackages(const IKRPropertyContainer& from, IKRPropertyContainer& to);
    static void CopyPartSelections(const IKRPropertyContainer& from, IKRPropertyContainer& to);
    // The layer colour of one operation from the description's colours.
    static void ApplyColorToOp(const KRPropertyVector& colors, IKRPropertyContainer& op);
    static void ApplyColorsToOps(IKRPropertyContainer& d);
    // Marks each operation of the texture-generation descriptors "Active" when it is always
    // active or one of the chosen pairs; with colours, each also takes its layer colour.
    static void ActivateTextureOps(const KRPropertyVector& descs, const TextureOpPairs& chosen,
                                   const KRPropertyVector* colors);
    static KRIntrusivePointer<KRPropertyVector> GetOrCreateAttachmentList(IKRPropertyContainer& d);
    static void ResetForNewAnimal(IKRPropertyContainer& d);
};

// The keys the editor reads and writes, interned once.
namespace editor_keys {
StringToken Key(const char* text);
} // namespace editor_keys
