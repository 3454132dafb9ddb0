#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace quillora {

class SettingsStore;

class BrandMark;
class ReaderChipControlView;

// The collapsed reader: the application mark, 40 × 40, with the click and drag surface over it. Its colour
// scheme follows the stored appearance.
class ReaderChipView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 40;

    // `settings` gives the stored appearance; none follows the application.
    explicit ReaderChipView(SettingsStore* settings, QWidget* parent = nullptr);

    void setExpand(std::function<void()> expand);
    void setClose(std::function<void()> close);

    [[nodiscard]] QString appearanceRaw() const { return m_appearanceRaw; }
    [[nodiscard]] BrandMark* mark() const { return m_mark; }
    [[nodiscard]] ReaderChipControlView* control() const { return m_control; }

    [[nodiscard]] QSize sizeHint() const override { return {kSize, kSize}; }

public slots:
    // "light" and "dark" fix the chip's colour scheme; anything else follows the application.
    void setAppearanceRaw(const QString& raw);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    BrandMark* m_mark;
    ReaderChipControlView* m_control;
    QString m_appearanceRaw;
};

} // namespace quillora
