/*
 * Animates a picture button that swells under the mouse and can bob, and mirrors its rectangle
 * into the movie instance of the same name. Setup fixes the resting rectangle and the motion's
 * parameters; the hover calls only change a target scale, which Animate then approaches tick by
 * tick. Place pushes the result to the movie, and Animate's return value tells the caller whether
 * a redraw is due.
 */
#include "launcher/FancyButton.h"

#include "platform/flash/FlashTypes.h"
#include "platform/flash/MovieView.h"

#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;

std::string Picture(int id) {
    return "bitmap:" + std::to_string(id);
}

} // namespace

void FancyButton::Setup(amv::flash::MovieView* view, int pressedBitmap, int normalBitmap,
                        float hoverScale, float bobAmplitude, float bobPhaseStep,
                        const ClientRect& base) {
    m_view = view;
    m_pressedBitmap = pressedBitmap;
    m_normalBitmap = normalBitmap;
    m_hoverScale = hoverScale;
    m_bobAmplitude = bobAmplitude;
    m_bobPhaseStep = bobPhaseStep;
    m_base = base;
    m_rect = base;
    // Both pictures are sent in one call, so a single missing id leaves the instance as the movie
    // has it.
    if (m_view != nullptr && normalBitmap != 0 && pressedBitmap != 0) {
        const amv::flash::Value args[] = {amv::flash::Value::String(m_instance),
                                          amv::flash::Value::String(Picture(normalBitmap)),
                                          amv::flash::Value::String(Picture(pressedBitmap))};
        m_view->Invoke("setPictures", args, 3);
    }
    Place();
}

bool FancyButton::Animate() {
    // Half the remaining distance each tick: from 1.0 towards 1.2 the scale goes 1.1, 1.15, 1.175.
    m_scale += (m_targetScale - m_scale) * 0.5f;
    m_bobPhase += m_bobPhaseStep;
    // One turn is added or removed at most, which is enough while a step stays below a full turn.
    if (m_bobPhase > kTwoPi) {
        m_bobPhase -= kTwoPi;
    } else if (m_bobPhase < 0.0f) {
        m_bobPhase += kTwoPi;
    }
    // Cut to whole pixels: amplitude 5 and phase 0.4 give 1.95, so 1.
    const int offset = static_cast<int>(std::sin(m_bobPhase) * m_bobAmplitude);
    if (offset == m_lastOffset && m_scale == m_lastScale) {
        return false;
    }
    const int w = static_cast<int>(static_cast<float>(m_base.width) * m_scale);
    const int h = static_cast<int>(static_cast<float>(m_base.height) * m_scale);
    // Half the growth goes to each side, keeping the centre still: a width of 100 grown to 120
    // moves left by 10.
    m_rect.left = m_base.left - (w - m_base.width) / 2;
    m_rect.top = m_base.top - (h - m_base.height) / 2 + offset;
    m_rect.width = w;
    m_rect.height = h;
    Place();
    m_lastOffset = offset;
    m_lastScale = m_scale;
    return true;
}

void FancyButton::Place() {
    // An empty base would make the scale divisions below divide by zero.
    if (m_view == nullptr || m_base.width <= 0 || m_base.height <= 0) {
        return;
    }
    using amv::flash::Value;
    const std::string path = "_root." + m_instance + ".";
    m_view->SetVariable((path + "x").c_str(), Value::Number(m_rect.left));
    m_view->SetVariable((path + "y").c_str(), Value::Number(m_rect.top));
    m_view->SetVariable((path + "scaleX").c_str(),
                        Value::Number(static_cast<double>(m_rect.width) / m_base.width));
    m_view->SetVariable((path + "scaleY").c_str(),
                        Value::Number(static_cast<double>(m_rect.height) / m_base.height));
}
