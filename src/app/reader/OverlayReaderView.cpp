/*
 * Shows the selected script scrolled to the playback offset and keeps that offset, the measured
 * sizes and the controls in step. The offset itself lives in the PlaybackController: frames,
 * scrolls and size changes go to it, and its offsetChanged signal comes back through applyOffset
 * to move the text. Scrolling needs both the text height, reported by the text layer, and the
 * viewport size, read from this widget; until both are known, no play request is started. Changes
 * that would make the next time step misleading clear the clock's last frame. Copies of the last
 * script, font size and voice mode filter out signals that bring nothing new.
 */
#include "reader/OverlayReaderView.h"

#include "settings/SettingsStore.h"

#include "library/ScriptLibrary.h"
#include "playback/ReaderChromePolicy.h"
#include "reader/ReaderChromeView.h"
#include "reader/ReaderClock.h"
#include "reader/ReaderInteractionView.h"
#include "reader/ReaderTextLayer.h"
#include "reader/ReadingMarkers.h"
#include "theme/AppearancePreference.h"
#include "theme/BrandColor.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <algorithm>

namespace quillora {

namespace {

constexpr qreal kMarkerOpacity = 0.55;

using VoiceMode = PlaybackController::VoiceMode;

} // namespace

// The child widgets are created from back to front, since Qt stacks later siblings above earlier
// ones: text, markers, then the interaction surface. m_chrome is given m_interaction in its
// constructor, so the member order in the class must keep m_interaction ahead of it.
OverlayReaderView::OverlayReaderView(ScriptLibrary* library, PlaybackController* playback, SettingsStore* settings,
                                     QWidget* parent)
    : QWidget(parent)
    , m_library(library)
    , m_playback(playback)
    , m_clock(new ReaderClock(this))
    , m_text(new ReaderTextLayer(this))
    , m_markers(new ReadingMarkers(this))
    , m_interaction(new ReaderInteractionView(this))
    , m_chrome(new ReaderChromeView(playback, m_interaction))
    , m_chromeOpacity(new QGraphicsOpacityEffect(m_chrome))
    , m_chromeFade(new QPropertyAnimation(m_chromeOpacity, "opacity", this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    m_markers->setColor(BrandColor::paper().opacity(kMarkerOpacity));
    m_chromeOpacity->setOpacity(1);
    m_chrome->setGraphicsEffect(m_chromeOpacity);
    m_chromeFade->setDuration(kControlsFadeMs);
    m_chromeFade->setEasingCurve(QEasingCurve::OutCubic);

    // These copies are taken before the change signals are connected, so a later signal that
    // repeats the starting value is recognised as no change.
    m_fontSize = playback->fontSize();
    m_voiceMode = playback->voiceMode();
    readSelectedScript();
    m_text->setFontSize(m_fontSize);
    m_text->setMirrored(playback->mirrored());
    setAppearanceRaw(settings ? appearance::storedRaw(*settings) : QString());

    connect(m_clock, &ReaderClock::frame, this, &OverlayReaderView::tick);
    connect(m_text, &ReaderTextLayer::contentHeightChanged, this, &OverlayReaderView::contentHeightChanged);

    connect(m_interaction, &ReaderInteractionView::pointerActiveChanged, this, [this](bool active) {
        m_pointerActive = active;
        refreshControls();
    });
    connect(m_interaction, &ReaderInteractionView::hoveredEdgeChanged, this,
            [this](std::optional<ReaderResizeEdge> edge) {
                m_hoveredEdge = edge;
                m_chrome->setHoveredEdge(edge);
            });
    connect(m_chrome, &ReaderChromeView::adjustingSpeedChanged, this, [this](bool adjusting) {
        m_isAdjustingSpeed = adjusting;
        refreshControls();
    });
    connect(m_chrome, &ReaderChromeView::togglePlaybackRequested, this, &OverlayReaderView::togglePlayback);
    connect(m_chrome, &ReaderChromeView::collapseRequested, this, &OverlayReaderView::collapseRequested);
    connect(m_chrome, &ReaderChromeView::closeRequested, this, &OverlayReaderView::closeRequested);

    if (m_library) {
        connect(m_library, &ScriptLibrary::scriptsChanged, this, &OverlayReaderView::scriptChanged);
        connect(m_library, &ScriptLibrary::selectedIDChanged, this, &OverlayReaderView::scriptChanged);
    }
    connect(playback, &PlaybackController::fontSizeChanged, this, &OverlayReaderView::fontSizeChanged);
    connect(playback, &PlaybackController::isPlayingChanged, this, [this] {
        // Every assignment, also of the same value: a pause or a start never jumps.
        m_clock->clearLastFrame();
        refreshControls();
    });
    // Unlike isPlayingChanged, the clock is cleared only for a mode that differs from the last one
    // seen; the controls are refreshed either way.
    connect(playback, &PlaybackController::voiceModeChanged, this, [this](VoiceMode mode) {
        if (mode != m_voiceMode) {
            m_voiceMode = mode;
            m_clock->clearLastFrame();
        }
        refreshControls();
    });
    // The loop variable has one deduced type, so only signals with the same signature can join
    // this list.
    for (const auto signal : {&PlaybackController::voiceReadyChanged, &PlaybackController::isSpeakingChanged,
                              &PlaybackController::isFinishedChanged}) {
        connect(playback, signal, this, &OverlayReaderView::refreshControls);
    }
    connect(playback, &PlaybackController::microphoneStatusChanged, this, &OverlayReaderView::refreshControls);
    connect(playback, &PlaybackController::offsetChanged, this, &OverlayReaderView::applyOffset);
    connect(playback, &PlaybackController::mirroredChanged, m_text, &ReaderTextLayer::setMirrored);
    // QWidget::update has several overloads; the empty qOverload picks the one without arguments.
    connect(playback, &PlaybackController::opacityChanged, this, qOverload<>(&QWidget::update));

    // This comes after the connections, so that a height reported while the layer takes its first
    // text reaches contentHeightChanged.
    refreshText();
    refreshControls();
}

OverlayReaderView::~OverlayReaderView() {
    // The parts report a cleared pointer when they are hidden on the way out; by then this view is gone.
    m_interaction->disconnect(this);
    m_chrome->disconnect(this);
    m_text->disconnect(this);
}

// The three sizes start at 0, so this holds only after the text has reported a height and the view
// has read its own size. tick relies on it before starting or advancing playback.
bool OverlayReaderView::configured() const {
    return m_contentHeight > 0 && m_viewportHeight > 0 && m_viewportWidth > 0;
}

QString OverlayReaderView::scriptIdentity() const {
    if (!m_scriptID) {
        return QStringLiteral("none");
    }
    return m_scriptID->toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('|') + m_scriptContent;
}

// A missing library counts as no selection. Text made only of whitespace is stored and compared
// like any other, but it is marked unreadable, which disables play and hides the markers.
bool OverlayReaderView::readSelectedScript() {
    const auto script = m_library ? m_library->selectedScript() : std::nullopt;
    const std::optional<QUuid> id = script ? std::optional(script->id) : std::nullopt;
    const QString content = script ? script->content : QString();
    // The identity is the id and the content; comparing them apart spares building a text of the whole script.
    if (id == m_scriptID && content == m_scriptContent) {
        return false;
    }
    m_scriptID = id;
    m_scriptContent = content;
    m_hasReadableContent = script && !content.trimmed().isEmpty();
    return true;
}

// Text 1000 high in a viewport of 340 gives 660; text of 200 gives 0 rather than a negative range.
double OverlayReaderView::maxOffset() const {
    return std::max(m_contentHeight - m_viewportHeight, 0.0);
}

// The stored offset may lie outside the range, so it is bounded here on each read: with a range of
// 660, 700 is shown as 660 and -5 as 0.
double OverlayReaderView::displayedOffset() const {
    return std::min(std::max(m_playback ? m_playback->offset() : 0.0, 0.0), maxOffset());
}

// The order of the checks sets the precedence: finished wins over paused, and the voice states
// matter only while playing. A voice mode that is not ready shows the microphone's status instead.
// Pausing while speaking, when ready and nobody speaks, falls out of the switch to the plain
// reading text.
QString OverlayReaderView::playbackStatus() const {
    const PlaybackController& playback = *m_playback;
    if (playback.isFinished()) {
        return QStringLiteral("Finished");
    }
    if (!playback.isPlaying()) {
        return QStringLiteral("Paused");
    }
    switch (playback.voiceMode()) {
    case VoiceMode::followSpeech:
        if (!playback.voiceReady()) {
            return playback.microphoneStatus();
        }
        return playback.isSpeaking() ? QStringLiteral("Following") : QStringLiteral("Listening");
    case VoiceMode::pauseWhileSpeaking:
        if (!playback.voiceReady()) {
            return playback.microphoneStatus();
        }
        if (playback.isSpeaking()) {
            return QStringLiteral("Paused for voice");
        }
        break;
    case VoiceMode::off:
        break;
    }
    return QStringLiteral("Reading");
}

qreal OverlayReaderView::controlsOpacity() const {
    return m_chromeOpacity->opacity();
}

// When the window controller shows a hidden panel, showEvent has already started the clock, so
// start() has to tolerate a second call; the same goes for stop() on closing.
void OverlayReaderView::readerDidShow() {
    m_clock->start();
}

void OverlayReaderView::readerDidClose() {
    m_clock->stop();
}

void OverlayReaderView::scrollBy(double delta) {
    m_playback->nudge(delta, maxOffset());
}

void OverlayReaderView::setAppearanceRaw(const QString& raw) {
    const auto preference = appearance::resolve(raw);
    // A default-constructed palette sets no role explicitly, so setPalette lets the unset ones be
    // inherited. Setting more roles here would stop them from following the application.
    QPalette palette;
    if (preference == AppearancePreference::light) {
        palette = appearance::brandPalette(BrandAppearance::light);
    } else if (preference == AppearancePreference::dark) {
        palette = appearance::brandPalette(BrandAppearance::dark);
    }
    // The reader's tint; every other role follows the application unless a scheme is fixed.
    palette.setColor(QPalette::Highlight, BrandColor::violet().resolve(BrandAppearance::dark));
    setPalette(palette);
}

void OverlayReaderView::togglePlayback() {
    if (!hasReadableContent()) {
        return;
    }
    if (m_playback->isPlaying()) {
        m_playback->pause();
        return;
    }
    // The hook runs only on the way to playing, never for a pause, and a false result leaves
    // playback untouched.
    if (!m_prepareToPlay || m_prepareToPlay()) {
        m_playback->toggle();
    }
}

void OverlayReaderView::tick(double date) {
    // The delta is taken before the early returns, so the clock sees each frame even when its time
    // is not used.
    const double elapsed = m_clock->consumeDelta(date);
    if (configured() && m_playback->isPlayRequested()) {
        // The workspace asked to play before the text was measured: start from the top now.
        m_playback->startRequestedPlay();
        // The frame that starts playback does not advance it: its elapsed time belongs to the wait
        // before the start.
        m_clock->clearLastFrame();
        return;
    }
    if (!m_playback->effectivePlaying()) {
        return;
    }
    // Text that fits the viewport has a range of 0 and is not advanced from here.
    if (configured() && maxOffset() > 0) {
        m_playback->advance(elapsed, maxOffset());
    }
}

void OverlayReaderView::scriptChanged() {
    if (!readSelectedScript()) {
        return;
    }
    // Restarting comes before the new text, because setting the text can report a new height, and
    // keepReadingPlace would then rescale the place held in the old script.
    m_playback->restart();
    m_clock->clearLastFrame();
    refreshText();
    refreshControls();
}

void OverlayReaderView::fontSizeChanged(double fontSize) {
    if (fontSize == m_fontSize) {
        return;
    }
    // The same order as for a new script: restart first, then let the layer lay out again. The
    // markers follow last, as their position and size depend on the font size.
    m_fontSize = fontSize;
    m_playback->restart();
    m_clock->clearLastFrame();
    m_text->setFontSize(fontSize);
    refreshMarkers();
}

void OverlayReaderView::viewportChanged() {
    // The text layer fills this view; its size is read from here because the layer is resized after this.
    const double width = this->width();
    const double height = this->height();
    // Only the height enters the scroll range directly, so only it clamps here. A new width acts
    // through rewrapping, which arrives as a new text height.
    if (height != m_viewportHeight) {
        m_viewportHeight = height;
        clampOffset();
        m_clock->clearLastFrame();
    }
    if (width != m_viewportWidth) {
        m_viewportWidth = width;
        m_clock->clearLastFrame();
    }
    refreshMarkers();
    applyOffset();
}

void OverlayReaderView::contentHeightChanged(qreal height) {
    m_contentHeight = height;
    keepReadingPlace();
    clampOffset();
    applyOffset();
}

// Passes the previous and the new scroll range to the controller. With a viewport of 340, text
// growing from 1000 to 1340 calls rescale(660, 1000); the first measurement passes 0 as the
// previous range. Text that fits leaves the remembered range alone, so a later, longer layout is
// rescaled from the last range that could scroll.
void OverlayReaderView::keepReadingPlace() {
    const double range = m_contentHeight - m_viewportHeight;
    if (m_contentHeight > 0 && range > 0) {
        m_playback->rescale(m_measuredScrollRange, range);
        m_measuredScrollRange = range;
    }
}

void OverlayReaderView::clampOffset() {
    // A zero step is all the view asks for: the controller ignores it, so an offset beyond a shrunken range
    // stays stored. The text shown is clamped, the next playing step finishes at the end and a scroll pulls
    // the offset in first.
    if (m_playback->offset() > maxOffset()) {
        m_playback->advance(0, maxOffset());
    }
}

void OverlayReaderView::refreshText() {
    m_text->setText(m_hasReadableContent ? m_scriptContent : QString());
    refreshMarkers();
}

void OverlayReaderView::refreshMarkers() {
    const bool shown = hasReadableContent() && m_viewportHeight > 0;
    m_markers->setVisible(shown);
    if (shown) {
        const double fontSize = m_playback->fontSize();
        // In a viewport of 340 with font size 40 the values are 68 + 24 = 92 and 12.8. The floor
        // of 32 applies to viewports lower than 160, and the floor of 8 to font sizes below 25.
        m_markers->setGeometryValues(std::max(m_viewportHeight * 0.2, 32.0) + fontSize * 0.6,
                                     std::max(fontSize * 0.32, 8.0));
    }
}

void OverlayReaderView::refreshControls() {
    const PlaybackController& playback = *m_playback;
    // Play state and status are updated before the early return below, since they can change while
    // the visibility stays the same.
    m_chrome->setCanPlay(hasReadableContent());
    m_chrome->setStatus(playbackStatus());
    const bool visible = ReaderChromePolicy::isVisible(playback.isPlaying(), m_pointerActive, m_isAdjustingSpeed,
                                                       playback.voiceNeedsAttention());
    if (visible == m_controlsVisible) {
        return;
    }
    m_controlsVisible = visible;
    // Hidden controls take no clicks: they fall through to the interaction surface.
    m_chrome->setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    m_chromeFade->stop();
    if (m_reduceMotion) {
        m_chromeOpacity->setOpacity(visible ? 1 : 0);
        return;
    }
    // The fade starts from the opacity reached so far, so reversing it midway, say at 0.4,
    // continues from there without a jump.
    m_chromeFade->setStartValue(m_chromeOpacity->opacity());
    m_chromeFade->setEndValue(visible ? 1.0 : 0.0);
    m_chromeFade->start();
}

void OverlayReaderView::applyOffset() {
    m_text->setOffset(displayedOffset());
}

void OverlayReaderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor ground = BrandColor::ink().resolve(this);
    // Only the ground takes this alpha; the text and markers are child widgets painted over it and
    // keep their own opacity.
    ground.setAlphaF(float(m_playback->opacity()));
    // Source, not source-over: the ground replaces whatever the window held, so its opacity is exact.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // This runs on every frame: the straight middle is a plain fill, and only the two strips with the
    // rounded corners are drawn as antialiased shapes.
    const qreal r = kCornerRadius;
    const QRectF bounds = rect();
    if (bounds.height() > 2 * r) {
        painter.fillRect(bounds.adjusted(0, r, 0, -r), ground);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // At a height of 340 and a radius of 14 the strips cover 0 to 14 and 326 to 340, around the
    // plain fill. At a height of 20 no middle is filled, and the strips shrink to 0 to 10 and 10
    // to 20, so they never overlap, which would blend nothing but draw the same pixels twice.
    for (const QRectF strip : {QRectF(0, 0, bounds.width(), std::min(r, bounds.height() / 2)),
                               QRectF(0, std::max(bounds.height() - r, bounds.height() / 2), bounds.width(),
                                      std::min(r, bounds.height() / 2))}) {
        QPainterPath corners;
        corners.addRoundedRect(bounds, r, r);
        QPainterPath band;
        band.addRect(strip);
        // Each strip is cut out of the full rounded rectangle, so it gets that shape's curves on
        // the outside and a straight edge towards the middle.
        painter.fillPath(corners.intersected(band), ground);
    }
}

void OverlayReaderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The new viewport first: resizing the text layer reports its new height at once, and keeping the reading
    // place compares that height with the viewport's.
    viewportChanged();
    const QRect area = rect();
    m_text->setGeometry(area);
    m_markers->setGeometry(area);
    m_interaction->setGeometry(area);
    m_chrome->setGeometry(QRect(QPoint(0, 0), area.size()));
}

void OverlayReaderView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The size is read again on showing, so the range, markers and offset are current before the
    // first frame.
    viewportChanged();
    m_clock->start();
}

void OverlayReaderView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_clock->stop();
}

} // namespace quillora
