#include "reader/OverlayWindowController.h"

#include "settings/SettingsStore.h"

#include "library/ScriptLibrary.h"
#include "platform/AboveFullScreen.h"
#include "platform/FloatingWindow.h"
#include "platform/ScreenChanges.h"
#include "platform/SettledWrite.h"
#include "playback/GeometryText.h"
#include "playback/PlaybackController.h"
#include "playback/ReaderWindowGeometry.h"
#include "reader/OverlayReaderView.h"
#include "reader/ReaderChipPanel.h"
#include "reader/ReaderChipView.h"
#include "reader/ReaderPanel.h"
#include "reader/ScreenSpace.h"
#include "workspace/EditorDraftRegistry.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace quillora {

namespace {

constexpr QSizeF kChipSize{ReaderChipPanel::kSize, ReaderChipPanel::kSize};

QList<QRectF> availableScreenFrames() {
    QList<QRectF> frames;
    for (const QScreen* screen : QGuiApplication::screens()) {
        frames.append(ScreenSpace::yUpFromGlobal(QRectF(screen->availableGeometry())));
    }
    return frames;
}

// The frame fitted onto the screens; one that touches none (left on a display that went away) first moves the
// shortest way onto the nearest screen. None without screens.
std::optional<QRectF> fittedOntoNearest(const QRectF& frame, const QList<QRectF>& screens, QSizeF minimum) {
    if (const auto fitted = ReaderWindowGeometry::fitted(frame, screens, minimum); fitted || screens.isEmpty()) {
        return fitted;
    }
    const auto gap = [&frame](const QRectF& screen) {
        const double dx = std::max({0.0, screen.left() - frame.right(), frame.left() - screen.right()});
        const double dy = std::max({0.0, screen.top() - frame.bottom(), frame.top() - screen.bottom()});
        return std::hypot(dx, dy);
    };
    const QRectF nearest = *std::min_element(screens.begin(), screens.end(),
                                             [&gap](const QRectF& a, const QRectF& b) { return gap(a) < gap(b); });
    QRectF moved = frame;
    moved.moveLeft(std::clamp(frame.x(), nearest.x(), std::max(nearest.x(), nearest.right() - frame.width())));
    moved.moveTop(std::clamp(frame.y(), nearest.y(), std::max(nearest.y(), nearest.bottom() - frame.height())));
    return ReaderWindowGeometry::fitted(moved, {nearest}, minimum);
}

} // namespace

