#pragma once

#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeModuleList.h"

#include <gtest/gtest.h>

// The program's message names and prototypes, registered once for the run as start-up does,
// so that the type ids the tests use are the program's own, and torn down in the bootstrap's
// order. The optional modules fill their slots as the game definition's do, made afresh for
// each run of the environment (the list owns them); a program that names none sees the core
// names only.
class MessageTypesEnvironment final : public ::testing::Environment {
public:
    using ModuleMaker = MessageTypeModule* (*)();

    explicit MessageTypesEnvironment(ModuleMaker gui = nullptr, ModuleMaker animalAI = nullptr,
                                     ModuleMaker renderDebug = nullptr)
        : m_gui(gui), m_animalAI(animalAI), m_renderDebug(renderDebug) {}

    void SetUp() override {
        m_modules = new MessageTypeModuleList();
        ASSERT_TRUE(m_modules->Build(Make(m_gui), Make(m_animalAI), Make(m_renderDebug)));
        m_modules->RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
    }

    void TearDown() override {
        KRMessageTypeRegistry::DestroyInstance();
        KRMessageFactory::DestroyInstance();
        delete m_modules;
        m_modules = nullptr;
    }

private:
    static MessageTypeModule* Make(ModuleMaker maker) {
        return maker != nullptr ? maker() : nullptr;
    }

    ModuleMaker m_gui;
    ModuleMaker m_animalAI;
    ModuleMaker m_renderDebug;
    MessageTypeModuleList* m_modules = nullptr;
};
