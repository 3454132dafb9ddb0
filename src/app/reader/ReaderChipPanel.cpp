/*
 * Configures the widget as a floating window that refuses the keyboard, then titles and sizes it.
 */
#include "reader/ReaderChipPanel.h"

#include "platform/FloatingWindow.h"

namespace quillora {

ReaderChipPanel::ReaderChipPanel(QWidget* parent)
    : QWidget(parent) {
    FloatingWindow::configure(*this, FloatingWindow::Keyboard::Never);
    setWindowTitle(QStringLiteral("Quillora Reader Chip"));
    resize(kSize, kSize);
}

} // namespace quillora
