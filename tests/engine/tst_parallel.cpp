#include <QDir>
#include <QTest>

#include "parallel.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

// The engine's parallel loops, on real threads.
class TestParallel : public QObject
{
    Q_OBJECT

private slots:
    // An item that throws (out of memory, typically) must not end the process from a worker
    // thread: the caller gets the exception, in every kind of loop and whatever the thread count,
    // and no item from the failed one on is reported as done.
    void anExceptionReachesTheCaller_data()
    {
        QTest::addColumn<QString>("loop");
        QTest::addColumn<int>("threads");
        for (const char *loop : {"parallelFor", "parallelForOrdered", "ParallelRun"}) {
            QTest::addRow("%s, one thread", loop) << QString::fromLatin1(loop) << 1;
            QTest::addRow("%s, four threads", loop) << QString::fromLatin1(loop) << 4;
        }
    }

    void anExceptionReachesTheCaller()
    {
        QFETCH(QString, loop);
        QFETCH(int, threads);
        constexpr int count = 2000;
        constexpr int failing = 37;
        std::atomic<int> ran{0};
        auto body = [&](int i) {
            ++ran;
            if (i == failing)
                throw std::bad_alloc();
        };
        std::vector<int> reported;
        bool caught = false;
        try {
            if (loop == QLatin1String("parallelFor")) {
                parallelFor(threads, count, body);
            } else if (loop == QLatin1String("parallelForOrdered")) {
                parallelForOrdered(threads, count, body, [&](int i) { reported.push_back(i); });
            } else {
                ParallelRun run(threads, count, body);
                run.join();
            }
        } catch (const std::bad_alloc &) {
            caught = true;
        }
        QVERIFY(caught);
        if (threads == 1)
            QCOMPARE(ran.load(), failing + 1); // nothing after the failed item
        // Items are reported in order and never from the failed one on.
        for (size_t k = 0; k < reported.size(); ++k)
            QCOMPARE(reported[k], int(k));
        QVERIFY(reported.size() <= size_t(failing));
        if (threads == 1 && loop == QLatin1String("parallelForOrdered"))
            QCOMPARE(reported.size(), size_t(failing));
    }

    // Asking for far more threads than cores creates at most maximumThreads() of them.
    void threadsAreCapped()
    {
        std::atomic<int> sum{0};
        parallelFor(100000, 20000, [&](int i) { sum += i % 3; });
        parallelForOrdered(100000, 20000, [&](int i) { sum += i % 5; }, {});
        const int threadsNow = int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
        QVERIFY2(threadsNow <= maximumThreads() + 4, qPrintable(QString::number(threadsNow)));
    }
};

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
