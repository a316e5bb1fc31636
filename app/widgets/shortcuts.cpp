/*
 * Keeps the shortcuts in one constant table that serves both the help texts and the key bindings.
 * entries(), keys_text() and what_text() read it for display, while bind() finds the row of a Key
 * and makes a QShortcut for each of its key texts. bind_pages() builds its keys by itself, so
 * kPageKeys and the GoToPage row have to be changed together.
 */
#include "widgets/shortcuts.h"

#include "util/client_log.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <algorithm>
#include <iterator>

namespace shortcuts {

namespace {

constexpr int kPageKeys = 9;

// The order of the rows is the order in which entries() hands them out, and so that of the help
// box.
constexpr Entry kEntries[] = {
    {Key::NextPage, {"Ctrl+Tab", "Ctrl+PgDown"}, QT_TRANSLATE_NOOP("shortcuts", "下一个对话")},
    {Key::PreviousPage,
     {"Ctrl+Shift+Tab", "Ctrl+PgUp"},
     QT_TRANSLATE_NOOP("shortcuts", "上一个对话")},
    {Key::GoToPage, {"Alt+1", "Alt+9"}, QT_TRANSLATE_NOOP("shortcuts", "转到第 1 至第 9 个对话")},
    {Key::ClosePage, {"Ctrl+W", nullptr}, QT_TRANSLATE_NOOP("shortcuts", "结束当前对话")},
    {Key::FindInHistory,
     {"Ctrl+F", nullptr},
     QT_TRANSLATE_NOOP("shortcuts", "搜索当前对话的聊天记录")},
    {Key::OpenChat, {"Return", nullptr}, QT_TRANSLATE_NOOP("shortcuts", "与所选联系人聊天")},
    {Key::Rename, {"F2", nullptr}, QT_TRANSLATE_NOOP("shortcuts", "修改所选联系人的屏显名称")},
    {Key::Delete, {"Del", nullptr}, QT_TRANSLATE_NOOP("shortcuts", "删除所选联系人（先询问）")},
    {Key::CloseDialog, {"Esc", nullptr}, QT_TRANSLATE_NOOP("shortcuts", "关闭对话框")},
    {Key::Help, {"F1", nullptr}, QT_TRANSLATE_NOOP("shortcuts", "快捷键帮助")},
    {Key::Quit, {"Ctrl+Q", nullptr}, QT_TRANSLATE_NOOP("shortcuts", "注销并退出")},
};

// The result is dereferenced without a test for the end, so each Key passed in must have a row;
// add the row together with a new enum value.
const Entry& entry_of(Key key) {
    return *std::find_if(std::begin(kEntries), std::end(kEntries),
                         [key](const Entry& entry) { return entry.key == key; });
}

QString native(const char* keys) {
    return QKeySequence(QString::fromLatin1(keys)).toString(QKeySequence::NativeText);
}

QShortcut* shortcut(QWidget* window, const QKeySequence& keys) {
    auto* made = new QShortcut(keys, window);
    made->setObjectName(QStringLiteral("shortcut"));
    made->setContext(Qt::WindowShortcut);
    // Qt emits this signal instead of activated() when several shortcuts match the same keys. The
    // command does not run then, and the log line is the only trace.
    QObject::connect(made, &QShortcut::activatedAmbiguously, made, [made] {
        client_log("the shortcut %s is ambiguous",
                   made->key().toString(QKeySequence::PortableText).toUtf8().constData());
    });
    return made;
}

} // namespace

std::span<const Entry> entries() {
    return kEntries;
}

QString keys_text(const Entry& entry) {
    // The two keys of this entry are the ends of a range, not alternatives, so they are joined by
    // a word and not by a comma.
    if (entry.key == Key::GoToPage) {
        return QCoreApplication::translate("shortcuts", "%1 至 %2")
            .arg(native(entry.keys[0]), native(entry.keys[1]));
    }
    QString text = native(entry.keys[0]);
    if (entry.keys[1] != nullptr) {
        text += QStringLiteral(", ") + native(entry.keys[1]);
    }
    return text;
}

QString what_text(const Entry& entry) {
    return QCoreApplication::translate("shortcuts", entry.what);
}

void bind(QWidget* window, Key key, std::function<void()> run) {
    const Entry& entry = entry_of(key);
    for (const char* keys : entry.keys) {
        if (keys != nullptr) {
            // Each key's connection holds its own copy of `run`. With `window` as the context, the
            // connection ends when the window goes.
            QObject::connect(shortcut(window, QKeySequence(QString::fromLatin1(keys))),
                             &QShortcut::activated, window, run);
        }
    }
}

void bind_pages(QWidget* window, std::function<void(int)> go_to) {
    for (int page = 0; page < kPageKeys; ++page) {
        // Qt's digit keys are consecutive: page 0 gives Alt+1 and page 8 gives Alt+9.
        const QKeySequence keys(Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + page));
        QObject::connect(shortcut(window, keys), &QShortcut::activated, window,
                         [go_to, page] { go_to(page); });
    }
}

} // namespace shortcuts
