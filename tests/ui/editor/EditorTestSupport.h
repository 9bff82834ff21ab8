/*
 * Lets a test fill public fields with data, drive the editor, and then compare what was asked of
 * the services. Five of the doubles append prefixed lines such as "model ..." or "voice ..." to
 * one shared Journal, so the order of calls across services can be checked, while the rest keep
 * lists, counters or flags. The Journal is held as a raw pointer and has to outlive the doubles.
 * Descriptions link the doubles: a template's container comes from the family data, and the model
 * finds that container's look by its address and its journal name by its "Name" property.
 */
#pragma once

// The editor screen's doubles: a model that keeps one animal and writes its preview calls into
// the screens' journal, and stand-ins for the session, the stores and the thumbnails.
#include "../screens/ScreenTestSupport.h"
#include "core/util/IRandomGenerator.h"
#include "ui/AnimalEditorServices.h"
#include "ui/ScreenProgressServices.h"

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace editor_test {

using screen_test::Journal;

// %g drops trailing zeros and keeps six significant digits, so expected journal lines read 0.5 as
// "0.5" and 2.0 as "2", not "2.000000".
inline std::string Number(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

// Parts and colours are not written into the property containers. They sit in looks, keyed by
// container address, so a container has a look only after a test or one of these methods has given
// it one.
class FakeModel final : public IAnimalEditorModel {
public:
    struct Look {
        std::map<std::string, EditorPartSelection> selection;
        std::vector<EditorColor> colours;
    };

    explicit FakeModel(Journal* journal) : m_journal(journal), animal(new KRPropertyMap()) {}

    // With present false the editor sees no animal, but the animal object stays alive and the
    // setters, Selection and Colours still work on it.
    IKRPropertyContainer* GetAnimal() override { return present ? animal.Get() : nullptr; }
    int32_t GetAnimalTargetKey() const override { return kTarget; }
    StringToken GetFamily() const override { return StringToken("Lion"); }
    void GetCategoryList(std::vector<EditorCategory>& out) override { out = categories; }
    // An unknown category empties the output and returns false; a category listed with no entries
    // also gives an empty list but returns true.
    bool GetPartList(const StringToken& category, std::vector<EditorGridEntry>& out) override {
        const auto it = parts.find(category.CStr());
        out = it != parts.end() ? it->second : std::vector<EditorGridEntry>();
        return it != parts.end();
    }
    bool GetTextureGroupList(const StringToken& category,
                             std::vector<EditorGridEntry>& out) override {
        const auto it = textures.find(category.CStr());
        out = it != textures.end() ? it->second : std::vector<EditorGridEntry>();
        return it != textures.end();
    }
    void GetColorPalette(std::vector<std::array<int32_t, 3>>& out) override { out = palette; }
    StringToken GetPartMorphName(const StringToken& category, const StringToken& part) override {
        for (const EditorGridEntry& entry : parts[category.CStr()]) {
            if (entry.name == part) {
                return entry.morphName;
            }
        }
        return StringToken();
    }
    float GetPartMorphLevel(const StringToken&, const StringToken&) override { return 0.5f; }
    StringToken GetVoiceSoundSwitch() override { return StringToken("VoiceSwitch"); }
    // An option without an entry gives an empty list, because operator[] creates one.
    void GetVoicePerformances(int32_t option, std::vector<EditorVoicePerformance>& out) override {
        out = voices[option];
    }
    // Only journals the call, for example "model ChangePart Head Old>New". The animal's selection
    // stays as it was until SetPartMorphPackage is called, so a test can check the two steps
    // separately.
    bool ChangePart(const StringToken& category, const StringToken& oldPart,
                    const StringToken& newPart) override {
        Log(std::string("ChangePart ") + category.CStr() + " " + oldPart.CStr() + ">" +
            newPart.CStr());
        return true;
    }
    bool ChangeTexture(const StringToken& category, const StringToken& oldGroup,
                       const StringToken& newGroup) override {
        Log(std::string("ChangeTexture ") + category.CStr() + " " + oldGroup.CStr() + ">" +
            newGroup.CStr());
        return true;
    }
    void RebuildCategories() override { Log("RebuildCategories"); }
    void GetScaleRange(float& minimum, float& maximum) override {
        minimum = minScale;
        maximum = maxScale;
    }
    // The scale is stored in the animal's "EntityScale" property as given, with no clamping to
    // minScale and maxScale, so the journal shows exactly what the caller computed.
    void SetEntityScale(float scale) override {
        KRPropertyMap::SetFloat(*animal, StringToken("EntityScale"), scale);
        Log("SetEntityScale " + Number(scale));
    }
    void ApplyEntityScale() override { Log("ApplyEntityScale"); }
    void RefreshPreview() override { Log("RefreshPreview"); }
    // Takes over the look registered for the source, not its properties. It differs from
    // ApplyDescriptionAndParts in the journal line alone, which is how a test tells which of the
    // two was called.
    void ApplyDescription(const IKRPropertyContainer& source, bool refresh) override {
        Log(std::string("ApplyDescription ") + NameOf(source) + (refresh ? " refresh" : ""));
        CopyLook(source);
    }
    void ApplyDescriptionAndParts(const IKRPropertyContainer& source, bool refresh) override {
        Log(std::string("ApplyDescriptionAndParts ") + NameOf(source) +
            (refresh ? " refresh" : ""));
        CopyLook(source);
    }
    void DropEditorData() override { Log("DropEditorData"); }
    EditorPartSelection GetPartSelection(const StringToken& bodyPart) override {
        auto& map = looks[animal.Get()].selection;
        // Looks the part up with find, not operator[], so that asking about an unknown part does
        // not add an entry that GetPartSelectionList would then report.
        const auto it = map.find(bodyPart.CStr());
        if (it == map.end()) {
            return EditorPartSelection();
        }
        return it->second;
    }
    void GetPartSelectionList(const IKRPropertyContainer& description,
                              std::vector<EditorPartSelection>& out) override {
        out.clear();
        // The map is ordered by part name, so the list comes out in name order whatever the order
        // of setting.
        for (const auto& [name, entry] : looks[&description].selection) {
            out.push_back(entry);
        }
    }
    void SetPartMorphPackage(const StringToken& bodyPart, const StringToken& part,
                             float weight) override {
        EditorPartSelection& entry = Entry(*animal, bodyPart);
        entry.morphPackage = part;
        entry.morphWeight = weight;
    }
    void SetPartMorphWeight(const StringToken& bodyPart, float weight) override {
        Entry(*animal, bodyPart).morphWeight = weight;
    }
    void SetPartTexturePackage(const StringToken& bodyPart, const StringToken& group) override {
        Entry(*animal, bodyPart).texturePackage = group;
    }
    // Copies package and weight and leaves the target's textures alone. Parts the target has and
    // the source lacks are kept. Entry may add to looks or to the target's selection during the
    // loop, which is fine because std::map insertion leaves existing references and iterators
    // valid.
    void CopyPartMorphPackages(const IKRPropertyContainer& from,
                               IKRPropertyContainer& to) override {
        for (const auto& [name, entry] : looks[&from].selection) {
            EditorPartSelection& target = Entry(to, entry.bodyPart);
            target.morphPackage = entry.morphPackage;
            target.morphWeight = entry.morphWeight;
        }
    }
    void CopyPartTexturePackages(const IKRPropertyContainer& from,
                                 IKRPropertyContainer& to) override {
        for (const auto& [name, entry] : looks[&from].selection) {
            Entry(to, entry.bodyPart).texturePackage = entry.texturePackage;
        }
    }
    void GetTextureColorIDList(std::vector<EditorColor>& out) override {
        out = looks[animal.Get()].colours;
    }
    void SetColor(int32_t index, const EditorColor& colour) override {
        // Logged before the range check, so a call with a bad index still shows in the journal
        // though it changes nothing: with two colours, index 2 or -1 is logged and ignored.
        Log("SetColor " + std::to_string(index));
        auto& colours = looks[animal.Get()].colours;
        if (index >= 0 && index < static_cast<int32_t>(colours.size())) {
            colours[static_cast<size_t>(index)] = colour;
        }
    }
    void CopyTextureColors(const IKRPropertyContainer& from, IKRPropertyContainer& to) override {
        // Replaces the whole list, so a source without colours leaves the target with none.
        looks[&to].colours = looks[&from].colours;
    }
    void ApplyColorsToOps() override { Log("ApplyColorsToOps"); }
    KRIntrusivePointer<IKRPropertyContainer> CaptureAppearance() override {
        if (!present) {
            return {};
        }
        KRIntrusivePointer<IKRPropertyContainer> look(new KRPropertyMap());
        // The look is copied by value, so later edits to the animal do not reach the captured one.
        looks[look.Get()] = looks[animal.Get()];
        kept.push_back(look);
        return look;
    }
    // The copy carries two properties, a fixed GUID of 999 and the animal's trust (0 if unset or
    // without an animal). It gets no entry in looks, so applying it as a description leaves the
    // animal's look unchanged.
    KRIntrusivePointer<IKRPropertyContainer> CopyInstanceData() override {
        KRIntrusivePointer<IKRPropertyContainer> copy(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*copy, StringToken("GUID"), 999);
        // The animal's properties its saves hold, as the animal copy takes them.
        const uint32_t none = 0;
        KRPropertyMap::SetUnsignedIntValue(
            *copy, StringToken("PersonalityTrust"),
            animal != nullptr
                ? *animal->GetValueOrDefault<uint32_t>(StringToken("PersonalityTrust"), &none)
                : none);
        kept.push_back(copy);
        return copy;
    }
    // The journal line does not name the objects; the list to compare is favorites, which holds
    // the last call's objects in their order.
    void SetFavorites(const std::vector<StringToken>& objects) override {
        favorites.clear();
        for (const StringToken& object : objects) {
            favorites.push_back(object.CStr());
        }
        Log("SetFavorites");
    }
    void SetMorphWeight(const StringToken& morph, float weight) override {
        Log(std::string("SetMorphWeight ") + morph.CStr() + " " + Number(weight));
    }
    void ApplyMorphWeights() override { Log("ApplyMorphWeights"); }
    void RegenerateTextures() override { Log("RegenerateTextures"); }
    void SetSnapshotMode(bool on) override { Log(on ? "SnapshotMode on" : "SnapshotMode off"); }
    // Kept as a flag and not journaled, so switching it does not disturb expected journal lines.
    void SetTexturesSuspended(bool suspended) override { texturesSuspended = suspended; }

    // The selection of a part of the animal, for setting up and checking.
    EditorPartSelection& Selection(const char* bodyPart) {
        // Creates the part if it is missing. Do not hold the reference across ApplyDescription or
        // ApplyDescriptionAndParts: they may assign the whole look, which invalidates references
        // into its map.
        return Entry(*animal, StringToken(bodyPart));
    }
    std::vector<EditorColor>& Colours() { return looks[animal.Get()].colours; }

    static constexpr int32_t kTarget = 4242;
    bool present = true;
    float minScale = 0.5f;
    float maxScale = 2.0f;
    bool texturesSuspended = false;
    std::vector<EditorCategory> categories;
    std::map<std::string, std::vector<EditorGridEntry>> parts;
    std::map<std::string, std::vector<EditorGridEntry>> textures;
    std::vector<std::array<int32_t, 3>> palette;
    std::map<int32_t, std::vector<EditorVoicePerformance>> voices;
    std::vector<std::string> favorites;
    std::map<const IKRPropertyContainer*, Look> looks;
    // Owns the containers handed out by CaptureAppearance and CopyInstanceData for the model's
    // lifetime. If one were freed, a new container could be allocated at the same address and pick
    // up the old one's entry in looks.
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> kept;

private:
    void Log(const std::string& line) { m_journal->lines.push_back("model " + line); }
    // Returns a std::string, so the text is copied before the local default token goes out of
    // scope.
    static std::string NameOf(const IKRPropertyContainer& source) {
        const StringToken none;
        return source.GetValueOrDefault<StringToken>(StringToken("Name"), &none)->CStr();
    }
    // A source with no registered look leaves the animal's look as it is; using operator[] here
    // would wipe it with an empty one.
    void CopyLook(const IKRPropertyContainer& source) {
        const auto it = looks.find(&source);
        if (it != looks.end()) {
            looks[animal.Get()] = it->second;
        }
    }
    // Finds or creates the entry, using the container for its address alone. The part name is
    // written each time because the copy methods read bodyPart back to address the same part in
    // the target.
    EditorPartSelection& Entry(const IKRPropertyContainer& container, const StringToken& part) {
        EditorPartSelection& entry = looks[&container].selection[part.CStr()];
        entry.bodyPart = part;
        return entry;
    }

    Journal* m_journal;

public:
    KRIntrusivePointer<KRPropertyMap> animal;
};

class FakeSession final : public IAnimalEditorSession {
public:
    explicit FakeSession(Journal* journal) : m_journal(journal) {}
    void SpawnEditedAnimal() override { m_journal->lines.push_back("session spawn"); }
    void DespawnEditedAnimal() override { m_journal->lines.push_back("session despawn"); }
    // The argument means unmute: true is journaled as "session unmute", false as "session mute".
    void PostAnimalSoundsMute(bool unmute) override {
        m_journal->lines.push_back(unmute ? "session unmute" : "session mute");
    }

private:
    Journal* m_journal;
};

// The family argument is ignored throughout, so the same lists are returned for any family.
class FakeFamilies final : public IEditorFamilyData {
public:
    explicit FakeFamilies(Journal* journal) : m_journal(journal) {}
    void GetInstanceTemplates(const StringToken&, std::vector<EditorTemplate>& out) override {
        out = templates;
    }
    // Returns the template's own container, not a copy, so a look a test registers under that
    // address in FakeModel is found when the editor applies the template. With duplicate GUIDs the
    // first one added wins.
    KRIntrusivePointer<IKRPropertyContainer> FindTemplateDataByGuid(uint32_t guid) override {
        for (const EditorTemplate& entry : templates) {
            if (entry.guid == guid) {
                return entry.description;
            }
        }
        return {};
    }
    // Journals the release but keeps the templates, so they can still be found afterwards.
    void ReleaseTemplates() override { m_journal->lines.push_back("families release"); }
    void GetPatternSets(const StringToken&, std::vector<EditorPatternSet>& out) override {
        out = patternSets;
    }
    void GetDisplayNameText(const StringToken&, KRUnicodeString& out) override {
        out = KRUnicodeString(u"Lion");
    }
    void GetFavoriteCandidates(const StringToken&, bool, std::vector<StringToken>& out) override {
        out = candidates;
    }

    // A template whose description is named for the journal.
    void AddTemplate(uint32_t guid, const char* name, const char* unlockId = "",
                     bool useRandom = true) {
        EditorTemplate entry;
        // Each template gets a container of its own and therefore a distinct address for
        // FakeModel's looks. A template named "Old" shows up as "model ApplyDescription Old" once
        // applied.
        entry.description = KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*entry.description, StringToken("Name"), StringToken(name));
        entry.guid = guid;
        entry.unlockableId = StringToken(unlockId);
        entry.useRandom = useRandom;
        templates.push_back(entry);
    }

    std::vector<EditorTemplate> templates;
    std::vector<EditorPatternSet> patternSets;
    std::vector<StringToken> candidates;

private:
    Journal* m_journal;
};

// Tracks which icons count as drawn without making pictures: GetThumbnail returns null even after
// a render, so readiness has to be read from HasThumbnail.
class FakeThumbnails final : public IEditorThumbnails {
public:
    explicit FakeThumbnails(Journal* journal) : m_journal(journal) {}
    KRIntrusivePointer<KRURefCounted> GetThumbnail(uint32_t) override { return {}; }
    void Clear() override {
        present.clear();
        m_journal->lines.push_back("thumbnails clear");
    }
    void Reset(uint32_t count) override {
        present.assign(count, false);
        m_journal->lines.push_back("thumbnails reset " + std::to_string(count));
    }
    bool HasThumbnail(uint32_t index) override { return index < present.size() && present[index]; }
    // After Reset(2), rendering index 1 marks it ready; rendering index 2 is journaled but marks
    // nothing.
    void RenderThumbnail(uint32_t index) override {
        if (index < present.size()) {
            present[index] = true;
        }
        m_journal->lines.push_back("thumbnails render " + std::to_string(index));
    }
    std::vector<bool> present;

private:
    Journal* m_journal;
};

class FakeSnapshots final : public IEditorSnapshotService {
public:
    // Returns a new object for each call, so two snapshots can be told apart by pointer, and adds
    // 256 to sizes for a large one or 128 otherwise.
    KRIntrusivePointer<KRURefCounted> Snapshot(bool large) override {
        sizes.push_back(large ? 256 : 128);
        return KRIntrusivePointer<KRURefCounted>(new KRURefCounted());
    }
    std::vector<int32_t> sizes;
};

class FakeVoice final : public IEditorVoiceResponder {
public:
    explicit FakeVoice(Journal* journal) : m_journal(journal) {}
    void SetAnimal(bool present) override {
        m_journal->lines.push_back(present ? "voice animal" : "voice none");
    }
    void QueueResponse(const StringToken& uiSound, const StringToken& soundSwitch,
                       const StringToken& behaviour, float delay) override {
        // The fields are joined by commas in argument order, for example "voice response
        // Click,VoiceSwitch,Happy,0.5"; an empty token leaves its place between the commas empty.
        m_journal->lines.push_back(std::string("voice response ") + uiSound.CStr() + "," +
                                   soundSwitch.CStr() + "," + behaviour.CStr() + "," +
                                   Number(delay));
    }
    void QueueBehaviour(const StringToken& behaviour) override {
        m_journal->lines.push_back(std::string("voice behaviour ") + behaviour.CStr());
    }

private:
    Journal* m_journal;
};

// What can be loaded and what was saved are kept apart: StoreAnimal does not add to animals, and
// RemoveAnimal records the GUID without erasing it there. A test that wants a saved animal to load
// again puts it into animals itself.
class FakeSaved final : public ISavedAnimalStore {
public:
    KRIntrusivePointer<IKRPropertyContainer> LoadAnimal(uint32_t guid) override {
        const auto it = animals.find(guid);
        return it != animals.end() ? it->second : KRIntrusivePointer<IKRPropertyContainer>();
    }
    StringToken GetNewKey() override { return StringToken("NewKey"); }
    StringToken FindKey(uint32_t guid) override {
        return animals.count(guid) != 0 ? StringToken("StoredKey") : StringToken();
    }
    void StoreAnimal(const StringToken& key, IKRPropertyContainer& copy) override {
        storedKeys.push_back(key.CStr());
        // Wrapping the reference in an intrusive pointer keeps the copy alive after the call, so
        // it must be a reference-counted heap object. Entries match storedKeys by index.
        stored.push_back(KRIntrusivePointer<IKRPropertyContainer>(&copy));
    }
    void RemoveAnimal(uint32_t guid) override { removed.push_back(guid); }

    std::map<uint32_t, KRIntrusivePointer<IKRPropertyContainer>> animals;
    std::vector<std::string> storedKeys;
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> stored;
    std::vector<uint32_t> removed;
};

class FakeExported final : public IExportedAnimalStore {
public:
    bool IsExportAvailable() override { return available; }
    // The container is not looked at: after the first Write, any animal counts as already
    // exported.
    bool Exists(const IKRPropertyContainer&) override { return writes > 0; }
    bool Write(const IKRPropertyContainer& copy, KRURefCounted* image) override {
        ++writes;
        lastHadImage = image != nullptr;
        const KRPropertyValueRef* thumbnail = copy.Find(StringToken("Thumbnail"));
        // Both an absent property and one present without a value count as having no thumbnail.
        lastHadThumbnail = thumbnail != nullptr && thumbnail->HasValue();
        return true;
    }
    bool OpenExportFolder(std::string& folder) override {
        ++folderOpened;
        folder = unshownFolder;
        return unshownFolder.empty();
    }
    bool available = true;
    std::string unshownFolder; // set: the desktop cannot show this folder
    int32_t writes = 0;
    int32_t folderOpened = 0;
    bool lastHadImage = false;
    // Starts true, so a test that expects false also proves that Write ran; lastHadImage starts
    // false for the opposite expectation.
    bool lastHadThumbnail = true;
};

class FakeIds final : public IAnimalIdSource {
public:
    // Hands out 500, then 501 and so on; before a call, next holds the id about to be given.
    uint32_t NextAnimalId() override { return next++; }
    uint32_t next = 500;
};

// Ids are unlocked unless listed.
class FakeUnlocks final : public IUnlockState {
public:
    UnlockView FindUnlock(const StringToken& id) const override {
        // Sets the unlocked flag alone; the view's other fields keep their defaults.
        UnlockView view;
        view.unlocked = locked.count(id.CStr()) == 0;
        return view;
    }
    bool IsNew(const StringToken&) const override { return false; }
    std::set<std::string> locked;
};

// Integers and floats in the order queued; past the queue, the lowest value.
class Draws final : public IRandomGenerator {
public:
    int32_t RandomInt(int32_t a, int32_t b) override {
        int32_t value = a;
        if (!ints.empty()) {
            value = ints.front();
            ints.pop_front();
        }
        // The upper bound is exclusive: for RandomInt(0, 3) a queued 5 becomes 2, a queued -1
        // becomes 0, and an empty queue gives 0.
        return value < a ? a : (value >= b ? b - 1 : value);
    }
    // Rand, RandomUnit and RandomIndex return zero without taking from the queues, so a test
    // queues values for RandomInt and RandomFloat calls alone.
    int32_t Rand() override { return 0; }
    float RandomFloat(float a, float b) override {
        float value = a;
        if (!floats.empty()) {
            value = floats.front();
            floats.pop_front();
        }
        // Unlike the integers, the upper bound can be returned: for the range 0 to 1 a queued 2
        // becomes 1.
        return value < a ? a : (value > b ? b : value);
    }
    float RandomUnit() override { return 0.0f; }
    int32_t RandomIndex(int32_t) override { return 0; }
    // Integers and floats have separate queues, so the order between an integer draw and a float
    // draw does not matter, just the order within each kind.
    std::deque<int32_t> ints;
    std::deque<float> floats;
};

} // namespace editor_test
