// The login window's status line: a held text stays up its while, what came
// meanwhile follows in order, and the end of an attempt shows at once.
#include "widgets/paced_status.h"

#include <QLabel>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

class PacedStatusTest : public QObject {
    Q_OBJECT

    QLabel label_;
    QStringList shown_;
    // Declared last, so it is built after label_ and shown_ and destroyed before them: its
    // callback uses both.
    PacedStatus status_{[this](const QString& text) {
        label_.setText(text);
        shown_ << text;
    }};

private slots:
    // The tests share this one object. flush() ends a hold an earlier test left and may push
    // waiting texts into shown_, so the clearing comes after it.
    void init() {
        status_.flush();
        shown_.clear();
    }

    void withoutAHoldEveryTextShowsAtOnce() {
        status_.show(QStringLiteral("a"));
        status_.show(QStringLiteral("b"));
        QCOMPARE(label_.text(), QStringLiteral("b"));
        QCOMPARE(shown_, (QStringList{"a", "b"}));
    }

    void aHeldTextStaysItsWhileAndTheRestFollowInOrder() {
        QElapsedTimer clock;
        clock.start();
        status_.show_held(QStringLiteral("network ready"), 300ms);
        status_.show(QStringLiteral("logging in"));
        status_.show_held(QStringLiteral("connecting"), 300ms); // no second hold: it waits
        QCOMPARE(label_.text(), QStringLiteral("network ready"));
        QVERIFY(QTest::qWaitFor([this] { return label_.text() == "connecting"; }, 10000));
        // The clock starts before the hold, so the elapsed time covers all of it. Only the lower
        // bound is checked: a slow machine may take longer.
        QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(shown_, (QStringList{"network ready", "logging in", "connecting"}));
        QVERIFY(!status_.holding());
    }

    void flushShowsWhatWaitsAndEndsTheHold() {
        status_.show_held(QStringLiteral("network ready"), 60s);
        status_.show(QStringLiteral("logging in"));
        status_.flush();
        // Reaches the label at once only because flush() ended the 60 s hold; otherwise it would
        // wait its turn.
        status_.show(QStringLiteral("failed"));
        QCOMPARE(label_.text(), QStringLiteral("failed"));
        QCOMPARE(shown_, (QStringList{"network ready", "logging in", "failed"}));
    }

    void aRunawayKeepsOnlyTheNewestTexts() {
        status_.show_held(QStringLiteral("held"), 60s);
        for (int i = 0; i < 1000; ++i) {
            status_.show(QString::number(i));
        }
        status_.flush();
        QCOMPARE(label_.text(), QStringLiteral("999"));
        // The held text plus the newest 32 of the 1000 that waited: 999 - 32 + 1 = 968 is the
        // oldest one kept, and 0 to 967 are dropped.
        QCOMPARE(shown_.size(), 1 + 32);
        QCOMPARE(shown_.at(1), QStringLiteral("968"));
    }
};

QTEST_MAIN(PacedStatusTest)
#include "paced_status_test.moc"
