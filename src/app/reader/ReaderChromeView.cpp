/*
 * Builds the reader's controls, connects them to the playback controller and mirrors its state
 * back into them. Slider input goes to the controller as a new speed, the controller's change
 * signals lead to refresh, and refresh rewrites the parts from the controller. Toggling playback,
 * collapsing and closing are only requested through signals. The controller is held by a QPointer
 * and may be null from the start or become null later, so it is checked before each use.
 */
#include "reader/ReaderChromeView.h"

#include "playback/PlaybackController.h"
#include "reader/ReaderChromeParts.h"
#include "reader/ReaderResizeGrips.h"

#include <QHBoxLayout>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

namespace quillora {

namespace {

constexpr int kPadding = 10;
constexpr int kSpacing = 6;
constexpr qreal kCornerFillOpacity = 0.72;
constexpr qreal kDisabledPlayOpacity = 0.45;

ReaderCircleButton* cornerButton(const QString& symbol, const QString& help, const QString& name, QWidget* parent) {
    const ReaderCircleButton::Look look{26, BrandColor::inkRaised().opacity(kCornerFillOpacity), BrandColor::muted(),
                                        10};
    auto* button = new ReaderCircleButton(look, symbol, parent);
    button->setToolTip(help);
    button->setAccessibleName(name);
    return button;
}

} // namespace

ReaderChromeView::ReaderChromeView(PlaybackController* playback, QWidget* parent)
    : QWidget(parent)
    , m_playback(playback) {
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);

    m_collapse = cornerButton(QStringLiteral("arrow.down.right.and.arrow.up.left"), QStringLiteral("Collapse to a dot"),
                              QStringLiteral("Collapse floating reader"), this);
    m_close = cornerButton(QStringLiteral("xmark"), QStringLiteral("Close floating reader"),
                           QStringLiteral("Close floating reader"), this);
    connect(m_collapse, &QAbstractButton::clicked, this, &ReaderChromeView::collapseRequested);
    connect(m_close, &QAbstractButton::clicked, this, &ReaderChromeView::closeRequested);

    m_notice = new ReaderMicrophoneNotice(this);

    m_transport = new ReaderTransportBar(this);
    m_play = new ReaderCircleButton({30, BrandColor::primaryButton(), BrandColor::onAccent(), 12},
                                    QStringLiteral("play.fill"), m_transport);
    m_play->setDisabledOpacity(kDisabledPlayOpacity);
    connect(m_play, &QAbstractButton::clicked, this, &ReaderChromeView::requestToggle);

    m_slider = new QSlider(Qt::Horizontal, m_transport);
    // The slider holds whole numbers, so a speed is multiplied by kSliderScale on the way in and
    // divided by it on the way out.
    m_slider->setRange(int(PlaybackController::speedRange.lower * kSliderScale),
                       int(PlaybackController::speedRange.upper * kSliderScale));
    m_slider->setAccessibleName(QStringLiteral("Reading speed"));
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_slider->setMouseTracking(true);
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
        // Follows the thumb while it is held. Other changes of value fail this test, and groove
        // clicks are picked up by the next connection.
        if (m_playback && m_slider->isSliderDown()) {
            m_playback->setSpeed(double(value) / kSliderScale);
        }
    });
    connect(m_slider, &QSlider::actionTriggered, this, [this](int) {
        // Clicks on the groove move the slider without dragging it; they set the speed too.
        if (m_playback && !m_slider->isSliderDown()) {
            // Qt emits actionTriggered after moving the slider's position but before updating its
            // value, so value() would still give the old speed here.
            m_playback->setSpeed(double(m_slider->sliderPosition()) / kSliderScale);
        }
    });
    // Adjusting lasts from the press of the thumb to its release; a speed set through the groove
    // handler above does not start it.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { setAdjustingSpeed(true); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { setAdjustingSpeed(false); });

    m_speedValue = new ReaderSpeedValue(m_transport);
    m_voiceDot = new ReaderVoiceDot(m_transport);

    auto* bar = new QHBoxLayout(m_transport);
    bar->setContentsMargins(5, 5, 14, 5);
    bar->setSpacing(10);
    bar->addWidget(m_play);
    bar->addWidget(m_slider, 1);
    bar->addWidget(m_speedValue);
    bar->addWidget(m_voiceDot);

    auto* top = new QHBoxLayout;
    top->setSpacing(kSpacing);
    top->addStretch(1);
    top->addWidget(m_collapse);
    top->addWidget(m_close);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);
    stack->addLayout(top);
    // Takes the spare height, which holds the corner buttons at the top and the notice and bar at
    // the bottom.
    stack->addStretch(1);
    // Centred; the bar widens up to its maximum, the notice takes its text's width up to its maximum.
    stack->addWidget(m_notice, 0, Qt::AlignHCenter);
    stack->addWidget(m_transport, 0, Qt::AlignHCenter);

    // Over everything, never taking input.
    m_grips = new ReaderResizeGrips(this);
    m_grips->raise();

    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // The keys work wherever the focus lies in the window, which matters because the buttons and
    // the slider refuse focus.
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, &ReaderChromeView::requestToggle);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &ReaderChromeView::closeRequested);

    if (m_playback) {
        // The loop compiles only while these four signals share one signature.
        for (const auto signal : {&PlaybackController::isPlayingChanged, &PlaybackController::isFinishedChanged,
                                  &PlaybackController::voiceReadyChanged, &PlaybackController::isSpeakingChanged}) {
            connect(m_playback, signal, this, &ReaderChromeView::refresh);
        }
        connect(m_playback, &PlaybackController::speedChanged, this, &ReaderChromeView::refresh);
        connect(m_playback, &PlaybackController::voiceModeChanged, this, &ReaderChromeView::refresh);
        connect(m_playback, &PlaybackController::microphoneStatusChanged, this, &ReaderChromeView::refresh);
    }
    // Has to follow the construction of the parts, since refresh uses them without checking.
    refresh();
}

