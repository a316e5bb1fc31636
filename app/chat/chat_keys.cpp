/*
 * Ties the shortcut keys to the chat window: four of them go through view.command(), so a key does
 * just what the menu entry with the same id does, while choosing a page, quitting and help are
 * handled here.
 */
#include "chat/chat_keys.h"

#include "chat/chat_view.h"
#include "widgets/shortcut_help.h"
#include "widgets/shortcuts.h"

#include <QTabWidget>

namespace chat_keys {

void bind(CPlMsgDlgView& view) {
    using shortcuts::Key;
    const struct {
        Key key;
        int command;
    } keys[] = {
        {Key::NextPage, CPlMsgDlgView::kNext},
        {Key::PreviousPage, CPlMsgDlgView::kPrevious},
        {Key::ClosePage, CPlMsgDlgView::kEndConversation},
        {Key::FindInHistory, CPlMsgDlgView::kHistory},
    };
    for (const auto& entry : keys) {
        shortcuts::bind(&view, entry.key,
                        [&view, command = entry.command] { view.command(command); });
    }
    // With three tabs open, pages 0 to 2 can be chosen and a higher one does nothing.
    shortcuts::bind_pages(&view, [&view](int page) {
        if (page < view.tabs()->count()) {
            view.tabs()->setCurrentIndex(page);
        }
    });
    shortcuts::bind(&view, Key::Quit, [&view] { emit view.quit_requested(); });
    shortcuts::bind(&view, Key::Help, [&view] { ShortcutHelp::show_under(&view); });
}

} // namespace chat_keys
