#pragma once

#include "tests/resources/system/SystemTestSupport.h"

#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "resources/loading/PackageQueue.h"
#include "resources/loading/ResourceBundle.h"
#include "resources/loading/ResourceLoadQueue.h"

#include <functional>

namespace amv_test {

// A millisecond clock the test moves.
class FakeClock final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return now; }
    uint32_t now = 1000;
};

// Records the type ids of what it hears.
class HeardMessages final : public KRUListener {
public:
    HeardMessages(KRMessageManager* manager, std::initializer_list<int32_t> types)
        : KRUListener(manager) {
        for (int32_t type : types) {
            manager->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override { heard.push_back(message->GetTypeId()); }
    std::vector<int32_t> heard;
};

// Drives updates until done answers true, waiting a little between them for package reads.
inline bool UpdateUntil(const std::function<bool()>& update, const std::function<bool()>& done,
                        int limit = 4000) {
    for (int i = 0; i < limit; ++i) {
        update();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

} // namespace amv_test
