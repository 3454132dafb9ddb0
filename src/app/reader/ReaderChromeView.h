#pragma once

#include "playback/ReaderResizeEdge.h"
#include "theme/BrandColor.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QSlider;

namespace quillora {

class PlaybackController;
class ReaderCircleButton;
class ReaderMicrophoneNotice;
class ReaderResizeGrips;
class ReaderSpeedValue;
class ReaderTransportBar;
class ReaderVoiceDot;

// The reader's controls: collapse and close buttons at the top-right corner, the microphone notice while
// the voice needs attention, and the transport bar (play, speed slider, speed value, voice dot), with the
// resize grips laid over everything. The reader view decides when the controls are visible.
class ReaderChromeView : public QWidget {
    Q_OBJECT
public:
    // Whole points per second: the workspace shows the same speed cut to its integer part, which agrees with
    // this view's rounding only on whole values.
    static constexpr int kSliderScale = 1;

    ReaderChromeView(PlaybackController* playback, QWidget* parent = nullptr);

    [[nodiscard]] bool canPlay() const { return m_canPlay; }
    void setCanPlay(bool canPlay);
    [[nodiscard]] QString status() const { return m_status; }
    void setStatus(const QString& status);
    [[nodiscard]] bool isAdjustingSpeed() const { return m_isAdjustingSpeed; }
    void setHoveredEdge(std::optional<ReaderResizeEdge> edge);

    // The voice dot's colour for the playback's state.
    [[nodiscard]] static const BrandColor& voiceColor(const PlaybackController& playback);

    // The parts, for the reader view and for tests.
    [[nodiscard]] ReaderCircleButton* playButton() const { return m_play; }
    [[nodiscard]] ReaderCircleButton* collapseButton() const { return m_collapse; }
    [[nodiscard]] ReaderCircleButton* closeButton() const { return m_close; }
    [[nodiscard]] QSlider* speedSlider() const { return m_slider; }
    [[nodiscard]] ReaderSpeedValue* speedValue() const { return m_speedValue; }
    [[nodiscard]] ReaderVoiceDot* voiceDot() const { return m_voiceDot; }
    [[nodiscard]] ReaderMicrophoneNotice* microphoneNotice() const { return m_notice; }
    [[nodiscard]] ReaderTransportBar* transportBar() const { return m_transport; }
    [[nodiscard]] ReaderResizeGrips* grips() const { return m_grips; }

signals:
    void togglePlaybackRequested();
    void collapseRequested();
    void closeRequested();
    void adjustingSpeedChanged(bool adjusting);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void setAdjustingSpeed(bool adjusting);
    void requestToggle();

    QPointer<PlaybackController> m_playback;
    bool m_canPlay = false;
    QString m_status;
    bool m_isAdjustingSpeed = false;

    ReaderCircleButton* m_collapse;
    ReaderCircleButton* m_close;
    ReaderMicrophoneNotice* m_notice;
    ReaderTransportBar* m_transport;
    ReaderCircleButton* m_play;
    QSlider* m_slider;
    ReaderSpeedValue* m_speedValue;
    ReaderVoiceDot* m_voiceDot;
    ReaderResizeGrips* m_grips;
};

} // namespace quillora
