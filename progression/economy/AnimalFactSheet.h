#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"

#include <cstdint>
#include <memory>

class IIdSource;
class IInstanceThumbnails;

// One animal of a family's gallery: its template entry (texts, pictures, unlock id) and a
// private copy of its instance data carrying a fresh "GUID".
class AnimalFactSheet {
public:
    AnimalFactSheet(IKRPropertyContainer* entry, IKRPropertyContainer* data);
    AnimalFactSheet(const AnimalFactSheet&) = delete;
    AnimalFactSheet& operator=(const AnimalFactSheet&) = delete;

    KRIntrusivePointer<IKRPropertyContainer> GetData() const { return m_data; }
    const KRIntrusivePointer<IKRPropertyContainer>& GetEntry() const { return m_entry; }
    // "GUID" of the data; 0 when it has none.
    uint32_t GetGuid() const;

    StringToken GetFact1LocID() const;
    StringToken GetFact2LocID() const;
    StringToken GetPopulationLocID() const;
    StringToken GetDistributionImageName() const;
    StringToken GetScaleImageName() const;
    StringToken GetUnlockableID() const;
    // "BoolValue", false when absent.
    bool GetBoolValue() const;
    // "UseRandom", true when absent.
    bool UsesRandom() const;

private:
    StringToken EntryToken(const StringToken& key) const;

    KRIntrusivePointer<IKRPropertyContainer> m_entry;
    KRIntrusivePointer<IKRPropertyContainer> m_data;
};

// Makes and releases fact sheets; the catalog owns the sheets in between.
class IFactSheetFactory {
public:
    virtual ~IFactSheetFactory() = default;
    virtual std::unique_ptr<AnimalFactSheet> CreateFactSheet(IKRPropertyContainer* entry,
                                                             IKRPropertyContainer* data) = 0;
    virtual void ReleaseFactSheet(std::unique_ptr<AnimalFactSheet> sheet) = 0;
};

// Gives each sheet a GUID of the interface objects' range and registers its default picture
// with the setting instances' picture table under that GUID; releasing drops the picture.
class FactSheetFactory final : public IFactSheetFactory {
public:
    // Neither is owned; both outlive the factory (the pictures may be null).
    FactSheetFactory(IInstanceThumbnails* pictures, IIdSource* guids)
        : m_pictures(pictures), m_guids(guids) {}

    std::unique_ptr<AnimalFactSheet> CreateFactSheet(IKRPropertyContainer* entry,
                                                     IKRPropertyContainer* data) override;
    void ReleaseFactSheet(std::unique_ptr<AnimalFactSheet> sheet) override;

private:
    IInstanceThumbnails* m_pictures;
    IIdSource* m_guids;
};
