#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class QScrollArea;

namespace quillora {

struct ScriptDocument;
class ScriptListRow;
class WorkspaceView;

// The content of the sidebar's scroll area: one row per script of the library, in library order, built
// lazily. Only the rows in and just around the visible part exist; each row belongs to one script for its
// whole life, so an edit, a rename, a deletion or a sync touches the rows of the scripts it changed and
// nothing else, and typing or switching touches none but the selected ones. The list takes the keyboard (Tab, or
// a click on a row): the arrow, Home, End and page keys choose another script the way a click does, through the
// workspace's question about unsaved changes.
class ScriptList : public QWidget {
    Q_OBJECT
public:
    // Space between rows, and from the rows to the list's sides.
    static constexpr int kSpacing = 2;
    static constexpr int kSideMargin = 10;
    // Rows kept beyond each end of the visible part, so that a small scroll finds them made.
    static constexpr int kOverscanRows = 4;

    // Lives in area as its widget; area must resize it (widgetResizable).
    ScriptList(WorkspaceView& view, QScrollArea& area);

    // Shows the library's scripts and the view's selection.
    void refresh();
    // The rows that exist now, top first.
    [[nodiscard]] const QList<ScriptListRow*>& rows() const { return m_rows; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Makes, moves and drops rows so that the visible part shows the library's scripts.
    void placeRows();
    void placeRowsOnce();
    ScriptListRow* makeRow(const ScriptDocument& script, bool isSelected);
    static void dropRow(ScriptListRow* row);
    void setContentHeight(int height);
    // The position the key chooses, from the selected one (none: nothing is selected); none for other keys.
    [[nodiscard]] std::optional<qsizetype> keyTarget(int key, std::optional<qsizetype> current) const;
    void scrollToRow(qsizetype index);
    void repaintFocusMark();

    WorkspaceView& m_view;
    QScrollArea& m_area;
    QList<ScriptListRow*> m_rows;
    // The library's scripts changed since the rows last showed them.
    bool m_scriptsChanged = true;
    int m_contentHeight = -1;
    bool m_placing = false;
    // The list itself shows the focus mark: it has the keyboard and no row is selected.
    bool m_wholeMarked = false;
    bool m_placeAgain = false;
};

} // namespace quillora
