#pragma once

#include "theme/BrandColor.h"

#include <QPixmap>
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

private:
    // The corner the glow covers, over ink, kept between paints: every repaint in the pane, a key press in the
    // editor or a button changing state, would otherwise work out the gradient again for each pixel beneath it.
    QPixmap m_glow;
    BrandAppearance m_glowAppearance = BrandAppearance::dark;
    bool m_glowLeftToRight = true;
};

} // namespace quillora