// Governs both the play button, which refresh enables or disables, and the space key, which
// requestToggle lets through or drops.
void ReaderChromeView::setCanPlay(bool canPlay) {
    if (canPlay != m_canPlay) {
        m_canPlay = canPlay;
        refresh();
    }
}

void ReaderChromeView::setStatus(const QString& status) {
    if (status != m_status) {
        m_status = status;
        // The status is not drawn here; it reaches assistive technology as the play button's
        // description.
        m_play->setAccessibleDescription(status);
    }
}

void ReaderChromeView::setHoveredEdge(std::optional<ReaderResizeEdge> edge) {
    m_grips->setHoveredEdge(edge);
}

// The first matching test wins. Stopped playback is muted even if the voice is not ready; while
// playing, an unready voice is coral and a ready but silent one is muted again. Speech shows gold
// in the mode that pauses for it and periwinkle otherwise.
const BrandColor& ReaderChromeView::voiceColor(const PlaybackController& playback) {
    if (!playback.isPlaying()) {
        return BrandColor::muted();
    }
    if (!playback.voiceReady()) {
        return BrandColor::coral();
    }
    if (!playback.isSpeaking()) {
        return BrandColor::muted();
    }
    if (playback.voiceMode() == PlaybackController::VoiceMode::pauseWhileSpeaking) {
        return BrandColor::gold();
    }
    return BrandColor::periwinkle();
}

// Reads everything anew whichever signal arrived, so the order of the signals does not matter.
void ReaderChromeView::refresh() {
    if (!m_playback) {
        return;
    }
    const PlaybackController& playback = *m_playback;
    const bool playing = playback.isPlaying();
    // Playing is tested first, so the restart arrow appears only once playback has stopped at its
    // finish. The tooltip and accessible name still say play in that state.
    m_play->setSymbol(playing                 ? QStringLiteral("pause.fill")
                      : playback.isFinished() ? QStringLiteral("arrow.counterclockwise")
                                              : QStringLiteral("play.fill"));
    m_play->setEnabled(m_canPlay);
    m_play->setToolTip(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_play->setAccessibleName(playing ? QStringLiteral("Pause reader") : QStringLiteral("Play reader"));

    // A held thumb is left alone, or the controller's reply to a drag could move it away from the
    // pointer.
    if (!m_slider->isSliderDown()) {
        // Keeps this write silent: a speed of 42.4 puts the slider at 42, and that rounding must
        // not be taken for user input and replace the controller's value.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(qRound(playback.speed() * kSliderScale));
    }
    m_speedValue->setSpeed(playback.speed());

    // A hidden dot gives up its place in the layout, and the slider widens into it.
    m_voiceDot->setVisible(playback.voiceEnabled());
    m_voiceDot->setColor(voiceColor(playback));
    m_voiceDot->setToolTip(playback.microphoneStatus());

    // The text is set even while the notice is hidden, so it already has the right words and size
    // when it appears.
    m_notice->setText(playback.microphoneStatus());
    m_notice->setVisible(playback.voiceNeedsAttention());
}

void ReaderChromeView::setAdjustingSpeed(bool adjusting) {
    if (adjusting != m_isAdjustingSpeed) {
        // Stored before the signal goes out, so a slot that calls isAdjustingSpeed gets the new
        // state.
        m_isAdjustingSpeed = adjusting;
        emit adjustingSpeedChanged(adjusting);
    }
}

// Shared by the play button and the space key. A disabled button emits no click, but the shortcut
// does not depend on the button, so the check is needed here.
void ReaderChromeView::requestToggle() {
    if (m_canPlay) {
        emit togglePlaybackRequested();
    }
}

void ReaderChromeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grips belong to no layout, so they have to be stretched over the view by hand at each
    // resize.
    m_grips->setGeometry(rect());
}

} // namespace quillora
