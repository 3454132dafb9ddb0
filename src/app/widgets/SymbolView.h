#pragma once

#include "theme/BrandColor.h"

#include <QWidget>

namespace quillora {

// One symbol drawn side × side in a brand colour.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString& symbol, qreal side, const BrandColor& color, QWidget* parent = nullptr);

    [[nodiscard]] QString symbol() const { return m_symbol; }
    [[nodiscard]] const BrandColor& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_symbol;
    qreal m_side;
    BrandColor m_color;
};

} // namespace quillora
