#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QSlider;

namespace quillora {

class BrandButton;
class BrandLabel;
class ControlCard;
class SwitchToggle;
class VoiceStatus;
class WorkspaceView;

// The reader controls under the editor: speed and text size, Play, mirroring, the voice mode with the
// microphone status, the panel opacity, and a note with the library's place. The sliders, the switch and
// the picker write straight to the playback controller, whose own rules clamp the values.
class WorkspaceReaderControls : public QWidget {
    Q_OBJECT
public:
    // Sliders work in whole steps: whole points per second, hundredths of a point, thousandths of the opacity.
    // The speed label shows the integer part and the reader rounds: on whole values both show one number.
    static constexpr int kSpeedScale = 1;
    static constexpr int kPointScale = 100;
    static constexpr int kOpacityScale = 1000;
    static constexpr qreal kGroundOpacity = 0.72;

    explicit WorkspaceReaderControls(WorkspaceView& view, QWidget* parent = nullptr);

    // "%lld pt/s", "%lld pt" and the opacity caption, each with the value's integer part (toward zero).
    [[nodiscard]] static QString speedText(double speed);
    [[nodiscard]] static QString fontSizeText(double fontSize);
    [[nodiscard]] static QString opacityText(double opacity);

    [[nodiscard]] ControlCard* speedCard() const { return m_speedCard; }
    [[nodiscard]] ControlCard* fontSizeCard() const { return m_fontSizeCard; }
    [[nodiscard]] QSlider* speedSlider() const { return m_speedSlider; }
    [[nodiscard]] QSlider* fontSizeSlider() const { return m_fontSizeSlider; }
    [[nodiscard]] QSlider* opacitySlider() const { return m_opacitySlider; }
    [[nodiscard]] BrandLabel* speedValue() const { return m_speedValue; }
    [[nodiscard]] BrandLabel* fontSizeValue() const { return m_fontSizeValue; }
    [[nodiscard]] BrandLabel* opacityLabel() const { return m_opacityLabel; }
    [[nodiscard]] BrandButton* playButton() const { return m_playButton; }
    [[nodiscard]] SwitchToggle* mirrorSwitch() const { return m_mirrorSwitch; }
    [[nodiscard]] QComboBox* voicePicker() const { return m_voicePicker; }
    [[nodiscard]] VoiceStatus* voiceStatus() const { return m_voiceStatus; }
    [[nodiscard]] BrandLabel* libraryCaption() const { return m_libraryCaption; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSlider* makeSlider(double lower, double upper, int scale, const QString& name, std::function<void(double)> write);
    void refreshPlayback();
    void refreshAccount();

    WorkspaceView& m_view;
    QSlider* m_speedSlider;
    QSlider* m_fontSizeSlider;
    QSlider* m_opacitySlider;
    BrandLabel* m_speedValue;
    BrandLabel* m_fontSizeValue;
    BrandLabel* m_opacityLabel;
    ControlCard* m_speedCard;
    ControlCard* m_fontSizeCard;
    BrandButton* m_playButton;
    SwitchToggle* m_mirrorSwitch;
    QComboBox* m_voicePicker;
    VoiceStatus* m_voiceStatus;
    BrandLabel* m_libraryCaption;
};

} // namespace quillora
