// Times the first workspace window with a Secret Service that answers and with one that owns its name and never
// answers (a hung keyring daemon, with an activation file as a desktop installs it), in the same run: from the
// start of the application's objects until the window is exposed, and until a key posted to the script editor
// has been typed into it through the event loop. Each start runs in a child process on a private session bus of
// its own; the two alternate, 5 rounds, and the medians and their ratio are printed. The goal: the hung keyring's
// medians within 1.5 times the answering keyring's. Offscreen:
//   tests/support/run-test offscreen build/dev/bench/bench_keyring_stall
#include "KeyringControl.h"
#include "TestSupport.h"
#include "settings/SettingsStore.h"
#include "shell/QuilloraApplication.h"
#include "shell/WorkspaceWindow.h"
#include "workspace/WorkspaceEditorColumn.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace quillora;

namespace {

constexpr int kRounds = 5;

// One start in this process, on the session bus it was given: prints "<exposed ms> <typed ms>".
int child(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    QElapsedTimer clock;
    clock.start();
    QuilloraApplication::Environment environment;
    environment.coordinator.libraryDirectory = folder.filePath(QStringLiteral("library"));
    environment.coordinator.defaults = &settings;
    environment.coordinator.systemBus = QDBusConnection(QStringLiteral("no-system-bus"));
    environment.trayAvailable = false;
    environment.updateInfo = [] {
        return QVariantMap();
    };
    QuilloraApplication app(application, std::move(environment));
    app.window().show();
    if (!QTest::qWaitForWindowExposed(&app.window(), 60000)) {
        return 1;
    }
    const double exposed = double(clock.nsecsElapsed()) / 1e6;
    QTextEdit* editor = app.window().view()->editorColumn()->contentEditor();
    editor->setFocus();
    const QString before = editor->toPlainText();
    QCoreApplication::postEvent(editor,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")));
    QCoreApplication::postEvent(editor,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q")));
    if (!QTest::qWaitFor([&] { return editor->toPlainText() != before; }, 60000)) {
        return 1;
    }
    const double typed = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%.1f %.1f\n", exposed, typed);
    std::fflush(stdout);
    // The stalled keyring thread is never waited for.
    std::_Exit(0);
}

// A private session bus whose services come from the folder given (none: no folder); its address.
std::optional<QString> startBus(QProcess& bus, const QString& folder, const QString& serviceDirectory) {
    QFile config(folder + QStringLiteral("/bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                 "<listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>");
    if (!serviceDirectory.isEmpty()) {
        config.write("<servicedir>" + serviceDirectory.toUtf8() + "</servicedir>");
    }
    config.write("<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                              QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    if (!bus.waitForReadyRead(10000)) {
        return std::nullopt;
    }
    return QString::fromUtf8(bus.readLine().trimmed());
}

std::optional<std::pair<double, double>> timeStart(const QString& program, const QString& address) {
    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    start.setProcessEnvironment(environment);
    start.start(program, {QStringLiteral("--child")});
    if (!start.waitForFinished(120000) || start.exitCode() != 0) {
        return std::nullopt;
    }
    const QList<QByteArray> figures = start.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() != 2) {
        return std::nullopt;
    }
    return std::pair(figures.at(0).toDouble(), figures.at(1).toDouble());
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) {
        return child(argc, argv);
    }
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("normal"));
    QDir(folder.path()).mkpath(QStringLiteral("stalled/services"));

    // An unlocked gnome-keyring on the first bus.
    QProcess normalBus;
    const auto normal = startBus(normalBus, folder.filePath(QStringLiteral("normal")), {});
    if (!normal) {
        std::fprintf(stderr, "bench_keyring_stall: no dbus-daemon\n");
        return 1;
    }
    QProcess keyring;
    QProcessEnvironment keyringEnvironment = QProcessEnvironment::systemEnvironment();
    keyringEnvironment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *normal);
    keyring.setProcessEnvironment(keyringEnvironment);
    keyring.start(QStringLiteral("gnome-keyring-daemon"),
                  {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    keyring.write("test");
    keyring.closeWriteChannel();
    keyring.waitForFinished(10000);

    // On the second a keyring whose activation file is installed, and whose name a process owns that never
    // answers.
    QFile service(folder.filePath(QStringLiteral("stalled/services/org.freedesktop.secrets.service")));
    if (!service.open(QIODevice::WriteOnly)) {
        return 1;
    }
    service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n");
    service.close();
    QProcess stalledBus;
    const auto stalled = startBus(stalledBus, folder.filePath(QStringLiteral("stalled")),
                                  folder.filePath(QStringLiteral("stalled/services")));
    if (!stalled) {
        return 1;
    }
    test::StalledSecretService hung(*stalled);
    if (!hung.start()) {
        std::fprintf(stderr, "bench_keyring_stall: could not own the Secret Service's name\n");
        return 1;
    }
    // The normal keyring has taken its name by now: its first start is timed like the others.
    QThread::msleep(300);

    const QString program = QCoreApplication::applicationFilePath();
    std::vector<double> normalExposed, normalTyped, stalledExposed, stalledTyped;
    for (int round = 0; round < kRounds; ++round) {
        const auto a = timeStart(program, *normal);
        const auto b = timeStart(program, *stalled);
        if (!a || !b) {
            std::fprintf(stderr, "bench_keyring_stall: a start did not show its window or take typing\n");
            return 1;
        }
        std::printf("round %d: answering keyring exposed %.1f ms, typed %.1f ms; hung keyring exposed %.1f ms, "
                    "typed %.1f ms\n",
                    round + 1, a->first, a->second, b->first, b->second);
        normalExposed.push_back(a->first);
        normalTyped.push_back(a->second);
        stalledExposed.push_back(b->first);
        stalledTyped.push_back(b->second);
    }
    std::printf("median of %d: answering keyring exposed %.1f ms, typed %.1f ms; hung keyring exposed %.1f ms, "
                "typed %.1f ms; ratio (hung / answering) exposed %.2f, typed %.2f\n",
                kRounds, median(normalExposed), median(normalTyped), median(stalledExposed), median(stalledTyped),
                median(stalledExposed) / median(normalExposed), median(stalledTyped) / median(normalTyped));
    normalBus.kill();
    stalledBus.kill();
    normalBus.waitForFinished();
    stalledBus.waitForFinished();
    return 0;
}
