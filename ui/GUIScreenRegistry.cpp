#include "ui/GUIScreenRegistry.h"

#include "ui/SettingGUISetup.h"

#include <cstdio>

namespace {

template <class T>
class HeldMember final : public GUIRegistryMember {
public:
    explicit HeldMember(std::unique_ptr<T> object) : m_object(std::move(object)) {}
    T* Get() const { return m_object.get(); }

private:
    std::unique_ptr<T> m_object;
};

} // namespace

GUIScreenRegistry::GUIScreenRegistry(const Services& services) {
    for (int32_t slot = 1; slot <= kMemberCount; ++slot) {
        if (slot == kMainMenu) {
            auto screen = std::make_unique<MainMenuScreen>(services.messages, services.mainMenu);
            m_mainMenu = screen.get();
            m_members[slot] = std::make_unique<HeldMember<MainMenuScreen>>(std::move(screen));
        } else if (slot == kSettingGUISetup) {
            auto setup = std::make_unique<SettingGUISetup>(
                services.messages, services.instances, services.resources, services.editorSession,
                services.familyInfo);
            m_settingSetup = setup.get();
            m_members[slot] = std::make_unique<HeldMember<SettingGUISetup>>(std::move(setup));
        } else if (services.makeMember) {
            m_members[slot] = services.makeMember(slot);
        }
    }
}

const std::array<int32_t, 8>& GUIScreenRegistry::HeapDestructionOrder() {
    static const std::array<int32_t, 8> order{34, 3, 13, 12, 9, 8, 7, 6};
    return order;
}

GUIScreenRegistry::~GUIScreenRegistry() {
    for (int32_t slot : HeapDestructionOrder()) {
        m_members[slot].reset();
    }
    m_mainMenu = nullptr;
    m_settingSetup = nullptr;
    for (int32_t slot = kMemberCount; slot >= 1; --slot) {
        m_members[slot].reset();
    }
}

GUIRegistryMember* GUIScreenRegistry::GetMember(int32_t slot) const {
    return slot >= 1 && slot <= kMemberCount ? m_members[slot].get() : nullptr;
}

int32_t GUIScreenRegistry::GetBuiltCount() const {
    int32_t count = 0;
    for (const auto& member : m_members) {
        count += member != nullptr ? 1 : 0;
    }
    return count;
}

std::string GUIScreenRegistry::Describe() const {
    char line[64];
    std::snprintf(line, sizeof(line), "GUIScreenRegistry %d of %d members", GetBuiltCount(),
                  kMemberCount);
    return line;
}
