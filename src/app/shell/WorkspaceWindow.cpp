#include "shell/WorkspaceWindow.h"

#include "settings/SettingsStore.h"

#include "platform/ScreenChanges.h"
#include "platform/SettledWrite.h"
#include "shell/WindowPlacement.h"
#include "theme/BrandColor.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace quillora {

namespace {

constexpr int kBannerPadding = 8;
constexpr qreal kCaptionPixelSize = 10;

QList<QRect> availableAreas() {
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        areas.append(screen->availableGeometry());
    }
    return areas;
}

QRect primaryArea() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->availableGeometry() : QRect();
}

// The notice that a save is taking long. It floats over the bottom right corner of the view, over the
// library's caption, so that showing it moves nothing: pushing the view up to make room took the line being
// typed out of sight and moved the buttons from under the pointer.
class SavingNotice final : public QLabel {
public:
    SavingNotice(QWidget& view, QWidget* parent)
        : QLabel(parent)
        , m_view(view) {
        setContentsMargins(kNoticePaddingX, kNoticePaddingY, kNoticePaddingX, kNoticePaddingY);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        view.installEventFilter(this);
    }

    void setVisible(bool visible) override {
        // Placed before it shows: a save that holds the thread draws it at once, with no event loop to move it.
        if (visible) {
            place();
        }
        QLabel::setVisible(visible);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_view && (event->type() == QEvent::Resize || event->type() == QEvent::Move) && isVisible()) {
            place();
        }
        return QLabel::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(BrandColor::softBorder().resolve(this), 1));
        painter.setBrush(BrandColor::inkRaised().resolve(this));
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
        painter.setPen(BrandColor::paper().resolve(this));
        painter.drawText(contentsRect(), int(alignment()), text());
    }

private:
    static constexpr int kNoticePaddingX = 10;
    static constexpr int kNoticePaddingY = 4;
    // Over the whole library caption at the end of the view's last row.
    static constexpr int kNoticeInsetX = 16;
    static constexpr int kNoticeInsetY = 14;
    static constexpr int kNoticeMinimumWidth = 130;

    void place() {
        raise();
        const QSize size = sizeHint().expandedTo(QSize(kNoticeMinimumWidth, 0));
        const QRect view = m_view.geometry();
        setGeometry(QRect(
            QPoint(view.right() - kNoticeInsetX - size.width() + 1, view.bottom() - kNoticeInsetY - size.height() + 1),
            size));
    }

    QWidget& m_view;
};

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

    // Out of the layout, above the view.
    m_savingNotice = new SavingNotice(*view, content);
    m_savingNotice->setFont(caption);
    m_savingNotice->setAlignment(Qt::AlignCenter);
    m_savingNotice->hide();

    setCentralWidget(content);

    connect(new ScreenChanges(this), &ScreenChanges::changed, this, &WorkspaceWindow::keepOnScreens);
    m_placementWrite = new SettledWrite([this] { storePlacement(); }, this);
}

WorkspaceWindow::~WorkspaceWindow() {
    m_placementWrite->flush();
}

void WorkspaceWindow::setShortcutAvailable(bool available) {
    m_banner->setVisible(!available);
}

void WorkspaceWindow::setVisible(bool visible) {
    if (visible && !isVisible() && !isMinimized()) {
        placeOnScreens();
    }
    QMainWindow::setVisible(visible);
}