OverlayWindowController::OverlayWindowController(ScriptLibrary* library, PlaybackController* playback,
                                                 SettingsStore* defaults, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_playback(playback)
    , m_defaults(defaults)
    , m_screenFrames(availableScreenFrames)
    , m_aboveFullScreen(std::make_unique<AboveFullScreen>())
    , m_frameWrite(new SettledWrite([this] { storeFrames(); }, this)) {
    connect(new ScreenChanges(this), &ScreenChanges::changed, this, &OverlayWindowController::keepOnScreens);
}

OverlayWindowController::~OverlayWindowController() {
    m_frameWrite->flush();
    // The windows go first, while nothing of them can still reach back into a half-destroyed controller.
    if (m_chip) {
        m_chip->removeEventFilter(this);
    }
    if (m_panel) {
        m_panel->removeEventFilter(this);
    }
    m_chip.reset();
    m_panel.reset();
}

QList<QRectF> OverlayWindowController::screenFrames() const {
    return m_screenFrames ? m_screenFrames() : QList<QRectF>();
}

QRectF OverlayWindowController::frameOf(const QWidget& window) {
    return ScreenSpace::yUpFromGlobal(QRectF(window.geometry()));
}

void OverlayWindowController::setFrame(QWidget& window, const QRectF& frame) {
    const QRectF global = ScreenSpace::globalFromYUp(frame);
    // Rounding the sides rather than the size keeps each side where the frame puts it.
    const int left = qRound(global.x());
    const int top = qRound(global.y());
    window.setGeometry(left, top, qRound(global.x() + global.width()) - left,
                       qRound(global.y() + global.height()) - top);
}

void OverlayWindowController::show() {
    if (m_chip) {
        m_chip->hide();
    }
    if (!m_panel) {
        makePanel();
    }
    setFrame(*m_panel, placedOnScreen(frameOf(*m_panel)));
    FloatingWindow::orderFrontWithoutActivating(*m_panel);
    emit readerDidShow();
}

void OverlayWindowController::close() {
    if (m_chip) {
        m_chip->hide();
    }
    if (!m_panel) {
        return;
    }
    if (m_playback) {
        m_playback->pause();
    }
    m_panel->hide();
    emit readerDidClose();
}

void OverlayWindowController::collapse() {
    if (!m_panel || !m_panel->isVisible()) {
        return;
    }
    if (m_playback) {
        m_playback->pause();
    }
    m_panel->hide();
    emit readerDidClose();
    if (!m_chip) {
        makeChip();
    }
    setFrame(*m_chip, QRectF(chipOrigin(frameOf(*m_panel)), QSizeF(m_chip->size())));
    FloatingWindow::orderFrontWithoutActivating(*m_chip);
}

void OverlayWindowController::setAppearanceRaw(const QString& raw) {
    if (m_readerView) {
        m_readerView->setAppearanceRaw(raw);
    }
    if (m_chipView) {
        m_chipView->setAppearanceRaw(raw);
    }
}

bool OverlayWindowController::eventFilter(QObject* watched, QEvent* event) {
    // The windows report their own moves and resizes, by the user or by us, so the stored place follows once
    // they settle; a window that hides has its place written at once.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        saveFrame(watched);
    } else if (event->type() == QEvent::Hide) {
        m_frameWrite->flush();
    }
    // A close request from outside (the window manager's close button or key, another program) is the
    // reader's own close: playback pauses and the close is announced, whichever window it came to. The
    // controller itself only ever hides the windows, which sends no close event.
    if (event->type() == QEvent::Close && (watched == m_panel.get() || watched == m_chip.get())) {
        close();
    }
    return QObject::eventFilter(watched, event);
}

void OverlayWindowController::makePanel() {
    auto panel = std::make_unique<ReaderPanel>();
    FloatingWindow::configure(*panel, FloatingWindow::Keyboard::OnClick);
    panel->setWindowTitle(QStringLiteral("Floating Reader"));
    panel->setMinimumSize(ReaderWindowGeometry::minimumSize.toSize());
    panel->resize(kPanelSize.toSize());

    auto* view = new OverlayReaderView(m_library, m_playback, m_defaults, panel.get());
    view->setPrepareToPlay([] { return EditorDraftRegistry::shared().runSaveCurrent(); });
    auto* layout = new QVBoxLayout(panel.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);

    connect(panel.get(), &ReaderPanel::scrollDeltas, view, &OverlayReaderView::scrollBy);
    connect(view, &OverlayReaderView::collapseRequested, this, &OverlayWindowController::collapse);
    connect(view, &OverlayReaderView::closeRequested, this, &OverlayWindowController::close);
    connect(this, &OverlayWindowController::readerDidShow, view, &OverlayReaderView::readerDidShow);
    connect(this, &OverlayWindowController::readerDidClose, view, &OverlayReaderView::readerDidClose);

    const QString& key = settingskeys::readerFrame;
    QRectF frame = m_defaults && m_defaults->contains(key) ? rectFromString(m_defaults->value(key).toString())
                                                           : defaultFrame(*panel);
    // A damaged text reads as a rectangle without size, which no screen shows.
    if (!std::isfinite(frame.width()) || !std::isfinite(frame.height()) || frame.normalized().isEmpty()) {
        frame = defaultFrame(*panel);
    }
    setFrame(*panel, placedOnScreen(frame));

    panel->installEventFilter(this);
    m_aboveFullScreen->add(*panel);
    m_readerView = view;
    m_panel = std::move(panel);
}

QRectF OverlayWindowController::defaultFrame(const ReaderPanel& panel) const {
    return defaultFrame(QSizeF(panel.size()));
}

