/*
 * Builds a fixed column of mark, name, version line and OK button on a painted ground that fills
 * the dialog. The constructor then sets a minimum width from both the title and the content. A
 * click on OK and a plain Return or Enter take the same path, through the button's clicked signal
 * to accept.
 */
#include "shell/AboutDialog.h"

#include "platform/FloatingWindow.h"
#include "theme/BrandColor.h"
#include "theme/BrandMark.h"
#include "theme/QuilloraTypography.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"

#include <QFontMetricsF>
#include <QKeyEvent>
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
    // No margins, so the ground's colour reaches the dialog's edges; the visible margins belong to
    // the inner column.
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
    m_ok = new BrandButton(std::make_unique<BrandPrimaryButtonStyle>(true), QStringLiteral("OK"), {}, ground);
    connect(m_ok, &QAbstractButton::clicked, this, &QDialog::accept);
    column->addWidget(m_ok, 0, Qt::AlignHCenter);

    QFont titleFont = QuilloraTypography::body(kTitleTextSize, QFont::DemiBold);
    titleFont.setWeight(QFont::Bold);
    // A title measured at 190.3 rounds up to 191 and asks for 371 with the allowance.
    const int titleWidth = qCeil(QFontMetricsF(titleFont).horizontalAdvance(kTitle)) + kTitleBarAllowance;
    // The larger of the two wins, so a short title cannot squeeze the column.
    setMinimumWidth(std::max(titleWidth, frame->minimumSize().width()));
}

// Enter on the number pad carries the keypad modifier, which is masked out so that it counts as
// plain. Other keys and combinations, such as Escape or Ctrl+Return, go on to QDialog.
void AboutDialog::keyPressEvent(QKeyEvent* event) {
    // The dialog's own default-button handling knows only push buttons.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        m_ok->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace quillora
