#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "ui/ScreenProgressServices.h"
#include "ui/screens/HubScreens.h"

#include <cstdint>
#include <vector>

class AnimalSlotPanel;
class IExhibitSlotStore;
class IGalleryAnimals;
class IRandomGenerator;
class KRPropertyMap;

// Which of the exhibit's animal slots is being filled, and with which of the family's
// animals: those not placed in another slot come first and are the ones stepped through.
class ExhibitSlotChooser {
public:
    // Neither is owned; either may be null.
    ExhibitSlotChooser(IExhibitSlotStore* slots, IRandomGenerator* random)
        : m_slots(slots), m_random(random) {}

    void Reseed(const StringToken& familyInstance);
    // False, and nothing selected, for an index outside the slots.
    bool SelectSlot(int32_t slot);
    void Previous();
    void Next();
    void Random();
    void ClearCurrent();
    void Clear();

    int32_t GetCurrentSlot() const { return m_slot; }
    uint32_t GetCurrentAnimal() const;
    bool IsCurrentEmpty() const { return GetCurrentAnimal() == 0; }
    int32_t GetFreeCount() const { return m_freeCount; }
    // -1 while the slot's animal is none of the free candidates.
    int32_t GetCandidateIndex() const { return m_index; }
    const std::vector<uint32_t>& GetCandidates() const { return m_candidates; }

private:
    void Place();
    bool PlacedElsewhere(uint32_t animal) const;

    IExhibitSlotStore* m_slots;
    IRandomGenerator* m_random;
    std::vector<uint32_t> m_candidates;
    int32_t m_slot = 0;
    int32_t m_freeCount = 0;
    int32_t m_index = -1;
};

// The exhibit hub: fill the exhibit's animal slots, then play.
class ExhibitHubScreen final : public HubScreen {
public:
    // cards writes the slots' animals into the movie; null shows none.
    ExhibitHubScreen(KRMessageManager* messages, const HubServices& services,
                     IExhibitSlotStore* slots, IRandomGenerator* random,
                     AnimalSlotPanel* cards = nullptr);
    ~ExhibitHubScreen() override;

    void OnMessage(KRMessage* message) override;
    ExhibitSlotChooser& GetChooser() { return m_chooser; }

protected:
    void Fill() override;
    void OnAction(const StringToken& action, const KRPropertyMap& payload) override;
    void OnResult(int32_t result, int32_t contextBefore) override;

private:
    void Refresh();
    // The slot row, the selected slot's animal and the viewing pen's preview of it.
    void ShowSlots();
    // The animal "SetAnimalInSlot" brought, into a slot, which becomes the selected one.
    void PlacePendingAnimal();

    IExhibitSlotStore* m_slots;
    AnimalSlotPanel* m_cards;
    ExhibitSlotChooser m_chooser;
    KRIntrusivePointer<KRPropertyMap> m_inputMode;
    GuiArgumentList m_slotArgs;
    uint32_t m_pendingAnimal = 0;
    // A new animal from the editor: an empty slot or none.
    bool m_pendingFreeOnly = false;
};

// The family's gallery of animals made in the editor: pick one, make a new one or bring one in.
// It keeps the animal last picked, which the animal info screen shows.
class AnimalGalleryScreen final : public HubScreen, public ICurrentAnimalSelection {
public:
    AnimalGalleryScreen(KRMessageManager* messages, const HubServices& services,
                        IGalleryAnimals* animals);
    ~AnimalGalleryScreen() override;

    void OnMessage(KRMessage* message) override;
    StringToken GetCurrentAnimal() const override;
    uint32_t GetChosenAnimal() const { return m_chosen; }

protected:
    void Fill() override;
    void OnAction(const StringToken& action, const KRPropertyMap& payload) override;
    void OnResult(int32_t result, int32_t contextBefore) override;

private:
    IGalleryAnimals* m_animals;
    KRIntrusivePointer<KRPropertyMap> m_inputMode;
    GuiArgumentList m_contextArgs;
    GuiArgumentList m_textArgs;
    uint32_t m_chosen = 0;
    uint32_t m_edited = 0;
};
