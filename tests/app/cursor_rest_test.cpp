// The text cursor rests (no blinking, so no timer) after a while without
// input, and blinks again, as fast as before, at the next key or click.
#include "platform/cursor_rest.h"

#include <QApplication>
#include <QLineEdit>
#include <QtTest>

#include <chrono>
#include <optional>

using namespace std::chrono_literals;

// Runs a CursorRest with a short delay against a focused line edit and watches the
// application-wide cursor flash time, which is 0 while the cursor rests. initTestCase must come
// first, since it sets the flash time and records the value both tests expect back.
class CursorRestTest : public QObject {
    Q_OBJECT

    QLineEdit field_;
    int blink_ = 0;

private slots:
    void initTestCase() {
        QApplication::setCursorFlashTime(1000);
        blink_ = QApplication::cursorFlashTime();
        field_.show();
        field_.setFocus();
    }

    void theCursorRestsAndEveryKindOfInputWakesIt() {
        CursorRest rest(100ms);
        const struct {
            const char* what;
            void (*input)(QLineEdit&);
        } inputs[] = {
            {"a key", [](QLineEdit& field) { QTest::keyClick(&field, Qt::Key_A); }},
            {"a click", [](QLineEdit& field) { QTest::mouseClick(&field, Qt::LeftButton); }},
        };
        // The second round also shows that a woken cursor comes to rest again.
        for (const auto& input : inputs) {
            QVERIFY2(QTest::qWaitFor([&rest] { return rest.resting(); }, 10000), input.what);
            QCOMPARE(QApplication::cursorFlashTime(), 0);
            input.input(field_);
            // No wait here: the input itself must wake the cursor before the call returns.
            QVERIFY2(!rest.resting(), input.what);
            QCOMPARE(QApplication::cursorFlashTime(), blink_);
        }
    }

    void theBlinkComesBackWhenTheWatchEnds() {
        std::optional<CursorRest> rest(std::in_place, 50ms);
        QVERIFY(QTest::qWaitFor([&rest] { return rest->resting(); }, 10000));
        // Destroys the watch while the cursor rests, so its end alone must restore the flash time.
        rest.reset();
        QCOMPARE(QApplication::cursorFlashTime(), blink_);
    }
};

QTEST_MAIN(CursorRestTest)
#include "cursor_rest_test.moc"
