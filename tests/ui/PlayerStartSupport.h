#pragma once

// The game started the player's way, at its main menu, with its frames undrawn; and the
// player's choice of the first park there.
#include "SampleGameTest.h"

#include "app/GameApplication.h"
#include "core/xml/KRUXMLDocument.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessageFactory.h"

#include <chrono>
#include <memory>
#include <thread>

namespace player_start {

// A message as the movies and data write it; null when the text does not parse.
inline KRIntrusivePointer<KRMessage> MessageFromXml(const char* xml) {
    KRUXMLDocument document;
    if (!document.Parse(xml)) {
        return nullptr;
    }
    return KRIntrusivePointer<KRMessage>(
        KRMessageFactory::Instance().CreateFromXML(*document.FirstElement()));
}

class Game {
public:
    // False when the game did not start.
    bool Start() {
        if (!config.Load()) {
            return false;
        }
        config.fastIntro = true;
        config.width = 160;
        config.height = 120;
        hubs.reset();
        bootstrap = std::make_unique<GameBootstrap>(commandLine, config, nullptr);
        if (!bootstrap->CreateApplication()) {
            return false;
        }
        DrawFrames(*bootstrap, false);
        // The start-up stories as the player's start runs them.
        bootstrap->GetApplication()->Start(config);
        bootstrap->RunOneFrame();
        return true;
    }

    // The main menu's button of the first park, as its movie posts it.
    bool ChooseFirstPark() {
        KRIntrusivePointer<KRMessage> chosen = MessageFromXml(
            "<Message type=\"MainMenuGUIAction\"><Property name=\"UIAction\" "
            "type=\"stringtoken\" val=\"ZooSelected\"/><Property name=\"IntValue\" type=\"int\" "
            "val=\"0\"/></Message>");
        if (chosen == nullptr) {
            return false;
        }
        // The hubs after the menu are walked as their buttons would.
        hubs = std::make_unique<SampleParkChooser>(bootstrap->GetMessageManager(), false);
        bootstrap->GetMessageManager()->Post(chosen.Get());
        return true;
    }

    // The exhibit has loaded for play.
    bool InPark() const { return hubs != nullptr && hubs->InPark(); }

    // Runs frames until done says so or two minutes have gone.
    template <class Done>
    void RunUntil(Done done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            bootstrap->RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    StartupConfig config;
    CommandLine commandLine;
    std::unique_ptr<GameBootstrap> bootstrap;
    // Declared after the game: it goes before the game's message manager.
    std::unique_ptr<SampleParkChooser> hubs;
};

} // namespace player_start
