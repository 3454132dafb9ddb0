#pragma once

// A workspace view over a real library in a private folder, with a fake account and dialogs the test
// answers. Shared by the workspace tests.

#include "TestSupport.h"
#include "library/ScriptImportError.h"
#include "library/ScriptLibrary.h"
#include "playback/PlaybackController.h"
#include "settings/SettingsStore.h"
#include "theme/BrandResources.h"
#include "widgets/BrandButton.h"
#include "workspace/ScriptListRow.h"
#include "workspace/WorkspaceAccount.h"
#include "workspace/WorkspaceDialogs.h"
#include "workspace/WorkspaceSidebar.h"
#include "workspace/WorkspaceView.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDir>
#include <QSplitterHandle>
#include <QTest>

#include <functional>
#include <initializer_list>
#include <memory>

namespace quillora::test {

class FakeAccount final : public WorkspaceAccount {
public:
    [[nodiscard]] std::optional<CloudUser> user() const override { return m_user; }
    void setUser(const std::optional<CloudUser>& user) {
        m_user = user;
        emit userChanged(user);
    }

private:
    std::optional<CloudUser> m_user;
};

// Answers each question from a queue (none: dismissed) and records what was asked.
class ScriptedDialogs final : public WorkspaceDialogs {
public:
    std::optional<int> confirm(QWidget*, const WorkspaceConfirmation& confirmation) override {
        asked.append(confirmation);
        if (whileAsking) {
            whileAsking(confirmation);
        }
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    std::optional<QString> chooseImportFile(QWidget*) override {
        ++importPanels;
        return importFiles.isEmpty() ? std::nullopt : importFiles.takeFirst();
    }
    std::optional<QString> chooseRecoveryExportFile(QWidget*) override {
        ++exportPanels;
        return exportFiles.isEmpty() ? std::nullopt : exportFiles.takeFirst();
    }

    // Answers: 0 is the first (destructive) button, 1 the cancel button.
    QList<std::optional<int>> answers;
    QList<std::optional<QString>> importFiles;
    QList<std::optional<QString>> exportFiles;
    QList<WorkspaceConfirmation> asked;
    int importPanels = 0;
    int exportPanels = 0;
    std::function<void(const WorkspaceConfirmation&)> whileAsking;
};

// Sibling widgets below root that are shown and overlap, named by class; a scroll area's insides and the
// children of the layered widgets (which stack on purpose) are not looked into.
inline QStringList overlappingSiblings(const QWidget* root, const QList<const QWidget*>& layered = {}) {
    QStringList overlaps;
    if (layered.contains(root) || qobject_cast<const QAbstractScrollArea*>(root)) {
        return overlaps;
    }
    QList<const QWidget*> shown;
    for (const QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A splitter's handle reaches over its neighbours to be easier to grab, on purpose.
        if (child->isVisible() && !child->isWindow() && !child->geometry().isEmpty() &&
            !qobject_cast<const QSplitterHandle*>(child)) {
            shown.append(child);
        }
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            if (shown[i]->geometry().intersects(shown[j]->geometry())) {
                overlaps.append(QStringLiteral("%1 over %2 in %3")
                                    .arg(QString::fromLatin1(shown[i]->metaObject()->className()),
                                         QString::fromLatin1(shown[j]->metaObject()->className()),
                                         QString::fromLatin1(root->metaObject()->className())));
            }
        }
        overlaps += overlappingSiblings(shown[i], layered);
    }
    return overlaps;
}

inline constexpr int kDiscard = 0;
inline constexpr int kKeepEditing = 1;
inline constexpr int kDeleteScript = 0;
inline constexpr int kCancelDelete = 1;

struct WorkspaceFixture {
    // A library with the given scripts (titles and contents) in the guest scope, the first selected;
    // none gives an empty library.
    WorkspaceFixture(std::initializer_list<std::pair<const char*, const char*>> scripts = {}) {
        BrandResources::registerFonts();
        settings =
            std::make_unique<SettingsStore>(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        library = std::make_unique<ScriptLibrary>(folder.filePath(QStringLiteral("library")));
        // Replace the first-run sample with the test's own scripts.
        const auto seeded = library->scripts();
        for (const auto& script : scripts) {
            ids.append(library->createScript(QString::fromUtf8(script.first), QString::fromUtf8(script.second)));
        }
        for (const auto& sample : seeded) {
            library->deleteScript(sample.id);
        }
        library->setSelectedID(ids.isEmpty() ? std::nullopt : std::optional(ids.first()));
        makeView();
    }

    // Reads the library again from its folder, as the next launch does, under a new view.
    void relaunch() {
        view.reset();
        library.reset();
        library = std::make_unique<ScriptLibrary>(folder.filePath(QStringLiteral("library")));
        makeView();
    }

    // Leaves the library file unreadable, so that the next launch blocks saving.
    void damageLibraryFile() const {
        QFile file(library->directory(library->accountID()) + QStringLiteral("/library.json"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(kDamagedLibrary) == kDamagedLibrary.size());
    }

    static inline const QByteArray kDamagedLibrary = QByteArrayLiteral("{ \"scripts\": [ damaged");

    void show() {
        view->resize(1040, 720);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        settle();
    }

    // Lets the view handle what the library announced.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    void signIn(const QUuid& accountID) {
        CloudUser user;
        user.id = accountID;
        user.email = QStringLiteral("reader@example.com");
        account.setUser(user);
        library->useAccountScope(accountID);
        settle();
    }

    void signOut() {
        account.setUser(std::nullopt);
        library->useAccountScope(std::nullopt);
        settle();
    }

    [[nodiscard]] ScriptListRow* row(const QUuid& id) const {
        for (ScriptListRow* row : view->sidebar()->rows()) {
            if (row->script().id == id) {
                return row;
            }
        }
        return nullptr;
    }

    void click(QWidget* widget) const {
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
        settle();
    }

    // Makes every later write of the library fail: its file's place is taken by a folder.
    void breakLibraryWrites() const {
        const QString file = library->directory(library->accountID()) + QStringLiteral("/library.json");
        QFile::remove(file);
        QVERIFY(QDir().mkpath(file + QStringLiteral("/taken")));
    }

    void repairLibraryWrites() const {
        const QString file = library->directory(library->accountID()) + QStringLiteral("/library.json");
        QVERIFY(QDir(file).removeRecursively());
    }

    void makeView() {
        auto scripted = std::make_unique<ScriptedDialogs>();
        dialogs = scripted.get();
        view = std::make_unique<WorkspaceView>(
            *library, playback, account, *settings, [this] { ++overlayShows; }, [this] { ++accountShows; },
            std::move(scripted));
    }

    TempFolder folder;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<ScriptLibrary> library;
    PlaybackController playback;
    FakeAccount account;
    ScriptedDialogs* dialogs = nullptr;
    QList<QUuid> ids;
    int overlayShows = 0;
    int accountShows = 0;
    std::unique_ptr<WorkspaceView> view;
};

} // namespace quillora::test
