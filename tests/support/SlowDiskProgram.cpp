#include "SlowDiskProgram.h"

#include "LimitedRuns.h"
#include "TestSupport.h"
#include "X11Desktop.h"
#include "library/ScriptLibrary.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QTest>

#include <csignal>

namespace quillora::test {

namespace {

// Starts a private X server; its display name, or nothing when it did not start.
QString startServer(QProcess& server) {
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                  QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server.waitForStarted(10000)) {
        return {};
    }
    // The server writes its display number once it accepts clients.
    while (!server.canReadLine() && server.waitForReadyRead(10000)) {
    }
    const QString number = QString::fromLatin1(server.readLine()).trimmed();
    return number.isEmpty() ? QString() : QLatin1Char(':') + number;
}

// The flushes the program began so far, one line each: the call and the flushed file's path.
QStringList flushes(const QString& log) {
    return QString::fromUtf8(readFile(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

SlowDiskProgram::SlowDiskProgram(QString executable, QString slowFsyncLibrary)
    : m_executable(std::move(executable))
    , m_slowFsyncLibrary(std::move(slowFsyncLibrary)) {}

SlowDiskProgram::~SlowDiskProgram() {
    if (m_app.state() != QProcess::NotRunning) {
        m_app.kill();
        m_app.waitForFinished();
    }
    stopServer();
}

bool SlowDiskProgram::start(const Start& how) {
    if (!m_scratch.isValid()) {
        return false;
    }
    const QString runtime = m_scratch.filePath(QStringLiteral("runtime"));
    m_data = m_scratch.filePath(QStringLiteral("data"));
    m_log = m_scratch.filePath(QStringLiteral("flushes"));
    m_slowDisk = m_scratch.filePath(QStringLiteral("slow-disk"));
    if (!QDir().mkpath(m_data) || !QDir().mkpath(runtime) ||
        !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        return false;
    }
    m_display = startServer(m_server);
    if (m_display.isEmpty()) {
        qWarning("Xvfb did not start");
        return false;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_scratch.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Nothing leaves the machine: the account service is a closed loopback port.
    environment.insert(QStringLiteral("CLOUD_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("LD_PRELOAD"), m_slowFsyncLibrary);
    environment.insert(QStringLiteral("SLOW_FSYNC_MS"), QString::number(how.flushMilliseconds));
    environment.insert(QStringLiteral("SLOW_FSYNC_LOG"), m_log);
    environment.insert(QStringLiteral("SLOW_FSYNC_WHILE"), m_slowDisk);
    if (how.onlyTheLibrary) {
        environment.insert(QStringLiteral("SLOW_FSYNC_UNDER"), QDir(m_data).canonicalPath() + QLatin1Char('/'));
    }
    // A sanitizer build wants its runtime first; the preloaded library uses nothing of it.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    m_app.setProcessEnvironment(environment);
    m_app.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    if (how.ignored != 0) {
        m_app.setChildProcessModifier([ignored = how.ignored] { ::signal(ignored, SIG_IGN); });
    }
    if (how.libraryExists) {
        // Made as the program's first start makes it: the sample script, written at once.
        const ScriptLibrary library(QDir(m_data).filePath(QStringLiteral("quillora-rivuder")));
        if (!libraryFiles().contains("Sample script")) {
            return false;
        }
    }
    return launch();
}

bool SlowDiskProgram::launch() {
    m_app.start(m_executable, {});
    if (!m_app.waitForStarted(10000)) {
        return false;
    }
    // A program that has ended, or a display that is gone, fails at once rather than at the deadline.
    QDeadlineTimer deadline(20000);
    while (m_workspace.isEmpty() && !deadline.hasExpired() && m_app.state() == QProcess::Running) {
        m_workspace = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                               QStringLiteral("^Quillora Rivuder$")})
                          .section(QLatin1Char('\n'), 0, 0);
        QTest::qWait(50);
    }
    // A first start's sample is written before the disk turns slow.
    while (!libraryFiles().contains("Sample script") && !deadline.hasExpired() && m_app.state() == QProcess::Running) {
        QTest::qWait(50);
    }
    if (m_workspace.isEmpty() || !libraryFiles().contains("Sample script")) {
        qWarning("The program did not come up: %s", errorOutput().constData());
        return false;
    }
    return true;
}

void SlowDiskProgram::slowDown() const {
    QFile(m_slowDisk).open(QIODevice::WriteOnly);
}

void SlowDiskProgram::typeAndSave(const QString& text) const {
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_workspace});
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), m_workspace, QStringLiteral("600"),
             QStringLiteral("300"), QStringLiteral("click"), QStringLiteral("1")});
    key(QStringLiteral("ctrl+End"));
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    key(QStringLiteral("ctrl+s"));
}

void SlowDiskProgram::key(const QString& keys) const {
    xdotool({QStringLiteral("key"), keys});
}

qsizetype SlowDiskProgram::flushCount() const {
    return flushes(m_log).size();
}

bool SlowDiskProgram::libraryFlushBegan(qsizetype after) const {
    // The file being flushed has no name yet (it gets one once written), so its folder tells it from the settings
    // file.
    const QString libraryFolder = QDir(m_data).canonicalPath() + QLatin1Char('/');
    return flushes(m_log).mid(after).join(QLatin1Char('\n')).contains(libraryFolder);
}

bool SlowDiskProgram::handledEverything() const {
    qputenv("DISPLAY", m_display.toLocal8Bit());
    X11Desktop desktop;
    return desktop.isConnected() && desktop.waitForProgram(m_workspace.toUInt(), 10000);
}

void SlowDiskProgram::moveWorkspace(const QPoint& to) const {
    xdotool({QStringLiteral("windowmove"), m_workspace, QString::number(to.x()), QString::number(to.y())});
}

QVariant SlowDiskProgram::setting(const QString& key) const {
    const QSettings settings(m_scratch.filePath(QStringLiteral("config/Quillora/Quillora Rivuder.conf")),
                             QSettings::IniFormat);
    return settings.value(key);
}

QByteArray SlowDiskProgram::libraryFiles() const {
    QByteArray all;
    QDirIterator files(m_data, {QStringLiteral("library.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        all += readFile(files.next());
    }
    return all;
}

QByteArray SlowDiskProgram::errorOutput() {
    m_errors += m_app.readAllStandardError();
    return m_errors;
}

bool SlowDiskProgram::sanitizerReported() {
    const QByteArray errors = errorOutput();
    return errors.contains("Sanitizer") || errors.contains("runtime error");
}

void SlowDiskProgram::stopServer() {
    // Ended, not killed: its clients lose their connection all the same, and it takes its lock file and socket
    // along, which a killed one leaves for the next server to take over while another test's server may be
    // taking the same display.
    m_server.terminate();
    if (!m_server.waitForFinished(10000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

QString SlowDiskProgram::xdotool(const QStringList& arguments) const {
    qputenv("DISPLAY", m_display.toLocal8Bit());
    return tool(QStringLiteral("xdotool"), arguments).value_or(QString());
}

} // namespace quillora::test
