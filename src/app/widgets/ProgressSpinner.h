#pragma once

#include "theme/BrandColor.h"

#include <QTimer>
#include <QWidget>

namespace quillora {

// A small indeterminate progress indicator: a ring of fading spokes that turns while the widget is shown.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpokes = 8;
    static constexpr int kStepIntervalMs = 90;

    ProgressSpinner(qreal side, const BrandColor& color, QWidget* parent = nullptr);

    [[nodiscard]] bool isSpinning() const { return m_timer.isActive(); }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal m_side;
    BrandColor m_color;
    int m_step = 0;
    QTimer m_timer;
};

} // namespace quillora
