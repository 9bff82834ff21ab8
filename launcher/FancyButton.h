#pragma once

#include <string>
#include <utility>

namespace amv::flash {
class MovieView;
}

// A rectangle in the dialog's client pixels.
struct ClientRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ClientRect&) const = default;
};

// A picture button of the start window: it grows while the mouse rests on it and may bob up
// and down; the movie's button instance is moved and scaled to match on every tick.
class FancyButton {
public:
    // The instance's name in the start window's movie ("launch").
    explicit FancyButton(std::string instance) : m_instance(std::move(instance)) {}

    // Gives the instance its pictures (none when an id is 0) and places it on base.
    void Setup(amv::flash::MovieView* view, int pressedBitmap, int normalBitmap, float hoverScale,
               float bobAmplitude, float bobPhaseStep, const ClientRect& base);

    void OnMouseHover() { m_targetScale = m_hoverScale; }
    void OnMouseLeave() { m_targetScale = 1.0f; }

    // One tick of the animation; true when the button moved or changed size.
    bool Animate();

    const std::string& Instance() const { return m_instance; }
    const ClientRect& Rect() const { return m_rect; }
    const ClientRect& BaseRect() const { return m_base; }
    float Scale() const { return m_scale; }
    int Offset() const { return m_lastOffset; }
    int NormalBitmap() const { return m_normalBitmap; }
    int PressedBitmap() const { return m_pressedBitmap; }

private:
    void Place();

    std::string m_instance;
    amv::flash::MovieView* m_view = nullptr;
    int m_normalBitmap = 0;
    int m_pressedBitmap = 0;
    float m_hoverScale = 1.0f;
    float m_scale = 1.0f;
    float m_targetScale = 1.0f;
    float m_bobAmplitude = 0.0f;
    float m_bobPhaseStep = 0.0f;
    float m_bobPhase = 0.0f;
    int m_lastOffset = 0;
    float m_lastScale = 1.0f;
    ClientRect m_base;
    ClientRect m_rect;
};
