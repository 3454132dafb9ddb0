/*
 * Builds the reader's settings panel under the script editor and keeps it in step with the
 * playback controller, which holds the values. A user's action on a slider, the switch or the
 * voice picker calls a playback setter; playback's change signals then lead to refreshPlayback,
 * which reads the values back into the controls and their labels. Play goes through the workspace
 * view instead, and the library caption follows the account's user. The lambdas keep references to
 * the view's playback, so the view and its playback must outlive the use of these controls.
 */
#include "workspace/WorkspaceReaderControls.h"

#include "playback/PlaybackController.h"
#include "theme/BrandColor.h"
#include "theme/QuilloraTypography.h"
#include "widgets/BrandButton.h"
#include "widgets/BrandLabel.h"
#include "widgets/BrandPicker.h"
#include "widgets/BrandSlider.h"
#include "widgets/ControlCard.h"
#include "widgets/SwitchToggle.h"
#include "workspace/VoiceStatus.h"
#include "workspace/WorkspaceAccount.h"
#include "workspace/WorkspaceView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace quillora {

namespace {

using VoiceMode = PlaybackController::VoiceMode;

constexpr qreal kRowTextSize = 11.5;
constexpr int kOpacitySliderWidth = 118;

// Supplies the picker's item texts. A mode without a case here falls through to the empty string
// and would appear as a blank item, so a new mode needs its title added.
QString voiceModeTitle(VoiceMode mode) {
    switch (mode) {
    case VoiceMode::off:
        return QStringLiteral("Fixed speed");
    case VoiceMode::followSpeech:
        return QStringLiteral("Follow my voice");
    case VoiceMode::pauseWhileSpeaking:
        return QStringLiteral("Pause while I speak");
    }
    return {};
}

// The fixed width keeps the slider beside the label from changing length as the number gains or
// loses a digit, which would shift the handle during a drag. Right alignment holds the unit at the
// trailing edge.
BrandLabel* valueLabel(int width, QWidget* parent) {
    auto* label =
        new BrandLabel(QString(), QuilloraTypography::monospaced(10, QFont::Medium), BrandColor::periwinkle(), parent);
    label->setAlignment(Qt::AlignRight);
    label->setFixedWidth(width);
    return label;
}

// The 5 × 5 coral dot before the note.
class NoteDot : public QWidget {
public:
    explicit NoteDot(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(5, 5);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // An outline in the painter's default pen would cover much of a dot this small.
        painter.setPen(Qt::NoPen);
        painter.setBrush(BrandColor::coral().resolve(this));
        painter.drawEllipse(QRectF(0, 0, 5, 5));
    }
};

// Drops the fraction toward zero: 17.9 gives 17 and -0.5 gives 0. The value must be finite and fit
// a long long, as the conversion is undefined otherwise.
long long integerPart(double value) {
    return static_cast<long long>(std::trunc(value));
}

} // namespace

QString WorkspaceReaderControls::speedText(double speed) {
    // To the nearest, as the reader shows it: a speed stored as a multiple of the base speed comes back a hair
    // under the whole number it was set to.
    return QString::asprintf("%.0f pt/s", speed);
}

// A fraction is cut off rather than rounded, so 42.9 reads "42 pt", unlike the speed text. The
// long long result is what the %lld format requires.
QString WorkspaceReaderControls::fontSizeText(double fontSize) {
    return QString::asprintf("%lld pt", integerPart(fontSize));
}

// For 0.575 the product is about 57.5 and the text says 57%; the tiny addend is far too small to
// lift a real fraction to the next percent.
QString WorkspaceReaderControls::opacityText(double opacity) {
    // A whole percent stored as a fraction can come back a hair under it (0.57 × 100 is 56.99999999999999):
    // only a part of a percent beyond that error is dropped.
    constexpr double kProductError = 1e-9;
    return QStringLiteral("PANEL OPACITY · ") + QString::number(integerPart(opacity * 100 + kProductError)) +
           QLatin1Char('%');
}

