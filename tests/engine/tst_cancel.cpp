/*
 * Checks a cancel flag in the situations that set it: a direct call, a signal handler and another
 * thread. The signal test reaches its token through a file-level pointer, which has to be set
 * before the signal is raised and stay valid until the old handler is back.
 */
#include <QTest>
#include <QThread>

#include <csignal>

#include "cancel.h"

namespace {

// A signal handler receives just the signal number, so the token has to be reachable from here.
CancelToken *signalToken = nullptr;

extern "C" void cancelOnSignal(int)
{
    signalToken->cancel();
}

} // namespace

class TestCancel : public QObject
{
    Q_OBJECT

private slots:
    void nullTokenIsNeverCancelled()
    {
        QVERIFY(!CancelToken::cancelled(nullptr));
    }

    void cancelStaysUntilReset()
    {
        CancelToken token;
        QVERIFY(!token.isCancelled());
        token.cancel();
        token.cancel();
        QVERIFY(token.isCancelled());
        QVERIFY(CancelToken::cancelled(&token));
        token.reset();
        QVERIFY(!token.isCancelled());
    }

    // The command line cancels from its SIGINT/SIGTERM handler.
    void signalHandlerCancels_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }
    void signalHandlerCancels()
    {
        QFETCH(int, signal);
        CancelToken token;
        signalToken = &token;
        struct sigaction action = {};
        struct sigaction previous = {};
        action.sa_handler = cancelOnSignal;
        sigemptyset(&action.sa_mask);
        QCOMPARE(sigaction(signal, &action, &previous), 0);
        QCOMPARE(raise(signal), 0);
        // The old handler returns before the pointer is cleared, so cancelOnSignal cannot run on a
        // null token.
        sigaction(signal, &previous, nullptr);
        signalToken = nullptr;
        QVERIFY(token.isCancelled());
    }

    // A worker that spins on the flag sees a cancel made on another thread.
    void otherThreadSeesCancel()
    {
        CancelToken token;
        QThread *worker = QThread::create([&token] {
            while (!token.isCancelled())
                QThread::yieldCurrentThread();
        });
        worker->start();
        token.cancel();
        // The time limit turns a cancel that goes unseen into a failure instead of a hang.
        QVERIFY(worker->wait(10000));
        delete worker;
    }
};

QTEST_APPLESS_MAIN(TestCancel)
#include "tst_cancel.moc"
