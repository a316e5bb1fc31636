#include "shell/pellio_app.h"

#include "session/core_life.h"

#include <QApplication>
#include <QMessageBox>

CLibPellioApp::Core CLibPellioApp::real_core() {
    return Core{[] { return client::core_life::start() ? 1 : 0; },
                [] { client::core_life::log_out(); }, [] { client::core_life::stop(); }};
}

CLibPellioApp::CLibPellioApp(Core core) : core_(std::move(core)) {}

QString CLibPellioApp::start_failure_text() {
    return QApplication::translate("CLibPellioApp", "初始化LibPellio失败！！程序将退出");
}

bool CLibPellioApp::start(QWidget* parent) {
    QApplication::setApplicationName(QStringLiteral("LibPellio By Quillane"));
    // Only a result of 1 counts as started; any other value shows the box.
    if (core_.start() == 1) {
        return true;
    }
    QMessageBox::critical(parent, QStringLiteral("LibPellio"), start_failure_text());
    return false;
}

// The logout comes first, while the core is still running.
void CLibPellioApp::exit() {
    core_.log_out();
    core_.stop();
}

void CLibPellioApp::stop() {
    core_.stop();
}
