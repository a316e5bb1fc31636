// The two conversions of a desktop client's message text: the plain text,
// and the markup rewritten for a rich-text display.
#include "pellio/pellio.h"
#include "util/text.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace pellio {

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Empty text counts as a failure too: tinyxml2 reports a document without content as an error.
bool parse(XMLDocument& document, const char* text) {
    return document.Parse(text) == tinyxml2::XML_SUCCESS;
}

// Every occurrence of each tag goes, in this order, the rest stays as it was.
std::string without_style_tags(std::string text) {
    // The match is exact, so lower-case tags stay. After an erase the search resumes at the same
    // position, where the following text has moved up.
    for (const char* tag : {"<I>", "</I>", "<B>", "</B>"}) {
        const size_t length = strlen(tag);
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at)) {
            text.erase(at, length);
        }
    }
    return text;
}

int32_t attribute_number(const char* value) {
    return read_decimal_int32(value, strlen(value));
}

} // namespace

extern "C" PL_API char* pl_msg_no_format(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    XMLDocument original;
    XMLDocument plain;
    // The original must parse as well, because removing the tags could turn badly nested markup
    // into a valid document. Text that fails a check comes back as an unchanged copy.
    if (!parse(original, text) || !parse(plain, without_style_tags(text).c_str()) ||
        plain.FirstChildElement("Font") == nullptr) {
        return text_dup(text);
    }
    std::string result;
    for (const XMLElement* font = plain.FirstChildElement("Font"); font != nullptr;
         font = font->NextSiblingElement("Font")) {
        const tinyxml2::XMLNode* first = font->FirstChild();
        // Only a leading text node counts: "<Font>a<B>b</B></Font>" has become "<Font>ab</Font>"
        // by now and gives "ab". Value() also resolves entities, so "&lt;" gives "<".
        if (first != nullptr && first->ToText() != nullptr) {
            result += first->Value();
        }
    }
    return text_dup(result.c_str());
}

extern "C" PL_API char* pl_msg_qt_format(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    XMLDocument document;
    if (!parse(document, text) || document.FirstChildElement("Font") == nullptr) {
        return text_dup(text);
    }
    for (XMLElement* font = document.FirstChildElement("Font"); font != nullptr;
         font = font->NextSiblingElement("Font")) {
        if (const char* color = font->Attribute("Color")) {
            char rgb[8];
            // The mask keeps the low 24 bits, so a negative number still fits the buffer: 255
            // gives "#0000ff", -1 gives "#ffffff".
            snprintf(rgb, sizeof rgb, "#%06x",
                     static_cast<unsigned>(attribute_number(color)) & 0xFFFFFFu);
            font->SetAttribute("Color", rgb);
        }
        if (const char* size = font->Attribute("Size")) {
            // Widened to 64 bits so that subtracting from the smallest int32 cannot overflow; 16
            // becomes "10".
            font->SetAttribute("Size", std::to_string(int64_t{attribute_number(size)} - 6).c_str());
        }
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    // The printer owns its buffer, so the result has to be copied before it goes out of scope.
    return text_dup(printer.CStr());
}

} // namespace pellio
