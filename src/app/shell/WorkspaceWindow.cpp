#include "shell/WorkspaceWindow.h"

#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quillora {

namespace {

constexpr int kBannerPadding = 8;
constexpr qreal kCaptionPixelSize = 10;

} // namespace

WorkspaceWindow::WorkspaceWindow(WorkspaceView* view, QWidget* parent)
    : QMainWindow(parent)
    , m_view(view) {
    setWindowTitle(kTitle);
    resize(kDefaultSize);

    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view->setParent(content);
    layout->addWidget(view, 1);

    m_banner = new QLabel(kShortcutBannerText, content);
    QFont caption = QApplication::font();
    caption.setPixelSize(int(kCaptionPixelSize));
    m_banner->setFont(caption);
    m_banner->setAlignment(Qt::AlignCenter);
    m_banner->setContentsMargins(kBannerPadding, kBannerPadding, kBannerPadding, kBannerPadding);
    m_banner->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_banner->setWordWrap(true);
    // Shown once the coordinator reports that the hot key is unavailable.
    m_banner->hide();
    layout->addWidget(m_banner);

    setCentralWidget(content);
}

void WorkspaceWindow::setShortcutAvailable(bool available) {
    m_banner->setVisible(!available);
}

void WorkspaceWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        emit appeared();
    }
}

void WorkspaceWindow::closeEvent(QCloseEvent* event) {
    if (m_closeHandler && !m_closeHandler()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace quillora
