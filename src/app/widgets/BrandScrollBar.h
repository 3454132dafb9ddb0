#pragma once

#include <QColor>
#include <QScrollBar>

namespace quillora {

// A slim scroll bar in the brand's look: no arrows and no groove, only a rounded handle in the text
// colour, faint until the pointer is over it. Follows the appearance.
class BrandScrollBar : public QScrollBar {
    Q_OBJECT
public:
    static constexpr int kThickness = 10;

    explicit BrandScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QColor m_handle;
};

} // namespace quillora
