#pragma once

#include "theme/BrandColor.h"

#include <QAbstractButton>

namespace quillora {

// A button that is only its title, in a brand colour: for quiet actions beside the capsule buttons.
// It dims while pressed and while disabled.
class PlainTextButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainTextButton(const QString& title, const QFont& font, const BrandColor& color, QWidget* parent = nullptr);

    [[nodiscard]] const BrandColor& color() const { return m_color; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrandColor m_color;
};

} // namespace quillora
