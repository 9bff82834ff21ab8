#pragma once

class EntityHandle;
class KRMessageManager;
class StringToken;

// Turns the words the behaviour graph raises for the animal's AI ("PathComplete",
// "FoodEaten", ...) into the AI's messages. Payload maps come from the process-wide map
// storage and are released once the message is delivered.
class KRBehaviorAIEventTranslator {
public:
    // The manager is not owned; null sends nothing.
    explicit KRBehaviorAIEventTranslator(KRMessageManager* messages) : m_messages(messages) {}

    // Words are matched by token and case; an unknown word sends nothing.
    void TranslateEvent(const StringToken& word, const EntityHandle& entity);

    // Words the translator knows, in the order they are matched.
    static int WordCount();

private:
    KRMessageManager* m_messages;
};
