// The chat window's keyboard shortcuts: the next and the previous page
// (Ctrl+Tab, Ctrl+PgDown / Ctrl+Shift+Tab, Ctrl+PgUp), a page by its
// place (Alt+1 ... Alt+9), Ctrl+W ends the current page, Ctrl+F opens the
// history search of its conversation, Ctrl+Q quits, F1 lists them all.
#pragma once

class CPlMsgDlgView;

namespace chat_keys {

void bind(CPlMsgDlgView& view);

} // namespace chat_keys