// Makes a slider for a fractional value on top of QSlider's whole-number positions: a position is
// the value times scale, and write receives the position divided by scale. With a scale of 10,
// 12.5 sits at position 125 and is written as 12.5. The steps assume that one whole unit is a
// sensible key step; a caller with a narrower range must set its own afterwards. Both connections
// copy write, so it may be a temporary.
QSlider* WorkspaceReaderControls::makeSlider(double lower, double upper, int scale, const QString& name,
                                             std::function<void(double)> write) {
    auto* slider = new BrandSlider(this);
    slider->setRange(int(std::lround(lower * scale)), int(std::lround(upper * scale)));
    slider->setSingleStep(scale);
    slider->setPageStep(scale * 10);
    slider->setAccessibleName(name);
    // Continuous: every move of the handle and every click or key on the slider writes the value.
    connect(slider, &QSlider::sliderMoved, this, [write, scale](int value) { write(double(value) / scale); });
    // This signal comes before the slider's value changes, so the new place must be read from
    // sliderPosition(): for a key step of 10 from 50 it is already 60 while value() is still 50.
    // SliderMove is left out because a drag has already been written through sliderMoved.
    connect(slider, &QSlider::actionTriggered, this, [slider, write, scale](int action) {
        if (action != QAbstractSlider::SliderMove) {
            write(double(slider->sliderPosition()) / scale);
        }
    });
    return slider;
}

