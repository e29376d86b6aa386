// One instance per user: a second start hands its files to the first, activates it and exits 0,
// in-process and with the real program.
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include "shell/CSingleInstance.h"
#include "tests/testsupport/TempHome.h"

class TestSingleInstance : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempHome> home_;

 private slots:
  void init() { home_ = std::make_unique<TempHome>(); }
  void cleanup() { home_.reset(); }

  void aSecondClaimFailsAndActivatesTheFirst() {
    CSingleInstance first;
    QVERIFY(first.Claim());
    QSignalSpy activated(&first, &CSingleInstance::activationRequested);
    CSingleInstance second;
    QVERIFY(!second.Claim());
    // The answer needs the first instance's event loop, so the asking runs on its own thread.
    std::atomic<bool> answered{false};
    std::thread asker([&] { answered = CSingleInstance().ActivateRunningInstance(5000); });
    QTRY_COMPARE(activated.count(), 1);
    QTRY_VERIFY(answered.load());
    asker.join();
  }

  void theLockGoesWithTheInstance() {
    {
      CSingleInstance first;
      QVERIFY(first.Claim());
    }
    CSingleInstance again;
    QVERIFY(again.Claim());  // the socket left behind does not stop a new instance
  }

  void aSecondStartHandsItsFilesToTheFirst() {
    CSingleInstance first;
    QVERIFY(first.Claim());
    QSignalSpy received(&first, &CSingleInstance::filesReceived);
    QSignalSpy activated(&first, &CSingleInstance::activationRequested);
    const QStringList files = {QStringLiteral("/books/Report.pdf"),
                               QStringLiteral("/books/with space & \u00fcml\u00e4ut.pdf"),
                               QStringLiteral("/books/new\nline%20.pdf")};
    std::atomic<bool> answered{false};
    std::thread asker([&] { answered = CSingleInstance().ActivateRunningInstance(5000, files); });
    QTRY_COMPARE(activated.count(), 1);
    QTRY_VERIFY(answered.load());
    asker.join();
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toStringList(), files);
  }

  void theProgramStartedTwiceExitsZeroAndActivatesTheFirst() {
    CSingleInstance first;
    QVERIFY(first.Claim());
    QSignalSpy activated(&first, &CSingleInstance::activationRequested);
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    QSignalSpy received(&first, &CSingleInstance::filesReceived);
    // Relative names are the second start's own: they arrive absolute.
    second.setWorkingDirectory(QString::fromStdString(home_->Path()));
    second.start(QStringLiteral(FOLIOPORT_PROGRAM), {QStringLiteral("Report.pdf")});
    QVERIFY(second.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, 20000);
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toStringList(),
             QStringList{QString::fromStdString(home_->Path()) + QStringLiteral("/Report.pdf")});
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
  }
};

QTEST_MAIN(TestSingleInstance)
#include "TestSingleInstance.moc"
