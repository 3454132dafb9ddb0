/*
 * Checks that a quit is held back while script drafts are unsaved, by running the guard and its
 * real alert in the test process. Each test puts a hook into the shared draft registry, builds a
 * guard on qApp, and then asks it directly or quits through a running event loop. The alert blocks
 * its caller, so a poll timer armed beforehand finds it from inside its event loop, records it and
 * answers it. Registry hooks outlive a test function unless they are cleared between runs.
 */
#include "shell/DraftTerminationGuard.h"

#include "workspace/EditorDraftRegistry.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <functional>

using quillora::DraftTerminationGuard;
using quillora::EditorDraftRegistry;
using Reply = DraftTerminationGuard::TerminateReply;

namespace {

// What the alert looked like when it came up.
struct SeenAlert {
    // The other fields mean something only once this is true. Their defaults, no icon and
    // non-modal, differ from what the tests expect, so an alert that was never recorded cannot
    // match.
    bool shown = false;
    QString text;
    QString informativeText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::WindowModality modality = Qt::NonModal;
    QStringList buttons;
    QString defaultButton;
};

// The match is on the exact text, and the result is null when no button carries the title.
QPushButton* buttonTitled(QMessageBox& box, const QString& title) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

// Answers the alert once it is open, the way a user would: a click on a button, or a key.
void answerAlert(QObject* context, SeenAlert* seen, QString answer, std::function<void()> afterwards = {}) {
    // Call this before the code that opens the alert: that code returns only after the answer. The
    // timer belongs to the context, so an alert that never comes leaves no poll behind once the
    // context is destroyed.
    auto* poll = new QTimer(context);
    QObject::connect(poll, &QTimer::timeout, context, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            return;
        }
        // Stopped before the answer is given, so that events run by the click or key cannot start
        // a second pass, which would append the button titles again.
        poll->stop();
        seen->shown = true;
        seen->text = box->text();
        seen->informativeText = box->informativeText();
        seen->icon = box->icon();
        seen->modality = box->windowModality();
        for (QAbstractButton* button : box->buttons()) {
            seen->buttons << button->text();
        }
        seen->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        // "Return" and "Escape" are sent as keys to the box itself, which tests its default and
        // escape buttons; any other answer is taken as a button title.
        if (answer == QLatin1String("Return")) {
            QTest::keyClick(box, Qt::Key_Return);
        } else if (answer == QLatin1String("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (QPushButton* button = buttonTitled(*box, answer)) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        if (afterwards) {
            // Deferred to the event loop, so it runs after this handler has returned rather than
            // in the middle of the answer.
            QTimer::singleShot(0, context, afterwards);
        }
    });
    poll->start(5);
}

} // namespace

