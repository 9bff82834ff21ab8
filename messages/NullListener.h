#pragma once

#include "messages/KRUListener.h"

// Keeps "CleanStringTokenLimbo" subscribed for the application, so the message always has a
// list to reach; it does nothing with it.
class NullListener : public KRUListener {
public:
    explicit NullListener(KRMessageManager* manager);
    ~NullListener() override;

    void OnMessage(KRMessage* message) override;
};
