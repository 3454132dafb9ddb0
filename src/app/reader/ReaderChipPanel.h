#pragma once

#include <QWidget>

namespace quillora {

// The window of the collapsed reader: a 40 × 40 floating panel above all other windows, on every desktop,
// that never takes the keyboard focus. The window controller gives it its content and places it.
class ReaderChipPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 40;

    explicit ReaderChipPanel(QWidget* parent = nullptr);
};

} // namespace quillora
