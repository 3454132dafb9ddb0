/*
 * Checks that a coroutine wrapped in a SharedTask runs once and hands the same end, a value or an
 * exception, to several awaiters. The helper work counts its starts and then suspends in tick,
 * which lets a test look at a task that has started but not finished. The tests cover copies,
 * awaiters that come early or late, a task whose holder is gone, and work without a value.
 */
#include "SharedTask.h"
#include "TaskRunner.h"

#include <QCoro/QCoroTimer>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace quillora;
using quillora::test::Outcome;
using quillora::test::runTask;

namespace {

// A zero timer fires from the event loop, so the awaiting coroutine is suspended at least once
// instead of running straight through.
QCoro::Task<void> tick() {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// The count goes up before the first suspension, and QCoro starts a task at once, so it already
// reads 1 when the call returns. The counter must outlive the coroutine.
QCoro::Task<QString> work(int* runs, bool fails) {
    ++*runs;
    co_await tick();
    if (fails) {
        throw std::runtime_error("refused");
    }
    co_return QStringLiteral("done");
}

} // namespace

class TestSharedTask : public QObject {
    Q_OBJECT

private slots:
    void everyAwaiterGetsTheOneResult_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("value") << false;
        QTest::newRow("exception") << true;
    }

    void everyAwaiterGetsTheOneResult() {
        QFETCH(bool, fails);
        int runs = 0;
        const SharedTask<QString> shared(work(&runs, fails));
        QVERIFY(!shared.isFinished());
        // A copy stands for the same work and does not start it again. The awaiter with index 1
        // goes through it.
        const SharedTask<QString> copy = shared;
        QVERIFY(copy.isSameWork(shared));

        std::vector<Outcome<QString>> outcomes(3);
        std::vector<int> order;
        auto all = [&]() -> QCoro::Task<void> {
            auto awaitOne = [&](int index) -> QCoro::Task<void> {
                co_await test::detail::capture((index == 1 ? copy : shared).result(), &outcomes[index]);
                order.push_back(index);
            };
            // All three are started before the first is awaited, so they wait on the unfinished
            // work together.
            auto a = awaitOne(0);
            auto b = awaitOne(1);
            auto c = awaitOne(2);
            co_await std::move(a);
            co_await std::move(b);
            co_await std::move(c);
        };
        QCoro::waitFor(all());

        QCOMPARE(runs, 1);
        QVERIFY(shared.isFinished());
        // The awaiters resume in the order in which they began to wait.
        QCOMPARE(order, (std::vector<int>{0, 1, 2}));
        for (const auto& outcome : outcomes) {
            if (fails) {
                QCOMPARE(QString::fromStdString(outcome.errorText()).endsWith(QStringLiteral(": refused")), true);
            } else {
                QCOMPARE(*outcome.value, QStringLiteral("done"));
            }
        }

        // A late awaiter gets the same end at once.
        const auto late = runTask(shared.result());
        QCOMPARE(late.succeeded(), !fails);
        // Asking for the result after the end did not start the work again.
        QCOMPARE(runs, 1);
    }

    void workRunsOnWithoutAnyHolder() {
        int runs = 0;
        bool ended = false;
        auto observed = [&]() -> QCoro::Task<QString> {
            QString value = co_await work(&runs, false);
            ended = true;
            co_return value;
        };
        { const SharedTask<QString> dropped(observed()); }
        // The first part ran inside the braces. The rest needs the event loop, which QTRY_VERIFY
        // runs after the holder is gone; the captured locals live until then.
        QCOMPARE(runs, 1);
        QTRY_VERIFY(ended);
    }

    void voidWork() {
        int runs = 0;
        auto voidWork = [&]() -> QCoro::Task<void> {
            co_await work(&runs, false);
        };
        const SharedTask<void> shared(voidWork());
        QVERIFY(runTask(shared.result()).succeeded());
        QVERIFY(shared.isFinished());
        QCOMPARE(runs, 1);
    }
};

QTEST_GUILESS_MAIN(TestSharedTask)
#include "tst_sharedtask.moc"
