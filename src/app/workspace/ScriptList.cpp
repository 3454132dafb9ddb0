#include "workspace/ScriptList.h"

#include "library/ScriptLibrary.h"
#include "workspace/ScriptListRow.h"
#include "workspace/WorkspaceView.h"

#include "theme/FocusRing.h"

#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace quillora {

ScriptList::ScriptList(WorkspaceView& view, QScrollArea& area)
    : m_view(view)
    , m_area(area) {
    connect(&view.library(), &ScriptLibrary::scriptsChanged, this, [this] { m_scriptsChanged = true; });
    connect(area.verticalScrollBar(), &QScrollBar::valueChanged, this, &ScriptList::placeRows);
    area.viewport()->installEventFilter(this);
    // The list, not the area around it, holds the keyboard: the area's own keys would only scroll.
    area.setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
}

std::optional<qsizetype> ScriptList::keyTarget(int key, std::optional<qsizetype> current) const {
    const qsizetype last = m_view.library().scripts().size() - 1;
    const int step = ScriptListRow::rowHeight() + kSpacing;
    const qsizetype page = std::max(1, m_area.viewport()->height() / step - 1);
    switch (key) {
    case Qt::Key_Up:
        return current ? std::max<qsizetype>(0, *current - 1) : last;
    case Qt::Key_Down:
        return current ? std::min(last, *current + 1) : 0;
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return last;
    case Qt::Key_PageUp:
        return current ? std::max<qsizetype>(0, *current - page) : 0;
    case Qt::Key_PageDown:
        return current ? std::min(last, *current + page) : std::min(last, page - 1);
    default:
        return std::nullopt;
    }
}

void ScriptList::keyPressEvent(QKeyEvent* event) {
    const QList<ScriptDocument>& scripts = m_view.library().scripts();
    const std::optional<QUuid> selected = m_view.selectedIDBinding();
    std::optional<qsizetype> current;
    for (qsizetype i = 0; selected && i < scripts.size(); ++i) {
        if (scripts[i].id == *selected) {
            current = i;
            break;
        }
    }
    const std::optional<qsizetype> target =
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !scripts.isEmpty()
            ? keyTarget(event->key(), current)
            : std::nullopt;
    if (!target) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (target != current) {
        // As a click on the row does: unsaved changes are asked about first.
        m_view.setSelectedIDBinding(scripts[*target].id);
        // The question, whatever its answer, leaves the keyboard here.
        setFocus(Qt::OtherFocusReason);
    }
    scrollToRow(*target);
}

void ScriptList::scrollToRow(qsizetype index) {
    const int step = ScriptListRow::rowHeight() + kSpacing;
    const int top = int(index) * step;
    m_area.ensureVisible(kSideMargin, top + step / 2, 0, step / 2 + kSpacing);
}

void ScriptList::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    repaintFocusMark();
}

void ScriptList::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    repaintFocusMark();
}

void ScriptList::repaintFocusMark() {
    const bool wholeMarked = hasFocus() && !m_view.selectedIDBinding();
    if (wholeMarked || wholeMarked != m_wholeMarked) {
        m_wholeMarked = wholeMarked;
        update();
    }
    for (ScriptListRow* row : std::as_const(m_rows)) {
        if (row->isSelected()) {
            row->update();
        }
    }
}

void ScriptList::paintEvent(QPaintEvent*) {
    // The selected row carries the mark; with nothing selected, the visible part of the list does.
    if (!m_wholeMarked) {
        return;
    }
    QPainter painter(this);
    FocusRing::paint(painter, QRectF(visibleRegion().boundingRect()), ScriptListRow::kCornerRadius, this);
}

void ScriptList::refresh() {
    placeRows();
    // The mark moves between the list and a row as the selection comes and goes; the rows mark themselves.
    const bool wholeMarked = hasFocus() && !m_view.selectedIDBinding();
    if (wholeMarked != m_wholeMarked) {
        m_wholeMarked = wholeMarked;
        update();
    }
}

