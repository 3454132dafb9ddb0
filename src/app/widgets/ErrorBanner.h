#pragma once

#include <QWidget>

class QLabel;

namespace quillora {

// An error sentence on a coral-tinted rounded ground, led by a warning symbol. The text can be selected
// and copied.
class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 10;
    static constexpr qreal kCornerRadius = 9;
    static constexpr qreal kGroundOpacity = 0.14;
    static constexpr qreal kEdgeOpacity = 0.35;

    explicit ErrorBanner(const QString& message, QWidget* parent = nullptr);

    [[nodiscard]] QString message() const { return m_message; }
    void setMessage(const QString& message);
    [[nodiscard]] QLabel* textLabel() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showMessage(const QString& message);
    void refreshColors();

    QString m_message;
    QLabel* m_label;
};

} // namespace quillora
