#pragma once

#include "messages/SwitchableListener.h"

class IAnimalEditorModel;

// The base of the screens that work on the animal editor's edited animal: they take their
// messages while shown and reach the editor through its model.
class EditorCategoryListener : public SwitchableListener {
public:
    // The model is not owned and may be null: the editor operations then do nothing.
    EditorCategoryListener(KRMessageManager* messages, IAnimalEditorModel* model)
        : SwitchableListener(messages), m_model(model) {}

protected:
    IAnimalEditorModel* GetEditorModel() const { return m_model; }

private:
    IAnimalEditorModel* m_model;
};
