/*
 * Checks the message box that reports the result of an update check: its texts, its buttons and
 * how it is shown. The tests fill an UpdateCheckResult by hand, build the dialog from it and read
 * the box back. For https addresses a recorder replaces the desktop's URL handler during each
 * test, so a click on the page button leaves an address in a list and starts no browser.
 */
#include "platform/UpdateResultDialog.h"

#include <QDesktopServices>
#include <QPushButton>
#include <QtTest>

using quillora::UpdateCheckResult;
using quillora::UpdateResultDialog;
using Outcome = quillora::UpdateCheckResult::Outcome;

// Stands in for the browser: records the addresses the dialog asks to open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // QDesktopServices finds this by the name passed to setUrlHandler(), so it must stay an
    // invokable slot taking one QUrl.
    void open(const QUrl& url) { opened.append(url); }
};

class TestUpdateResultDialog : public QObject {
    Q_OBJECT

private slots:
    // URL handlers are shared by the whole process and keyed by scheme, hence the matching unset
    // in cleanup(). Only https is redirected.
    void init() {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_recorder, "open");
        m_recorder.opened.clear();
    }
    void cleanup() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void tellsTheOutcome_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QUrl>("page");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("informative");
        QTest::addColumn<bool>("canOpenPage");

        QTest::newRow("newer version with page")
            << int(Outcome::updateAvailable) << QUrl(QStringLiteral("https://example.com/2.0"))
            << QStringLiteral("A new version of Quillora Rivuder is available.")
            << QStringLiteral("Quillora Rivuder 2.0 is available — you have 1.0.0.\nhttps://example.com/2.0") << true;
        QTest::newRow("newer version without page")
            << int(Outcome::updateAvailable) << QUrl()
            << QStringLiteral("A new version of Quillora Rivuder is available.")
            << QStringLiteral("Quillora Rivuder 2.0 is available — you have 1.0.0.") << false;
        // Neither the button nor the address line may appear: the page is treated as if there were
        // none, while the new version is still reported.
        QTest::newRow("page that is not https")
            << int(Outcome::updateAvailable) << QUrl(QStringLiteral("file:///usr/bin/xterm"))
            << QStringLiteral("A new version of Quillora Rivuder is available.")
            << QStringLiteral("Quillora Rivuder 2.0 is available — you have 1.0.0.") << false;
        QTest::newRow("up to date") << int(Outcome::upToDate) << QUrl() << QStringLiteral("You're up to date.")
                                    << QStringLiteral("Quillora Rivuder 1.0.0 is the newest version available.")
                                    << false;
        QTest::newRow("failed") << int(Outcome::failed) << QUrl() << QStringLiteral("Could not check for updates.")
                                << QStringLiteral("The update feed could not be loaded.") << false;
    }

    void tellsTheOutcome() {
        QFETCH(int, outcome);
        QFETCH(QUrl, page);
        QFETCH(QString, text);
        QFETCH(QString, informative);
        QFETCH(bool, canOpenPage);
        UpdateCheckResult result;
        result.outcome = static_cast<Outcome>(outcome);
        result.runningVersion = QStringLiteral("1.0.0");
        if (result.outcome == Outcome::updateAvailable) {
            result.offeredVersion = QStringLiteral("2.0");
        }
        if (result.outcome == Outcome::failed) {
            result.errorMessage = QStringLiteral("The update feed could not be loaded.");
        }
        result.pageURL = page;
        UpdateResultDialog dialog(result);
        QCOMPARE(dialog.text(), text);
        QCOMPARE(dialog.informativeText(), informative);
        // As plain text, tags in a version or an address are displayed as typed and not
        // interpreted as rich text.
        QCOMPARE(dialog.textFormat(), Qt::PlainText);
        QCOMPARE(dialog.openPageButton() != nullptr, canOpenPage);
        QVERIFY(dialog.button(QMessageBox::Close) != nullptr);
        if (canOpenPage) {
            // open() returns at once, where exec() would block before the click.
            dialog.open();
            dialog.openPageButton()->click();
            QCOMPARE(m_recorder.opened, QList<QUrl>{page});
        }
    }

    void presentShowsWithoutBlockingAndCleansUp() {
        UpdateCheckResult result;
        result.outcome = Outcome::upToDate;
        result.runningVersion = QStringLiteral("1.0.0");
        // QPointer turns null when the dialog is deleted, which is how the test sees the cleanup
        // without owning the box.
        QPointer<UpdateResultDialog> dialog = UpdateResultDialog::present(result);
        QVERIFY(dialog->isVisible());
        dialog->button(QMessageBox::Close)->click();
        // Deletion may wait for the event loop, so this keeps processing events until the pointer
        // clears.
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(m_recorder.opened.isEmpty());
    }

private:
    UrlRecorder m_recorder;
};

QTEST_MAIN(TestUpdateResultDialog)
#include "tst_updateresultdialog.moc"
