/*
 * Checks which settings command SoundInputSettings picks for a given set of installed programs.
 * Each row names the installed programs and the expected command, or none. A lookup built from the
 * row replaces a search of the real system, so the outcome does not depend on the machine. The
 * same lookup goes to command() and then to open(), whose launcher only records what it is given,
 * and both must arrive at the row's command.
 */
#include "platform/SoundInputSettings.h"

#include <QTest>

using quillora::SoundInputSettings;
using Command = SoundInputSettings::Command;

// Makes the optional known to Qt's metatype system, so that it can be the type of a test column.
Q_DECLARE_METATYPE(std::optional<Command>)

class TestSoundInputSettings : public QObject {
    Q_OBJECT

private slots:
    void firstKnownInstalledProgram_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<std::optional<Command>>("expected");
        QTest::newRow("none") << QStringList() << std::optional<Command>();
        QTest::newRow("GNOME") << QStringList{QStringLiteral("gnome-control-center"), QStringLiteral("pavucontrol")}
                               << std::optional<Command>(Command{QStringLiteral("/usr/bin/gnome-control-center"),
                                                                 {QStringLiteral("sound")}});
        QTest::newRow("Plasma 5") << QStringList{QStringLiteral("kcmshell5"), QStringLiteral("pavucontrol")}
                                  << std::optional<Command>(Command{QStringLiteral("/usr/bin/kcmshell5"),
                                                                    {QStringLiteral("kcm_pulseaudio")}});
        // The older shell is listed first and the newer one is still expected: preference must not
        // follow the order of the installed list.
        QTest::newRow("Plasma 6 first") << QStringList{QStringLiteral("kcmshell5"), QStringLiteral("kcmshell6")}
                                        << std::optional<Command>(Command{QStringLiteral("/usr/bin/kcmshell6"),
                                                                          {QStringLiteral("kcm_pulseaudio")}});
        QTest::newRow("volume control") << QStringList{QStringLiteral("pavucontrol")}
                                        << std::optional<Command>(Command{QStringLiteral("/usr/bin/pavucontrol"),
                                                                          {QStringLiteral("--tab=4")}});
    }
    void firstKnownInstalledProgram() {
        QFETCH(QStringList, installed);
        QFETCH(std::optional<Command>, expected);
        // An empty string means not installed. A hit gets a fixed prefix, so "pavucontrol" becomes
        // "/usr/bin/pavucontrol", the form the expected commands use.
        const auto find = [&installed](const QString& program) {
            return installed.contains(program) ? QStringLiteral("/usr/bin/") + program : QString();
        };
        QVERIFY(SoundInputSettings::command(find) == expected);

        // Counted apart from the recorded command, because a second launch would overwrite the
        // first and go unnoticed.
        int launches = 0;
        std::optional<Command> launched;
        SoundInputSettings::open(find, [&](const Command& command) {
            ++launches;
            launched = command;
            return true;
        });
        // Nothing is started when no known program is installed.
        QCOMPARE(launches, expected ? 1 : 0);
        QVERIFY(launched == expected);
    }
};

QTEST_MAIN(TestSoundInputSettings)
#include "tst_soundinputsettings.moc"
