#pragma once

#include "widgets/BrandButtonStyle.h"

#include <QAbstractButton>

#include <memory>

namespace quillora {

// A push button drawn in a brand button style: an optional symbol (14 × 14) and a one-line title,
// spaced 7 apart, centred in a capsule that is also the button's hit area.
class BrandButton : public QAbstractButton {
    Q_OBJECT
public:
    BrandButton(std::unique_ptr<BrandButtonStyle> style, const QString& title, const QString& symbol = {},
                QWidget* parent = nullptr);

    [[nodiscard]] const BrandButtonStyle& buttonStyle() const { return *m_style; }
    [[nodiscard]] QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    // Where the label sits in a button wider than it: centred (the default) or leading, after the padding.
    [[nodiscard]] Qt::Alignment contentAlignment() const { return m_contentAlignment; }
    void setContentAlignment(Qt::Alignment alignment);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    [[nodiscard]] bool hitButton(const QPoint& pos) const override;

private:
    // The title as drawn in a width, kept between paints: eliding and measuring it shapes the text each time.
    struct Label {
        QString text;
        QFont font;
        qreal available = -1;
        int fontGeneration = -1;
        QString shown;
        qreal width = 0;
    };
    const Label& label(qreal available);

    std::unique_ptr<BrandButtonStyle> m_style;
    Label m_label;
    QString m_symbol;
    Qt::Alignment m_contentAlignment = Qt::AlignHCenter;
};

} // namespace quillora
