#pragma once

#include <QComboBox>

namespace quillora {

// A menu picker in the brand's look: the chosen item's title in a compact outlined capsule, followed by
// an up-and-down chevron; a click opens the list of items.
class BrandPicker : public QComboBox {
    Q_OBJECT
public:
    explicit BrandPicker(QWidget* parent = nullptr);

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillora
