// A chat message's text on the wire. A desktop client sends a Font fragment
// (markup); a handset sends plain text in which the markup characters are
// written as entities. So what a user typed goes out with &, < and >
// escaped, and a plain body is read back with them unescaped: both sides
// show what was typed, a typed "&lt;" too.
#pragma once

#include <string>
#include <string_view>

namespace client {

// The typed text (UTF-8) as a plain body: &, < and > written as entities.
std::string escape_chat_text(std::string_view typed);

// The text a body shows (UTF-8): a Font fragment's texts without its markup,
// a plain body with its entities read (&lt; &gt; &amp; &quot; &apos;).
std::string plain_chat_text(const char* body);

} // namespace client
