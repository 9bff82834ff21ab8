#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/SwitchableListener.h"
#include "ui/GuiArgumentList.h"

#include <cstdint>

class Entity;
class GUILayout;
class IInstanceRecordWriter;
class IKRPropertyContainer;
class IMasterVolume;
class IScreenFamilyCatalog;
class KRMessage;
class KRPropertyMap;
class KRUnicodeString;
class StringToken;

// Fills the zoo hub's movie: its context, one item per family, the reward and the zoo.
class ZooHubFeed {
public:
    static constexpr int32_t kDefaultTokenCost = 50;

    // The movie is not owned; null makes every call do nothing.
    explicit ZooHubFeed(GUILayout* movie);

    void SetContext(int32_t context);
    void AddFamilyItem(const StringToken& family, const KRUnicodeString& displayText,
                       const char* icon, int32_t first, int32_t second, bool locked,
                       int32_t tokenCost, const KRUnicodeString& groupText,
                       const KRUnicodeString& rewardText);
    void SetRewardData(const KRUnicodeString& rewardText);
    void SetZooData(const KRUnicodeString& zooName, uint32_t count);

private:
    GUILayout* m_movie;
    GuiArgumentList m_contextArgs;
    GuiArgumentList m_familyArgs;
    GuiArgumentList m_rewardArgs;
    GuiArgumentList m_zooArgs;
};

// Where a confirmed volume is kept: the player's settings.
class IVolumeSettingTarget {
public:
    virtual ~IVolumeSettingTarget() = default;
    virtual void SetVolume(float volume) = 0;
};

// The options screen's volume slider: moves the master volume live, and on closing either
// restores what it was when opened or hands the new volume to the settings.
class VolumeSlider final : public SwitchableListener {
public:
    // Neither is owned; the volume outlives the slider.
    VolumeSlider(KRMessageManager* messages, IMasterVolume* volume, GUILayout* movie);

    void Open();
    // True when a confirmed close saved a changed volume.
    bool Close(IVolumeSettingTarget* settings, bool cancel);
    bool IsChanged() const { return m_changed; }

    void OnMessage(KRMessage* message) override;

private:
    IMasterVolume* m_volume;
    GUILayout* m_movie;
    GuiArgumentList m_positionArgs;
    // Below 0 while the slider has not been opened.
    float m_savedVolume = -1.0f;
    bool m_changed = false;
};

// Marks animals new once, counting each in its family's tracker.
class NewAnimalMarker {
public:
    explicit NewAnimalMarker(IScreenFamilyCatalog* catalog) : m_catalog(catalog) {}
    static bool IsNew(const IKRPropertyContainer& animal);
    void MarkNew(IKRPropertyContainer& animal);

private:
    IScreenFamilyCatalog* m_catalog;
};

// Turns an entity into its saved instance data, and copies template data into a description.
class InstanceDataCopier {
public:
    // Not owned; outlives the copier.
    explicit InstanceDataCopier(IInstanceRecordWriter* writer) : m_writer(writer) {}
    // Null without a writer.
    KRIntrusivePointer<KRPropertyMap> SaveToInstanceData(Entity& entity);
    static void CopyFromTemplateData(const IKRPropertyContainer& templateData,
                                     IKRPropertyContainer& target);

private:
    IInstanceRecordWriter* m_writer;
};

// Holds a movie and refreshes it.
class MovieRefresher {
public:
    explicit MovieRefresher(GUILayout* movie) : m_movie(movie) {}
    void UpdateUI();

private:
    GUILayout* m_movie;
};
