#pragma once

#include <QWidget>

namespace quillora {

class BrandLabel;

// The card that frames one reader control: a small monospaced caption with a symbol over the content, on
// a faint rounded ground, never wider than 235.
class ControlCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaximumWidth = 235;
    static constexpr qreal kCornerRadius = 12;
    static constexpr qreal kGroundOpacity = 0.035;

    // Takes ownership of content.
    ControlCard(const QString& title, const QString& icon, QWidget* content, QWidget* parent = nullptr);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString icon() const;
    [[nodiscard]] QWidget* content() const { return m_content; }
    [[nodiscard]] BrandLabel* header() const { return m_header; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BrandLabel* m_header;
    QWidget* m_content;
};

} // namespace quillora
