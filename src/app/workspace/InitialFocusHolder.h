#pragma once

#include <QWidget>

namespace quillora {

// An invisible widget that takes the keyboard focus when its window opens, so that no text field is
// focused until the user clicks into one.
class InitialFocusHolder : public QWidget {
    Q_OBJECT
public:
    explicit InitialFocusHolder(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void claimFocus();
};

} // namespace quillora
