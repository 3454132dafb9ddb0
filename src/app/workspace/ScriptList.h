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
// nothing else, and typing or switching touches none but the selected ones.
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

private:
    // Makes, moves and drops rows so that the visible part shows the library's scripts.
    void placeRows();
    void placeRowsOnce();
    ScriptListRow* makeRow(const ScriptDocument& script, bool isSelected);
    static void dropRow(ScriptListRow* row);
    void setContentHeight(int height);

    WorkspaceView& m_view;
    QScrollArea& m_area;
    QList<ScriptListRow*> m_rows;
    // The library's scripts changed since the rows last showed them.
    bool m_scriptsChanged = true;
    int m_contentHeight = -1;
    bool m_placing = false;
    bool m_placeAgain = false;
};

} // namespace quillora