WorkspaceReaderControls::WorkspaceReaderControls(WorkspaceView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view) {
    PlaybackController& playback = view.playback();
    // Must come before the rows are built, since the "Voice" label below takes font() as its own.
    setFont(QuilloraTypography::body(kRowTextSize));

    // Row 1: speed, text size, Play.
    m_speedSlider =
        makeSlider(PlaybackController::speedRange.lower, PlaybackController::speedRange.upper, kSpeedScale,
                   QStringLiteral("Reading speed"), [&playback](double value) { playback.setSpeed(value); });
    m_speedValue = valueLabel(58, this);
    auto* speed = new QWidget(this);
    auto* speedRow = new QHBoxLayout(speed);
    speedRow->setContentsMargins(0, 0, 0, 0);
    speedRow->setSpacing(8);
    speedRow->addWidget(m_speedSlider, 1);
    speedRow->addWidget(m_speedValue);
    m_speedCard =
        new ControlCard(QStringLiteral("SPEED"), QStringLiteral("gauge.with.dots.needle.50percent"), speed, this);

    m_fontSizeSlider =
        makeSlider(PlaybackController::fontSizeRange.lower, PlaybackController::fontSizeRange.upper, kPointScale,
                   QStringLiteral("Reader font size"), [&playback](double value) { playback.setFontSize(value); });
    m_fontSizeValue = valueLabel(42, this);
    auto* size = new QWidget(this);
    auto* sizeRow = new QHBoxLayout(size);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->setSpacing(8);
    sizeRow->addWidget(m_fontSizeSlider, 1);
    sizeRow->addWidget(m_fontSizeValue);
    m_fontSizeCard = new ControlCard(QStringLiteral("TEXT SIZE"), QStringLiteral("textformat.size"), size, this);

    m_playButton = new BrandButton(std::make_unique<BrandPrimaryButtonStyle>(false), QStringLiteral("Play"),
                                   QStringLiteral("play.fill"), this);
    // The help names the first of the keys that play.
    const QKeySequence playKeys(Qt::CTRL | Qt::Key_Return);
    m_playButton->setToolTip(QStringLiteral("Play in the floating reader over other apps (") +
                             playKeys.toString(QKeySequence::NativeText) + QStringLiteral(")"));
    m_playButton->setAccessibleName(QStringLiteral("Play in floating reader"));
    // A click leaves the keyboard where it was: Space after Play must not press Play again and restart the
    // reading. Tab still reaches the button.
    m_playButton->setFocusPolicy(Qt::TabFocus);
    // The button and both shortcuts lead to the same call on the view, so they start the reading
    // in the same way.
    connect(m_playButton, &QAbstractButton::clicked, this, [this] { m_view.play(); });
    // Qt gives the main Return key and the keypad's Enter different key codes, so each needs a
    // shortcut of its own. The window context lets them work while the keyboard is in the script's
    // text; a shortcut does not fire while its parent widget is hidden.
    for (const QKeySequence& keys : {playKeys, QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { m_view.play(); });
    }

    auto* row1 = new QHBoxLayout;
    row1->setSpacing(14);
    row1->addStretch(0);
    row1->addWidget(m_speedCard, 1);
    row1->addWidget(m_fontSizeCard, 1);
    row1->addWidget(m_playButton);
    row1->addStretch(0);

    // Row 2: mirroring, voice, opacity.
    m_mirrorSwitch = new SwitchToggle(QStringLiteral("Mirror text"), this);
    m_mirrorSwitch->setAccessibleName(QStringLiteral("Mirror reader text"));
    // clicked comes from a press, not from setChecked, so a refresh cannot write the mirroring
    // back to playback.
    connect(m_mirrorSwitch, &QAbstractButton::clicked, this, [&playback](bool on) { playback.setMirrored(on); });

    auto* voiceLabel = new BrandLabel(QStringLiteral("Voice"), font(), BrandColor::paper(), this);
    m_voicePicker = new BrandPicker(this);
    for (const VoiceMode mode : PlaybackController::allVoiceModes) {
        // The mode travels as the item's data, so neither the setter below nor refreshPlayback
        // depends on the items' order matching the enum's numbers.
        m_voicePicker->addItem(voiceModeTitle(mode), QVariant::fromValue(int(mode)));
    }
    m_voicePicker->setAccessibleName(QStringLiteral("Voice control"));
    // activated reports a choice made by the user, even of the item already current;
    // setCurrentIndex in a refresh does not raise it.
    connect(m_voicePicker, &QComboBox::activated, this,
            [this, &playback](int index) { playback.setVoiceMode(VoiceMode(m_voicePicker->itemData(index).toInt())); });

    m_voiceStatus = new VoiceStatus(playback.isSpeaking(), playback.microphoneStatus(), this);

    m_opacityLabel =
        new BrandLabel(QString(), QuilloraTypography::monospaced(9, QFont::Medium, 0.8), BrandColor::muted(), this);
    m_opacityLabel->setAlignment(Qt::AlignRight);
    m_opacitySlider = makeSlider(PlaybackController::opacityRange.lower, PlaybackController::opacityRange.upper,
                                 kOpacityScale, QStringLiteral("Reader background opacity"),
                                 [&playback](double value) { playback.setOpacity(value); });
    // Replaces the whole-unit steps from makeSlider, which would jump opacity by 1.0 at a time. A
    // hundredth of the scale is one percent per arrow key, and a tenth is ten percent per page
    // step.
    m_opacitySlider->setSingleStep(kOpacityScale / 100);
    m_opacitySlider->setPageStep(kOpacityScale / 10);
    m_opacitySlider->setFixedWidth(kOpacitySliderWidth);
    m_opacitySlider->setToolTip(QStringLiteral("Adjust the background from transparent to solid; text stays visible."));
    auto* opacity = new QVBoxLayout;
    opacity->setSpacing(3);
    opacity->addWidget(m_opacityLabel, 0, Qt::AlignRight);
    opacity->addWidget(m_opacitySlider, 0, Qt::AlignRight);

    auto* row2 = new QHBoxLayout;
    row2->setSpacing(17);
    row2->addWidget(m_mirrorSwitch);
    auto* picker = new QHBoxLayout;
    picker->setSpacing(6);
    picker->addWidget(voiceLabel);
    picker->addWidget(m_voicePicker);
    row2->addLayout(picker);
    // The status takes all the room left, the opacity control stays at the trailing edge.
    row2->addWidget(m_voiceStatus, 1);
    row2->addLayout(opacity);

    // Row 3: the note and where the library lives.
    auto* note = new BrandLabel(QStringLiteral("Voice control uses sound, not word recognition. Sharing a whole "
                                               "display may include the reader."),
                                QuilloraTypography::body(10), BrandColor::muted(), this);
    m_libraryCaption =
        new BrandLabel(QString(), QuilloraTypography::monospaced(8.5, QFont::Medium, 1.1), BrandColor::faint(), this);
    auto* row3 = new QHBoxLayout;
    row3->setSpacing(7);
    row3->addWidget(new NoteDot(this));
    row3->addWidget(note, 1);
    row3->addStretch(0);
    row3->addWidget(m_libraryCaption);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(26, 14, 26, 17);
    stack->setSpacing(13);
    stack->addLayout(row1);
    stack->addLayout(row2);
    stack->addLayout(row3);

    // A loop over a braced list needs its signals to share one member-pointer type; a signal with
    // another signature has to be connected separately. Whichever one arrives, the whole panel is
    // read again.
    for (const auto signal : {&PlaybackController::speedChanged, &PlaybackController::fontSizeChanged,
                              &PlaybackController::opacityChanged}) {
        connect(&playback, signal, this, &WorkspaceReaderControls::refreshPlayback);
    }
    connect(&playback, &PlaybackController::mirroredChanged, this, &WorkspaceReaderControls::refreshPlayback);
    connect(&playback, &PlaybackController::voiceModeChanged, this, &WorkspaceReaderControls::refreshPlayback);
    connect(&playback, &PlaybackController::isSpeakingChanged, this, &WorkspaceReaderControls::refreshPlayback);
    connect(&playback, &PlaybackController::microphoneStatusChanged, this, &WorkspaceReaderControls::refreshPlayback);
    connect(&view.account(), &WorkspaceAccount::userChanged, this, &WorkspaceReaderControls::refreshAccount);
    // The value labels and the caption were made empty, so these first calls fill them in without
    // waiting for a change. They must stay after the controls are created, because the refreshes
    // use them without null checks.
    refreshPlayback();
    refreshAccount();
}

