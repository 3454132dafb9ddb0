#pragma once

#include <QList>
#include <QWidget>

class QScrollArea;
class QStackedWidget;

namespace quillora {

class BrandButton;
class EmptyPanel;
class ErrorBanner;
class InitialFocusHolder;
class AppearanceMenu;
class ScriptList;
class ScriptListRow;
class WorkspaceView;

// The workspace's left column: the brand header with the appearance menu, New and Import, the list of
// the scope's scripts (or an empty panel), the account button and, while there is something to say, the
// error banner with the recovery export. It changes the editor only through the view's guarded
// operations.
class WorkspaceSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 230;
    static constexpr int kIdealWidth = 270;
    static constexpr int kMaximumWidth = 340;

    explicit WorkspaceSidebar(WorkspaceView& view, QWidget* parent = nullptr);

    // Shows the view's and the library's current state.
    void refresh();

    [[nodiscard]] AppearanceMenu* appearanceMenu() const { return m_appearanceMenu; }
    [[nodiscard]] BrandButton* newButton() const { return m_newButton; }
    [[nodiscard]] BrandButton* importButton() const { return m_importButton; }
    [[nodiscard]] BrandButton* accountButton() const { return m_accountButton; }
    [[nodiscard]] BrandButton* exportButton() const { return m_exportButton; }
    [[nodiscard]] ErrorBanner* banner() const { return m_banner; }
    [[nodiscard]] bool isBannerShown() const;
    [[nodiscard]] EmptyPanel* emptyPanel() const { return m_emptyPanel; }
    [[nodiscard]] bool isListShown() const;
    // The rows that exist now, top first: those on screen and a few around them.
    [[nodiscard]] const QList<ScriptListRow*>& rows() const;
    [[nodiscard]] InitialFocusHolder* focusHolder() const { return m_focusHolder; }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshRows();
    void refreshAccount();

    WorkspaceView& m_view;
    AppearanceMenu* m_appearanceMenu;
    BrandButton* m_newButton;
    BrandButton* m_importButton;
    QStackedWidget* m_listStack;
    QScrollArea* m_scrollArea;
    ScriptList* m_list;
    EmptyPanel* m_emptyPanel;
    InitialFocusHolder* m_focusHolder;
    BrandButton* m_accountButton;
    QWidget* m_bannerArea;
    ErrorBanner* m_banner;
    BrandButton* m_exportButton;
};

} // namespace quillora
