// The program's start and end and the about box, driven like a user would
// (QTest, offscreen): controls are found by their resource ids.
#include "shell/about_dialog.h"
#include "shell/pellio_app.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <string>
#include <vector>

class ShellGuiTest : public QObject {
    Q_OBJECT
private slots:
    void aboutBoxShowsTitleAndVersionAndCloses() {
        CAbout about;
        auto* text = about.findChild<QLabel*>(QStringLiteral("1082"));
        QVERIFY(text != nullptr);
        QVERIFY(text->text().startsWith(
            QStringLiteral("关于LibPellio For Windows Mobile\nV1.0.2 Build 20091209\n\n")));
        auto* ok = about.findChild<QPushButton*>(QStringLiteral("1"));
        QVERIFY(ok != nullptr);
        QCOMPARE(ok->text(), QStringLiteral("确定   "));
        about.show();
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void aCoreThatCannotStartSaysSoAndNothingElse() {
        std::vector<std::string> calls;
        CLibPellioApp app(CLibPellioApp::Core{[&] {
                                                  calls.push_back("start");
                                                  return 0;
                                              },
                                              [&] { calls.push_back("log out"); },
                                              [&] { calls.push_back("stop"); }});
        QString shown;
        QTimer::singleShot(0, [&shown] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                box->accept();
            }
        });
        QVERIFY(!app.start());
        QCOMPARE(shown, QStringLiteral("初始化LibPellio失败！！程序将退出"));
        QCOMPARE(calls, std::vector<std::string>{"start"});
    }

    void aNormalEndLogsOutThenStopsTheCore() {
        std::vector<std::string> calls;
        CLibPellioApp app(CLibPellioApp::Core{[&] {
                                                  calls.push_back("start");
                                                  return 1;
                                              },
                                              [&] { calls.push_back("log out"); },
                                              [&] { calls.push_back("stop"); }});
        QVERIFY(app.start());
        app.exit();
        QCOMPARE(calls, (std::vector<std::string>{"start", "log out", "stop"}));
    }
};

QTEST_MAIN(ShellGuiTest)
#include "shell_gui_test.moc"