void WorkspaceWindow::placeOnScreens() {
    if (m_placementSettings == nullptr || primaryArea().isEmpty()) {
        return;
    }
    const QRect storedFrame = m_placementSettings->value(settingskeys::workspaceFrame).toRect();
    const QSize storedSize = m_placementSettings->value(settingskeys::workspaceSize).toSize();
    const bool remembered = storedFrame.isValid() && storedSize.isValid() &&
                            storedFrame.width() >= storedSize.width() && storedFrame.height() >= storedSize.height();
    m_wantedFramePosition = storedFrame.topLeft();
    m_wantedSize = remembered ? storedSize : kDefaultSize;
    m_pendingPlacement = remembered ? PendingPlacement::fit : PendingPlacement::centre;
    // What the window manager's frame adds: as last seen, else as remembered, else not known until shown.
    const QSize seenFrameExtra = frameGeometry().size() - size();
    QSize frameExtra = seenFrameExtra;
    if (frameExtra.isNull() && remembered) {
        frameExtra = storedFrame.size() - storedSize;
    }
    placeWanted(frameExtra);
    // Shown before, the window knows this window manager's frame, so the place is final now. Left pending, it
    // would be applied again at the next move, which would undo the user's first move of the window.
    if (!seenFrameExtra.isNull()) {
        m_pendingPlacement = PendingPlacement::none;
    }
    if (remembered && m_placementSettings->value(settingskeys::workspaceMaximized).toBool()) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void WorkspaceWindow::placeWanted(const QSize& frameExtra) {
    const QSize minimum = minimumSizeHint().expandedTo(minimumSize()) + frameExtra;
    const QRect frame = m_pendingPlacement == PendingPlacement::centre
                            ? windowplacement::centred(m_wantedSize + frameExtra, primaryArea(), minimum)
                            : windowplacement::fitted(QRect(m_wantedFramePosition, m_wantedSize + frameExtra),
                                                      availableAreas(), primaryArea(), minimum);
    if (frame != frameGeometry()) {
        move(frame.topLeft());
        resize(frame.size() - frameExtra);
    }
}

void WorkspaceWindow::placeOnceFrameIsKnown() {
    const QSize frameExtra = frameGeometry().size() - size();
    if (m_pendingPlacement == PendingPlacement::none || !isVisible() || frameExtra.isNull() ||
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        return;
    }
    // Placed again as asked, now with the frame this window manager draws.
    placeWanted(frameExtra);
    m_pendingPlacement = PendingPlacement::none;
}

void WorkspaceWindow::keepOnScreens() {
    if (!isVisible() || primaryArea().isEmpty() ||
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
        return;
    }
    const QSize frameExtra = frameGeometry().size() - size();
    const QSize minimum = minimumSizeHint().expandedTo(minimumSize()) + frameExtra;
    const QRect frame = windowplacement::fitted(frameGeometry(), availableAreas(), primaryArea(), minimum);
    if (frame != frameGeometry()) {
        move(frame.topLeft());
        resize(frame.size() - frameExtra);
    }
}

void WorkspaceWindow::rememberPlacement() {
    if (m_placementSettings == nullptr || !isVisible()) {
        return;
    }
    const Qt::WindowStates state = windowState();
    m_rememberedMaximized = bool(state & Qt::WindowMaximized);
    // A maximised, full-screen or minimised window keeps the place it returns to.
    if ((state & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) == 0) {
        m_rememberedFrame = frameGeometry();
        m_rememberedSize = size();
    }
    m_placementWrite->changed();
}

void WorkspaceWindow::storePlacement() {
    if (m_placementSettings == nullptr) {
        return;
    }
    // A place read back as it is stored is left alone: the window manager takes the window in at every start, which
    // would otherwise write the same place again.
    SettingsStore& settings = *m_placementSettings;
    const bool sameFrame =
        !m_rememberedFrame.isValid() || (settings.value(settingskeys::workspaceFrame).toRect() == m_rememberedFrame &&
                                         settings.value(settingskeys::workspaceSize).toSize() == m_rememberedSize);
    if (settings.contains(settingskeys::workspaceMaximized) &&
        settings.value(settingskeys::workspaceMaximized).toBool() == m_rememberedMaximized && sameFrame) {
        return;
    }
    settings.setValue(settingskeys::workspaceMaximized, m_rememberedMaximized);
    if (m_rememberedFrame.isValid()) {
        settings.setValue(settingskeys::workspaceFrame, m_rememberedFrame);
        settings.setValue(settingskeys::workspaceSize, m_rememberedSize);
    }
}

void WorkspaceWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    placeOnceFrameIsKnown();
    rememberPlacement();
}

void WorkspaceWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    placeOnceFrameIsKnown();
    rememberPlacement();
}

void WorkspaceWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        rememberPlacement();
    }
}

void WorkspaceWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        emit appeared();
    }
}

void WorkspaceWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Shown again, the window starts from what is stored.
    m_placementWrite->flush();
}

void WorkspaceWindow::closeEvent(QCloseEvent* event) {
    if (m_closeHandler && !m_closeHandler()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace quillora
