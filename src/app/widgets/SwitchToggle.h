#pragma once

#include <QAbstractButton>

namespace quillora {

// A labelled on/off switch: the title, then a small capsule whose knob slides right and fills violet
// when on.
class SwitchToggle : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kTrackWidth = 26;
    static constexpr qreal kTrackHeight = 15;
    static constexpr qreal kSpacing = 7;
    // Room around the label and the switch for the focus ring, which would otherwise cross the first letter.
    static constexpr qreal kRingMargin = 5;

    explicit SwitchToggle(const QString& title, QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace quillora
