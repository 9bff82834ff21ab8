/*
 * Passes part and texture changes for the edited animal on to the model, once a missing model and
 * a change to the same value have been ruled out.
 */
#include "ui/EditorCategoryListener.h"

#include "ui/AnimalEditorServices.h"

bool EditorCategoryListener::ChangePart(const StringToken& category, const StringToken& oldPart,
                                        const StringToken& newPart) {
    // The null test has to come first, as it guards the call. When the tokens differ the result is
    // the model's own answer, so false can also mean that the model refused.
    return m_model != nullptr && !(oldPart == newPart) &&
           m_model->ChangePart(category, oldPart, newPart);
}

bool EditorCategoryListener::ChangeTexture(const StringToken& category,
                                           const StringToken& oldTexture,
                                           const StringToken& newTexture) {
    return m_model != nullptr && !(oldTexture == newTexture) &&
           m_model->ChangeTexture(category, oldTexture, newTexture);
}

IKRPropertyContainer* EditorCategoryListener::GetAnimal() const {
    return m_model != nullptr ? m_model->GetAnimal() : nullptr;
}