bool ScriptList::eventFilter(QObject* watched, QEvent* event) {
    // A taller viewport shows more rows, also when the list itself keeps its size.
    if (watched == m_area.viewport() && event->type() == QEvent::Resize) {
        placeRows();
    }
    return QWidget::eventFilter(watched, event);
}

void ScriptList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeRows();
}

void ScriptList::setContentHeight(int height) {
    if (height == m_contentHeight) {
        return;
    }
    m_contentHeight = height;
    setMinimumHeight(height);
    // The scroll area sizes the list and its scroll bar again when the list's size changes.
    resize(width(), std::max(height, m_area.viewport()->height()));
}

void ScriptList::placeRows() {
    // Resizing the list, or the scroll bar moving with it, asks again while the rows are being placed.
    if (m_placing) {
        m_placeAgain = true;
        return;
    }
    m_placing = true;
    do {
        m_placeAgain = false;
        placeRowsOnce();
    } while (m_placeAgain);
    m_placing = false;
}

void ScriptList::placeRowsOnce() {
    const QList<ScriptDocument>& scripts = m_view.library().scripts();
    const auto count = scripts.size();
    const int rowHeight = ScriptListRow::rowHeight();
    const int step = rowHeight + kSpacing;
    setContentHeight(count == 0 ? 0 : int(count) * step - kSpacing);

    const int top = m_area.verticalScrollBar()->value();
    const int bottom = top + m_area.viewport()->height();
    const qsizetype first = std::clamp<qsizetype>(top / step - kOverscanRows, 0, count);
    const qsizetype last = std::clamp<qsizetype>(bottom / step + 1 + kOverscanRows, first, count);

    QHash<QUuid, ScriptListRow*> existing;
    existing.reserve(m_rows.size());
    for (ScriptListRow* row : std::as_const(m_rows)) {
        if (auto* twin = existing.value(row->script().id)) {
            dropRow(twin);
        }
        existing.insert(row->script().id, row);
    }

    const std::optional<QUuid> selected = m_view.selectedIDBinding();
    const int rowWidth = std::max(0, width() - 2 * kSideMargin);
    QList<ScriptListRow*> placed;
    placed.reserve(last - first);
    // A row made above one that already exists comes after it among the children: the order is put right
    // below, so that the rows read top to bottom, as they are shown.
    bool outOfOrder = false;
    bool madeAny = false;
    for (qsizetype i = first; i < last; ++i) {
        const ScriptDocument& script = scripts[i];
        ScriptListRow* row = existing.take(script.id);
        if (row == nullptr) {
            row = makeRow(script, selected == script.id);
            madeAny = true;
        } else {
            outOfOrder |= madeAny;
            if (m_scriptsChanged) {
                row->setScript(script);
            }
            row->setSelected(selected == script.id);
        }
        row->setGeometry(kSideMargin, int(i) * step, rowWidth, rowHeight);
        if (row->isHidden()) {
            row->show();
        }
        placed.append(row);
    }
    for (ScriptListRow* row : std::as_const(existing)) {
        dropRow(row);
    }
    m_rows = std::move(placed);
    m_scriptsChanged = false;
    if (outOfOrder) {
        for (ScriptListRow* row : std::as_const(m_rows)) {
            row->raise();
        }
    }
}

ScriptListRow* ScriptList::makeRow(const ScriptDocument& script, bool isSelected) {
    const QUuid id = script.id;
    return new ScriptListRow(
        script, isSelected, [this, id] { m_view.setSelectedIDBinding(id); },
        [this, id] {
            // The script as the library holds it when the user asks.
            if (const auto current = m_view.library().document(id)) {
                m_view.requestTransition(EditorTransition::deleteScript(*current));
            }
        },
        this);
}

void ScriptList::dropRow(ScriptListRow* row) {
    // A row may be the sender of what led here (its menu's "Delete…"): let it finish first.
    row->hide();
    row->deleteLater();
}

} // namespace quillora
