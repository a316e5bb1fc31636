// Message texts as hostile input to both format conversions: any text is
// either a fragment they convert or comes back as it was, never a crash.
#include "pellio/pellio.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    char* plain = pl_msg_no_format(text.c_str());
    char* rich = pl_msg_qt_format(text.c_str());
    if (plain == nullptr || rich == nullptr) {
        abort(); // a text always gives a text
    }
    // The plain text is never longer than the input: tags and references only shrink.
    if (strlen(plain) > strlen(text.c_str())) {
        abort();
    }
    free(plain);
    free(rich);
    return 0;
}
