#pragma once

#include "core/strings/StringToken.h"
#include "messages/SwitchableListener.h"

class IAnimalEditorModel;
class IKRPropertyContainer;

// Base of the editor-side screens: the edited animal and its model, which every screen changes
// through the same part and texture operations.
class EditorCategoryListener : public SwitchableListener {
public:
    // The model is not owned and outlives the listener (null makes every change do nothing).
    EditorCategoryListener(KRMessageManager* messages, IAnimalEditorModel* model)
        : SwitchableListener(messages), m_model(model) {}
    ~EditorCategoryListener() override = default;

    // False, with nothing changed, when old and new are the same or there is no model.
    virtual bool ChangePart(const StringToken& category, const StringToken& oldPart,
                            const StringToken& newPart);
    virtual bool ChangeTexture(const StringToken& category, const StringToken& oldTexture,
                               const StringToken& newTexture);

    IAnimalEditorModel* GetModel() const { return m_model; }
    // Null without a model or an animal.
    IKRPropertyContainer* GetAnimal() const;

private:
    IAnimalEditorModel* m_model;
};