QRectF OverlayWindowController::defaultFrame(QSizeF size) const {
    // The primary screen comes first.
    const QList<QRectF> screens = screenFrames();
    if (screens.isEmpty()) {
        return {QPointF(0, 0), size};
    }
    const QRectF& visible = screens.first();
    const double top = visible.y() + visible.height();
    return {visible.center().x() - size.width() / 2, top - size.height() - kDefaultTopInset, size.width(),
            size.height()};
}

QRectF OverlayWindowController::placedOnScreen(const QRectF& frame) const {
    const QList<QRectF> screens = screenFrames();
    if (const auto fitted = ReaderWindowGeometry::fitted(frame, screens)) {
        return *fitted;
    }
    // Left on a screen that is gone (or saved while one was), a frameless reader could never be seen or
    // dragged back again.
    if (screens.isEmpty()) {
        return frame;
    }
    const QRectF home = defaultFrame(frame.normalized().size());
    return ReaderWindowGeometry::fitted(home, screens).value_or(home);
}

void OverlayWindowController::makeChip() {
    auto chip = std::make_unique<ReaderChipPanel>();
    auto* view = new ReaderChipView(m_defaults, chip.get());
    auto* layout = new QVBoxLayout(chip.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    const QPointer<OverlayWindowController> controller(this);
    view->setExpand([controller] {
        if (controller) {
            controller->show();
        }
    });
    view->setClose([controller] {
        if (controller) {
            controller->close();
        }
    });
    chip->installEventFilter(this);
    m_aboveFullScreen->add(*chip);
    m_chipView = view;
    m_chip = std::move(chip);
}

QPointF OverlayWindowController::chipOrigin(const QRectF& readerFrame) const {
    // Inside the reader's top-right corner.
    const QPointF besideReader(readerFrame.x() + readerFrame.width() - kChipSize.width(),
                               readerFrame.y() + readerFrame.height() - kChipSize.height());
    const QString& key = settingskeys::readerChipOrigin;
    const QPointF origin =
        m_defaults && m_defaults->contains(key) ? pointFromString(m_defaults->value(key).toString()) : besideReader;
    const auto fitted = ReaderWindowGeometry::fitted(QRectF(origin, kChipSize), screenFrames(), kChipSize);
    return fitted ? QPointF(fitted->x(), fitted->y()) : besideReader;
}

void OverlayWindowController::keepOnScreens() {
    // Moved no further than onto the screens that remain: the user finds it near where it was.
    const QList<QRectF> screens = screenFrames();
    if (m_panel && m_panel->isVisible()) {
        if (const auto frame = fittedOntoNearest(frameOf(*m_panel), screens, ReaderWindowGeometry::minimumSize)) {
            setFrame(*m_panel, *frame);
        }
        saveFrame(m_panel.get());
    }
    if (m_chip && m_chip->isVisible()) {
        if (const auto frame = fittedOntoNearest(frameOf(*m_chip), screens, kChipSize)) {
            setFrame(*m_chip, *frame);
        }
        saveFrame(m_chip.get());
    }
}

void OverlayWindowController::saveFrame(const QObject* window) {
    if (!m_defaults || window == nullptr) {
        return;
    }
    if (window == m_panel.get()) {
        m_pendingFrame = stringFromRect(frameOf(*m_panel));
    } else if (window == m_chip.get()) {
        const QRectF frame = frameOf(*m_chip);
        m_pendingChipOrigin = stringFromPoint(QPointF(frame.x(), frame.y()));
    } else {
        return;
    }
    m_frameWrite->changed();
}

void OverlayWindowController::storeFrames() {
    if (!m_defaults) {
        return;
    }
    // A place already stored is not written again: the reader is taken in where it was at every show.
    const auto store = [this](const QString& name, QString& pending) {
        const QString value = std::exchange(pending, QString());
        if (!value.isNull() && !(m_defaults->contains(name) && m_defaults->value(name).toString() == value)) {
            m_defaults->setValue(name, value);
        }
    };
    store(settingskeys::readerFrame, m_pendingFrame);
    store(settingskeys::readerChipOrigin, m_pendingChipOrigin);
}

} // namespace quillora
