// Times a cold start of the application's executable: from the process start until the X server maps the
// workspace window, with the CPU time the process used until then, and the resident memory (VmRSS) once the
// window is shown and again a second later. Each run is a first start on fresh data and settings folders.
// Prints each run and the medians of 5. Needs an X server without another instance of the application:
//   tests/support/run-test xvfb-keyring build/release/bench/bench_startup
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kRuns = 5;
constexpr int kTimeoutMs = 20000;
const QByteArray kTitle = QByteArrayLiteral("Quillora Rivuder");

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t result = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return result;
}

QByteArray windowTitle(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name, xcb_atom_t utf8) {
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

// Waits for the map of a top-level window titled kTitle; the milliseconds on timer, or nothing.
std::optional<double> waitForWorkspace(xcb_connection_t* connection, const QElapsedTimer& timer) {
    const xcb_atom_t name = atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (timer.elapsed() < kTimeoutMs) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
            free(event);
            if (mapped && windowTitle(connection, window, name, utf8) == kTitle) {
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

double residentMiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return -1;
}

// User and system CPU time the process has used, in milliseconds: on a busy machine the work of the start
// without the time spent waiting for a core.
double cpuMs(qint64 pid) {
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fprintf(stderr, "bench_startup: no X server (run it under tests/support/run-test xvfb-keyring)\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    std::vector<double> shown, cpuShown, rssShown, rssSettled;
    for (int run = 0; run < kRuns; ++run) {
        QTemporaryDir folders;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folders.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folders.filePath(QStringLiteral("cache")));
        // Nothing leaves the machine: the account service is a closed loopback port.
        environment.insert(QStringLiteral("CLOUD_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.setStandardOutputFile(QProcess::nullDevice());
        app.setStandardErrorFile(QProcess::nullDevice());

        QElapsedTimer timer;
        timer.start();
        app.start(QStringLiteral(QUILLORA_APP_EXECUTABLE), {});
        const std::optional<double> ms = waitForWorkspace(connection, timer);
        if (!ms) {
            std::fprintf(stderr, "bench_startup: the workspace window did not appear\n");
            app.kill();
            app.waitForFinished();
            return 1;
        }
        const double rss = residentMiB(app.processId());
        const double cpu = cpuMs(app.processId());
        QThread::msleep(1000);
        const double settled = residentMiB(app.processId());
        std::printf("run %d: workspace window mapped after %.1f ms (%.0f ms of CPU), VmRSS %.1f MiB (%.1f MiB one "
                    "second later)\n",
                    run + 1, *ms, cpu, rss, settled);
        shown.push_back(*ms);
        cpuShown.push_back(cpu);
        rssShown.push_back(rss);
        rssSettled.push_back(settled);

        app.terminate();
        if (!app.waitForFinished(5000)) {
            app.kill();
            app.waitForFinished();
        }
    }
    std::printf("median of %d: start to workspace window %.1f ms (%.0f ms of CPU); VmRSS %.1f MiB when shown, "
                "%.1f MiB a second later\n",
                kRuns, median(shown), median(cpuShown), median(rssShown), median(rssSettled));
    xcb_disconnect(connection);
    return 0;
}
