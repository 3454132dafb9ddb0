#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillora::test {

// How long a test lets the application's event loop run: a loop that should have quit and has not by then
// counts as hung.
inline constexpr int kEventLoopLimitMs = 5000;
// What runEventLoop() returns when the limit, not the application, ended the loop.
inline constexpr int kEventLoopEndedByTest = 7;

// Calls start from the application's event loop, and runs the loop until it quits or kEventLoopLimitMs pass; the
// code exec() returned.
int runEventLoop(const std::function<void()>& start = {});

// How long a desktop tool (xdotool, wmctrl, import) may run: one that waits on the X server longer than this is
// stuck, and is ended.
inline constexpr int kToolLimitMs = 10000;

// Runs a program to its end; its standard output, trimmed, or none when it failed, crashed or ran past
// kToolLimitMs.
[[nodiscard]] std::optional<QString> tool(const QString& program, const QStringList& arguments);

} // namespace quillora::test
