/*
 * Turns a numeric display state into translated words and builds the spoken texts of contact items
 * around them. contact() goes through of_state(), which takes off the mobile offset, looks the
 * number up in one table and then adds the mobile wording. The table holds untranslated sources;
 * text() translates them at each call, so the words follow the translator installed at that time.
 */
#include "widgets/presence_words.h"

#include "contactlist/presence_rules.h"

#include <QCoreApplication>
#include <QTreeWidgetItem>

#include <algorithm>
#include <iterator>

namespace presence_words {

namespace {

QString text(const char* source) {
    return QCoreApplication::translate("presence_words", source);
}

struct StateWords {
    int state;
    const char* words;
};

// The core's states; the further presence values keep their number.
constexpr StateWords kWords[] = {
    {0, QT_TRANSLATE_NOOP("presence_words", "离线")},
    {66, QT_TRANSLATE_NOOP("presence_words", "在线")},
    {67, QT_TRANSLATE_NOOP("presence_words", "忙碌")},
    {68, QT_TRANSLATE_NOOP("presence_words", "离线")},
    {69, QT_TRANSLATE_NOOP("presence_words", "离开")},
    {70, QT_TRANSLATE_NOOP("presence_words", "在线 (状态 850)")},
    {71, QT_TRANSLATE_NOOP("presence_words", "在线 (状态 500)")},
    {72, QT_TRANSLATE_NOOP("presence_words", "在线 (状态 150)")},
    {73, QT_TRANSLATE_NOOP("presence_words", "在线 (状态 100)")},
    {74, QT_TRANSLATE_NOOP("presence_words", "在线 (状态 100)")},
    {75, QT_TRANSLATE_NOOP("presence_words", "尚未成为好友")},
    {76, QT_TRANSLATE_NOOP("presence_words", "好友关系未确认")},
    {77, QT_TRANSLATE_NOOP("presence_words", "已加入黑名单")},
    {78, QT_TRANSLATE_NOOP("presence_words", "短信用户")},
};

} // namespace

QString of_state(int display_state) {
    int state = display_state;
    // The core's states run up to 78; the same from a mobile client come 32 higher.
    const int core = state - client::presence::kMobileClient;
    // With the offset of 32, 98 gives core 66 and is spoken as 66 with the mobile wording, and 32
    // gives 0, a mobile client offline. A plain 66 to 78 gives 34 to 46, outside the range, and is
    // left as it is.
    const bool mobile = core == 0 || (core >= 64 && core <= 78);
    if (mobile) {
        state -= client::presence::kMobileClient;
    }
    const auto* found =
        std::find_if(std::begin(kWords), std::end(kWords),
                     [state](const StateWords& entry) { return entry.state == state; });
    // A state without a row is spoken by its number, after the offset is off: 96 reads as state 64
    // from a mobile client.
    QString words = found != std::end(kWords)
                        ? text(found->words)
                        : text(QT_TRANSLATE_NOOP("presence_words", "状态 %1")).arg(state);
    if (mobile) {
        words = text(QT_TRANSLATE_NOOP("presence_words", "%1, 手机登录")).arg(words);
    }
    return words;
}

QString contact(const QString& shown_name, int display_state) {
    // Both values go in with one arg() call, so a "%2" inside the name is not filled in.
    return text(QT_TRANSLATE_NOOP("presence_words", "%1, %2"))
        .arg(shown_name, of_state(display_state));
}

QString list(const QString& shown_name, int online, int total) {
    if (total == 0) {
        return shown_name;
    }
    return text(QT_TRANSLATE_NOOP("presence_words", "%1, %2 人中 %3 人在线"))
        .arg(shown_name)
        .arg(total)
        .arg(online);
}

void set_unread(QTreeWidgetItem* item, bool unread) {
    // The description has its own role, so the item's spoken name and presence stay untouched.
    item->setData(0, Qt::AccessibleDescriptionRole,
                  unread ? text(QT_TRANSLATE_NOOP("presence_words", "有新消息")) : QString());
}

} // namespace presence_words
