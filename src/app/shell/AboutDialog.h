#pragma once

#include <QDialog>

class QAbstractButton;

namespace quillora {

// "About Quillora Rivuder": the mark, the name with the version, and OK. A window manager cuts a title its
// window is too narrow for, so the dialog is as wide as its title needs in the brand's text face at a title
// bar's size, plus the room title bars give their icon and buttons. OK is the default: Return closes it.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("About Quillora Rivuder");
    // A title bar's text is about this size, bold.
    static constexpr qreal kTitleTextSize = 15;
    // What a title bar keeps for its icon, its buttons and their margins.
    static constexpr int kTitleBarAllowance = 180;

    explicit AboutDialog(const QString& version, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QAbstractButton* m_ok = nullptr;
};

} // namespace quillora