// Labels are filled from playback and not from slider positions, so they show the value actually
// held, even if a setter adjusted what it was given.
void WorkspaceReaderControls::refreshPlayback() {
    const PlaybackController& playback = m_view.playback();
    const auto show = [](QSlider* slider, double value, int scale) {
        // During a drag, the handle's own writes can lead back here. Leaving a held slider alone
        // keeps the handle under the pointer, while the labels still follow the value.
        if (!slider->isSliderDown()) {
            const QSignalBlocker blocker(slider);
            // Rounding matters: 0.57 at a scale of 100 gives 56.99999999999999, which a plain cast
            // would place at 56 instead of 57. A value outside the slider's range is put at the
            // nearer end by setValue.
            slider->setValue(int(std::lround(value * scale)));
        }
    };
    show(m_speedSlider, playback.speed(), kSpeedScale);
    show(m_fontSizeSlider, playback.fontSize(), kPointScale);
    show(m_opacitySlider, playback.opacity(), kOpacityScale);
    m_speedValue->setText(speedText(playback.speed()));
    m_fontSizeValue->setText(fontSizeText(playback.fontSize()));
    m_opacityLabel->setText(opacityText(playback.opacity()));
    {
        const QSignalBlocker blocker(m_mirrorSwitch);
        m_mirrorSwitch->setChecked(playback.mirrored());
    }
    {
        const QSignalBlocker blocker(m_voicePicker);
        // A mode that is not among the items makes findData return -1, which leaves the picker
        // with nothing selected.
        m_voicePicker->setCurrentIndex(m_voicePicker->findData(int(playback.voiceMode())));
    }
    m_voiceStatus->setSpeaking(playback.isSpeaking());
    m_voiceStatus->setStatus(playback.microphoneStatus());
}

// Only whether there is a user counts here, so switching from one user to another leaves the
// caption as it is.
void WorkspaceReaderControls::refreshAccount() {
    m_libraryCaption->setText(m_view.account().user() ? QStringLiteral("ACCOUNT LIBRARY")
                                                      : QStringLiteral("ON THIS COMPUTER"));
}

// A widget paints before its children, so this ground lies behind the rows and over the column's
// backdrop.
void WorkspaceReaderControls::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), BrandColor::ink().opacity(kGroundOpacity).resolve(this));
}

} // namespace quillora
