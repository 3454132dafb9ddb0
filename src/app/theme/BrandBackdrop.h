#pragma once

#include <QWidget>

namespace quillora {

// The detail pane's backdrop: the ink ground with a soft violet glow from the top-trailing corner.
class BrandBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit BrandBackdrop(QWidget* parent = nullptr);

    // The glow's opacity at its centre for an appearance.
    [[nodiscard]] static qreal glowOpacity(bool dark) { return dark ? 0.05 : 0.13; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace quillora
