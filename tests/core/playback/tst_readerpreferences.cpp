/*
 * Checks that opacity and mirroring are carried from one run to the next through an ini file in a
 * temporary folder. ReaderPreferences works on a settings store it is given: save() writes the two
 * values there, and restore() applies what it finds to a playback controller. The tests end the
 * writing object before they open a second store on the same path, which stands for the next
 * launch. Stored values that cannot be used must leave the controller as it was.
 */
#include "playback/PlaybackController.h"
#include "playback/ReaderPreferences.h"
#include "settings/SettingsStore.h"

#include "TestSupport.h"

#include <QSettings>
#include <QTest>

using quillora::PlaybackController;
using quillora::ReaderPreferences;
using quillora::SettingsStore;

class TestReaderPreferences : public QObject {
    Q_OBJECT
private slots:
    void restoresWithNothingStored();
    void restore_data();
    void restore();
    void saveThenRestoreFromTheFile();
};

void TestReaderPreferences::restoresWithNothingStored() {
    const quillora::test::TempFolder folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    PlaybackController playback;
    ReaderPreferences(settings).restore(playback);
    // With neither key stored, restoring keeps the controller's own defaults.
    QCOMPARE(playback.opacity(), 0.92);
    QCOMPARE(playback.mirrored(), false);
}

void TestReaderPreferences::restore_data() {
    QTest::addColumn<QVariant>("opacity");
    QTest::addColumn<QVariant>("mirrored");
    QTest::addColumn<double>("expectedOpacity");
    QTest::addColumn<bool>("expectedMirrored");

    QTest::newRow("stored values") << QVariant(0.5) << QVariant(true) << 0.5 << true;
    QTest::newRow("opacity above one is clamped") << QVariant(3.0) << QVariant(false) << 1.0 << false;
    QTest::newRow("negative opacity is clamped") << QVariant(-2) << QVariant() << 0.0 << true;
    // A stored 0 is a real value and must not be mistaken for a missing one.
    QTest::newRow("integer opacity") << QVariant(0) << QVariant() << 0.0 << true;
    QTest::newRow("text under mirrored") << QVariant() << QVariant(QStringLiteral("maybe")) << 0.3 << true;
    QTest::newRow("number under mirrored") << QVariant() << QVariant(1) << 0.3 << true;
    QTest::newRow("text under opacity") << QVariant(QStringLiteral("dim")) << QVariant(false) << 0.3 << false;
    QTest::newRow("list under opacity") << QVariant(QStringList{QStringLiteral("0.5")}) << QVariant() << 0.3 << true;
    QTest::newRow("bytes under opacity") << QVariant(QByteArray("\x01\x02")) << QVariant() << 0.3 << true;
}

void TestReaderPreferences::restore() {
    QFETCH(QVariant, opacity);
    QFETCH(QVariant, mirrored);
    QFETCH(double, expectedOpacity);
    QFETCH(bool, expectedMirrored);

    const quillora::test::TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("settings.ini"));
    {
        // The inner scope matters: QSettings writes out pending changes when it is destroyed, so
        // the writer has to be gone before the store below opens the file.
        QSettings writer(path, QSettings::IniFormat);
        if (opacity.isValid()) {
            writer.setValue(QStringLiteral("quillora.mac.reader.opacity"), opacity);
        }
        if (mirrored.isValid()) {
            writer.setValue(QStringLiteral("quillora.mac.reader.mirrored"), mirrored);
        }
    }
    // A fresh store reads the file back, as at the next launch.
    SettingsStore settings(path, QSettings::IniFormat);
    PlaybackController playback;
    // Both presets differ from the defaults of 0.92 and false, so a value left alone can be told
    // from one reset to its default.
    playback.setOpacity(0.3);
    playback.setMirrored(true);
    ReaderPreferences(settings).restore(playback);
    QCOMPARE(playback.opacity(), expectedOpacity);
    QCOMPARE(playback.mirrored(), expectedMirrored);
}

void TestReaderPreferences::saveThenRestoreFromTheFile() {
    const quillora::test::TempFolder folder;
    const QString path = folder.filePath(QStringLiteral("settings.ini"));
    {
        SettingsStore settings(path, QSettings::IniFormat);
        const ReaderPreferences preferences(settings);
        // The preferences refer to the caller's store rather than to a copy, so the store has to
        // outlive them.
        QCOMPARE(&preferences.defaults(), &settings);
        preferences.save(0.35, true);
        // Saved values can be read through the store at once, before anything is reopened.
        QCOMPARE(settings.value(QStringLiteral("quillora.mac.reader.opacity")).toDouble(), 0.35);
        QCOMPARE(settings.value(QStringLiteral("quillora.mac.reader.mirrored")).toBool(), true);
    }
    // The next run's store reads what this one wrote.
    SettingsStore reopened(path, QSettings::IniFormat);
    PlaybackController playback;
    ReaderPreferences(reopened).restore(playback);
    QCOMPARE(playback.opacity(), 0.35);
    QCOMPARE(playback.mirrored(), true);
    // Saving writes these two keys and nothing else.
    QCOMPARE(reopened.allKeys().size(), 2);
}

QTEST_GUILESS_MAIN(TestReaderPreferences)
#include "tst_readerpreferences.moc"
