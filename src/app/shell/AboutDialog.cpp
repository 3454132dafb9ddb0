#include "shell/AboutDialog.h"

#include "platform/FloatingWindow.h"
#include "theme/BrandColor.h"
#include "theme/BrandMark.h"
#include "theme/QuilloraTypography.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>
#include <QtMath>

namespace quillora {

namespace {

constexpr qreal kMarkSize = 64;
constexpr qreal kNameSize = 22;
constexpr qreal kVersionSize = 13;

// The window's ground in the brand ink, as the other windows have it.
class AboutGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), BrandColor::ink().resolve(this));
    }
};

} // namespace

AboutDialog::AboutDialog(const QString& version, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(kTitle);
    FloatingWindow::keepDialogAbove(*this);
    auto* ground = new AboutGround(this);
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(ground);

    auto* column = new QVBoxLayout(ground);
    column->setContentsMargins(28, 24, 28, 20);
    column->setSpacing(10);
    column->addWidget(new BrandMark(kMarkSize, ground), 0, Qt::AlignHCenter);
    auto* name = new BrandLabel(QStringLiteral("Quillora Rivuder"), QuilloraTypography::display(kNameSize),
                                BrandColor::paper(), ground);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    auto* line = new BrandLabel(QStringLiteral("Quillora Rivuder ") + version, QuilloraTypography::body(kVersionSize),
                                BrandColor::muted(), ground);
    line->setAlignment(Qt::AlignHCenter);
    column->addWidget(line);
    column->addSpacing(6);
    auto* ok = new BrandButton(std::make_unique<BrandPrimaryButtonStyle>(true), QStringLiteral("OK"), {}, ground);
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    column->addWidget(ok, 0, Qt::AlignHCenter);

    QFont titleFont = QuilloraTypography::body(kTitleTextSize, QFont::DemiBold);
    titleFont.setWeight(QFont::Bold);
    const int titleWidth = qCeil(QFontMetricsF(titleFont).horizontalAdvance(kTitle)) + kTitleBarAllowance;
    setMinimumWidth(std::max(titleWidth, frame->minimumSize().width()));
}

} // namespace quillora