class TestDraftTerminationGuard : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        // The registry is shared by all tests, and some hooks capture a test's local counter by
        // reference; left in place, they would refer to a variable that is gone.
        EditorDraftRegistry::shared().setSaveCurrent({});
        EditorDraftRegistry::shared().setHasUnsavedDrafts({});
    }

    void registryWithoutHooksPassesEverything() {
        auto& registry = EditorDraftRegistry::shared();
        QVERIFY(!registry.saveCurrent());
        QVERIFY(!registry.hasUnsavedDrafts());
        // With no hook set, a save counts as successful and nothing counts as unsaved; with hooks
        // set, their own results come through.
        QVERIFY(registry.runSaveCurrent());
        QVERIFY(!registry.anyUnsavedDrafts());

        registry.setSaveCurrent([] { return false; });
        registry.setHasUnsavedDrafts([] { return true; });
        QVERIFY(!registry.runSaveCurrent());
        QVERIFY(registry.anyUnsavedDrafts());
        QCOMPARE(&EditorDraftRegistry::shared(), &registry);
    }

    // Before the workspace was ever shown, and whenever nothing is unsaved, the application quits at once.
    void quitsWithoutAskingWhenNothingIsUnsaved_data() {
        QTest::addColumn<bool>("hookSet");
        QTest::newRow("no hook yet") << false;
        QTest::newRow("nothing unsaved") << true;
    }

    void quitsWithoutAskingWhenNothingIsUnsaved() {
        QFETCH(bool, hookSet);
        int asked = 0;
        if (hookSet) {
            EditorDraftRegistry::shared().setHasUnsavedDrafts([&] {
                ++asked;
                return false;
            });
        }
        DraftTerminationGuard guard(*qApp);
        QObject context;
        SeenAlert seen;
        // No alert is expected here. Should one open, it is cancelled, and the test fails on the
        // reply instead of blocking.
        answerAlert(&context, &seen, DraftTerminationGuard::kCancelTitle);

        QCOMPARE(guard.applicationShouldTerminate(), Reply::terminateNow);
        QCOMPARE(asked, hookSet ? 1 : 0);
        QCoreApplication::processEvents();
        QVERIFY(!seen.shown);
    }

    void asksWhileDraftsAreUnsaved_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<Reply>("reply");
        // Cancel, Return and Escape must all keep the application running; only the explicit
        // discard lets it end.
        QTest::newRow("Cancel") << "Cancel" << Reply::terminateCancel;
        QTest::newRow("Return") << "Return" << Reply::terminateCancel;
        QTest::newRow("Escape") << "Escape" << Reply::terminateCancel;
        QTest::newRow("Discard and Quit") << "Discard and Quit" << Reply::terminateNow;
    }

    void asksWhileDraftsAreUnsaved() {
        QFETCH(QString, answer);
        QFETCH(Reply, reply);
        EditorDraftRegistry::shared().setHasUnsavedDrafts([] { return true; });
        DraftTerminationGuard guard(*qApp);
        QObject context;
        SeenAlert seen;
        answerAlert(&context, &seen, answer);

        QCOMPARE(guard.applicationShouldTerminate(), reply);
        QVERIFY(seen.shown);
        QCOMPARE(seen.text, QStringLiteral("Unsaved script changes"));
        QCOMPARE(seen.informativeText,
                 QStringLiteral("Cancel to save or review your drafts. Discard and Quit permanently discards every "
                                "unsaved draft across all accounts."));
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QCOMPARE(seen.modality, Qt::ApplicationModal);
        QCOMPARE(seen.buttons, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Discard and Quit")}));
        QCOMPARE(seen.defaultButton, QStringLiteral("Cancel"));
    }

    // QCoreApplication::quit(), which the menu's and the tray's Quit call, ends the event loop only when the
    // guard lets it.
    void quitRequestGoesThroughTheGuard_data() {
        QTest::addColumn<bool>("unsaved");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("asked");
        // 7: the test ended the loop itself after the quit was refused.
        QTest::newRow("nothing unsaved") << false << QString() << 0 << false;
        QTest::newRow("unsaved, cancelled") << true << "Cancel" << 7 << true;
        QTest::newRow("unsaved, discarded") << true << "Discard and Quit" << 0 << true;
    }

    void quitRequestGoesThroughTheGuard() {
        QFETCH(bool, unsaved);
        QFETCH(QString, answer);
        QFETCH(int, exitCode);
        QFETCH(bool, asked);
        EditorDraftRegistry::shared().setHasUnsavedDrafts([=] { return unsaved; });
        DraftTerminationGuard guard(*qApp);
        QObject context;
        SeenAlert seen;
        answerAlert(&context, &seen, answer, [&] {
            // A refused quit leaves the loop running, so the test ends it with 7. After a discard
            // the quit itself ends it with 0.
            if (answer == DraftTerminationGuard::kCancelTitle) {
                QTimer::singleShot(0, &context, [] { QCoreApplication::exit(7); });
            }
        });
        // A loop that nothing ends fails the test instead of hanging it.
        QTimer::singleShot(10000, &context, [] { QCoreApplication::exit(99); });

        // Posted so that it runs inside exec(); a quit requested before the loop starts would have
        // no effect.
        QTimer::singleShot(0, &context, [] { QCoreApplication::quit(); });
        QCOMPARE(QCoreApplication::exec(), exitCode);
        QCOMPARE(seen.shown, asked);
    }

    void closingTheLastWindowDoesNotQuit() {
        int asked = 0;
        EditorDraftRegistry::shared().setHasUnsavedDrafts([&] {
            ++asked;
            return false;
        });
        DraftTerminationGuard guard(*qApp);
        // Qt's default is true, under which closing the last window would ask the application to
        // quit.
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        QObject context;
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTimer::singleShot(0, &context, [&] { window.close(); });
        // Had the close ended the loop, exec() would have returned 0 before this timer gave 7.
        QTimer::singleShot(50, &context, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 7);
        QVERIFY(!window.isVisible());
        QCOMPARE(asked, 0);
    }
};

QTEST_MAIN(TestDraftTerminationGuard)
#include "tst_draftterminationguard.moc"
