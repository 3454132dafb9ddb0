#pragma once

// Starting the application's executable as a user does and watching it from outside: the time until the X
// server maps the workspace window, the CPU time the process used until then and its resident memory.
// Shared by the benchmarks that time a start.

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace quillora::bench {

inline constexpr int kStartTimeoutMs = 60000;
inline const QByteArray kWorkspaceTitle = QByteArrayLiteral("Quillora Rivuder");

inline xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return result;
}

inline QByteArray windowTitle(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t utf8) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, name, utf8, 0, 256), nullptr);
    QByteArray title;
    if (reply != nullptr) {
        title =
            QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
        free(reply);
    }
    return title;
}

// Waits for the map of a top-level window titled kWorkspaceTitle; the milliseconds on timer, or nothing.
inline std::optional<double> waitForWorkspace(xcb_connection_t* connection, const QElapsedTimer& timer) {
    const xcb_atom_t name = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (timer.elapsed() < kStartTimeoutMs) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
            free(event);
            if (mapped && windowTitle(connection, window, name, utf8) == kWorkspaceTitle) {
                return double(timer.nsecsElapsed()) / 1e6;
            }
        }
        if (xcb_connection_has_error(connection) != 0) {
            return std::nullopt;
        }
        poll(&descriptor, 1, 50);
    }
    return std::nullopt;
}

// A line of /proc/<pid>/status such as "VmRSS:" in MiB; -1 when it cannot be read.
inline double statusMiB(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

inline double residentMiB(qint64 pid) {
    return statusMiB(pid, "VmRSS:");
}

// User and system CPU time the process has used, in milliseconds: on a busy machine the work of the start
// without the time spent waiting for a core.
inline double cpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The fields after the command name, which ends at the last ')': utime and stime are the 12th and 13th.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return -1;
    }
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// An X connection that hears every top-level window being mapped.
struct MapWatcher {
    xcb_connection_t* connection = nullptr;

    MapWatcher() {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) != 0) {
            return;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
    }
    ~MapWatcher() { xcb_disconnect(connection); }
    MapWatcher(const MapWatcher&) = delete;
    MapWatcher& operator=(const MapWatcher&) = delete;

    [[nodiscard]] bool isValid() const { return xcb_connection_has_error(connection) == 0; }
};

// One start of the executable.
struct StartFigures {
    double shownMs = 0;
    double cpuMs = 0;
    double rssMiB = 0;
    // One second after the window was shown.
    double settledRssMiB = 0;
};

// Starts the executable with the given data, config and cache folders (XDG_*_HOME) on the X server, waits for
// its workspace window and ends it, with the variables of extra added to its environment. Nothing leaves the
// machine: the account service is a closed loopback port.
inline std::optional<StartFigures> startApplication(const QString& executable, MapWatcher& watcher,
                                                    const QString& dataHome, const QString& configHome,
                                                    const QString& cacheHome,
                                                    const QProcessEnvironment& extra = QProcessEnvironment()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    environment.insert(QStringLiteral("CLOUD_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.setStandardErrorFile(QProcess::nullDevice());

    QElapsedTimer timer;
    timer.start();
    app.start(executable, {});
    const std::optional<double> ms = waitForWorkspace(watcher.connection, timer);
    std::optional<StartFigures> figures;
    if (ms) {
        figures = StartFigures{*ms, cpuMs(app.processId()), residentMiB(app.processId()), 0};
        QThread::msleep(1000);
        figures->settledRssMiB = residentMiB(app.processId());
    }
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished();
    }
    return figures;
}

} // namespace quillora::bench
