/*
 * Lays out a title and a capsule switch in one row and paints both, taking the checked, pressed
 * and focus state from the base button. sizeHint and paintEvent each measure the title and add the
 * same margin and spacing, so a change to the horizontal layout has to be made in both.
 */
#include "widgets/SwitchToggle.h"

#include "theme/BrandColor.h"
#include "theme/FocusRing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QtMath>

namespace quillora {

SwitchToggle::SwitchToggle(const QString& title, QWidget* parent)
    : QAbstractButton(parent) {
    setText(title);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchToggle::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {qCeil(kRingMargin + metrics.horizontalAdvance(text()) + kSpacing + kTrackWidth + kRingMargin),
            qCeil(std::max(metrics.height(), kTrackHeight + 2) + 2 * (kRingMargin - FocusRing::kWidth))};
}

void SwitchToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const BrandAppearance appearance = brandAppearance(this);
    const QFontMetricsF metrics(font());
    const qreal textWidth = metrics.horizontalAdvance(text());
    painter.setPen(BrandColor::paper().resolve(appearance));
    // drawText clips to its rectangle, so the extra pixel leaves room for rounding in the measured
    // width.
    painter.drawText(QRectF(kRingMargin, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());

    const QRectF track(kRingMargin + textWidth + kSpacing, (height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight);
    const qreal radius = kTrackHeight / 2;
    // Set after the title is drawn, so disabling the control dims the switch and not the label.
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? BrandColor::violet().resolve(appearance)
                                 : BrandColor::paper().opacity(isDown() ? 0.22 : 0.16).resolve(appearance));
    painter.drawRoundedRect(track, radius, radius);

    constexpr qreal kInset = 1.5;
    const qreal knob = kTrackHeight - 2 * kInset;
    // The knob is 12 wide, so in the 26 wide track its left edge sits at 1.5 when off and at 12.5
    // when on.
    const qreal knobX = isChecked() ? track.right() - kInset - knob : track.left() + kInset;
    painter.setBrush(QColor(Qt::white));
    painter.drawEllipse(QRectF(knobX, track.top() + kInset, knob, knob));
    if (hasFocus()) {
        // Around the label and the switch together, as one control.
        FocusRing::paint(painter, QRectF(rect()), 6, this);
    }
}

} // namespace quillora
