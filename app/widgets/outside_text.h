// Text that comes from outside (names, moods, message and request texts,
// group names) going into the client's own sentences and labels. Anyone can
// put bidi controls in a nickname to turn the words around it, or send a
// megabyte as a request text; what is shown is made harmless first.
#pragma once

#include <QString>

namespace outside_text {

// How much of one outside text a box, bubble or label shows.
inline constexpr int kShownLength = 500;

// `text` without its explicit bidi controls (embeddings, overrides,
// isolates), cut to kShownLength characters with "…", in a first-strong
// isolate so that it takes its own direction and leaves the surrounding
// words in their order. Empty stays empty.
QString shown(const QString& text);

// The same for a tab's title, where "&" would otherwise mark a shortcut.
QString tab_title(const QString& text);

// How much of a message a notification or a tool tip shows, on one line.
inline constexpr int kPreviewLength = 120;

// A message's words for a glance: as shown(), cut to kPreviewLength
// characters, its line breaks as spaces.
QString preview(const QString& text);

} // namespace outside_text
