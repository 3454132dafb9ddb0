#pragma once

#include <QSlider>

namespace quillora {

// A horizontal slider in the brand's look: a thin capsule track, violet up to the knob, and a round white
// knob. It keeps QSlider's geometry, so clicks and drags land where the knob is drawn.
class BrandSlider : public QSlider {
    Q_OBJECT
public:
    static constexpr qreal kTrackHeight = 4;
    static constexpr qreal kKnobDiameter = 14;

    explicit BrandSlider(QWidget* parent = nullptr);

    // The knob's centre for the current value, in widget coordinates.
    [[nodiscard]] QPointF knobCentre() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillora
