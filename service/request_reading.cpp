/*
 * Turns a client's XML body into plain values. The constructor counts attributes on the raw text,
 * then parses once and keeps the document only if that succeeded; the readers check usable() and
 * walk the tree by element name, wherever the element sits. Uris go through number_between, which
 * accepts nothing but a short run of digits.
 */
#include "request_reading.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>
#include <set>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

// Every element named `name` below `from`, depth first, in document order.
template <typename Visit> void each_named(const XMLElement* from, const char* name, Visit visit) {
    // The starting element itself is not tested. The walk also goes on below a match, so nested
    // elements of the same name are visited too.
    for (const XMLElement* child = from->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (strcmp(child->Name(), name) == 0) {
            visit(child);
        }
        each_named(child, name, visit);
    }
}

const XMLElement* first_named(const XMLElement* from, const char* name) {
    const XMLElement* found = nullptr;
    each_named(from, name, [&found](const XMLElement* element) {
        // The walk cannot stop early, so later matches are passed over here.
        if (found == nullptr) {
            found = element;
        }
    });
    return found;
}

// The digits between `prefix` and "@", or empty.
std::string number_between(const std::string& uri, const char* prefix) {
    if (uri.rfind(prefix, 0) != 0) {
        return {};
    }
    const size_t start = strlen(prefix);
    const size_t at = uri.find('@', start);
    // In "sip:123@x" the start is 4 and the "@" at 7, which gives "123". No digits, or more than
    // 11, gives empty.
    if (at == std::string::npos || at == start || at - start > 11) {
        return {};
    }
    const std::string number = uri.substr(start, at - start);
    return number.find_first_not_of("0123456789") == std::string::npos ? number : std::string{};
}

} // namespace

std::string uid_of_uri(const std::string& uri) {
    return number_between(uri, "sip:");
}

int group_of_uri(const std::string& uri) {
    const std::string number = number_between(uri, "sip:PG");
    // Nine digits or more give 0, so atoi gets at most 99999999, which fits an int. "sip:PG12@x"
    // gives 12.
    return number.empty() || number.size() > 8 ? 0 : atoi(number.c_str());
}

bool has_control_characters(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // pass for control characters below 0x20.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
        // U+0080 to U+009F are written C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < text.size() &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

bool has_too_many_attributes(const char* body) {
    int in_element = 0;
    bool inside = false; // between "<" and ">"
    char quote = 0;      // the quote of the attribute value being read, or 0
    for (const char* at = body; *at != '\0'; ++at) {
        const char c = *at;
        // Inside a quoted value only the same quote matters, so a ">" or "=" in the value neither
        // ends the element nor counts.
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '<') {
            inside = true;
            // The count starts anew at each "<", so the limit holds per element and not for the
            // whole text.
            in_element = 0;
        } else if (!inside) {
            // Quotes in the text between elements are ignored; an apostrophe there would otherwise
            // hide the elements after it from the count.
            continue;
        } else if (c == '>') {
            inside = false;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '=' && ++in_element > Arguments::kMaxAttributesPerElement) {
            return true;
        }
    }
    return false;
}

Arguments::Arguments(const char* body) {
    // The count must come before Parse, since the parser's own duplicate check is the cost being
    // avoided.
    if (body == nullptr || has_too_many_attributes(body)) {
        return;
    }
    auto document = std::make_unique<XMLDocument>();
    // The member is set only for a parsed document with a root, so usable() also guarantees that
    // RootElement() is not null.
    if (document->Parse(body) == tinyxml2::XML_SUCCESS && document->RootElement() != nullptr) {
        document_ = std::move(document);
    }
}

// Defined here because the header only declares XMLDocument, and unique_ptr needs the full type to
// delete it.
Arguments::~Arguments() = default;

std::vector<std::string> Arguments::subscribed_uids() const {
    std::vector<std::string> uids;
    std::set<std::string> seen;
    if (usable()) {
        each_named(document_->RootElement(), "contact", [&](const XMLElement* contact) {
            const char* uri = contact->Attribute("uri");
            // The set drops repeats while the vector keeps the order of first appearance. A
            // missing uri is read as "", which yields no uid.
            if (std::string uid = uid_of_uri(uri != nullptr ? uri : "");
                !uid.empty() && seen.insert(uid).second) {
                uids.push_back(std::move(uid));
            }
        });
    }
    return uids;
}

std::vector<int> Arguments::requested_groups() const {
    std::vector<int> groups;
    std::set<int> seen;
    if (usable()) {
        each_named(document_->RootElement(), "group", [&](const XMLElement* group) {
            const char* uri = group->Attribute("uri");
            if (const int id = group_of_uri(uri != nullptr ? uri : "");
                id > 0 && seen.insert(id).second) {
                groups.push_back(id);
            }
        });
    }
    return groups;
}

// Only the first element counts: if it lacks the attribute the result is empty, even when a later
// one has it.
std::optional<std::string> Arguments::attribute_of(const char* element, const char* name) const {
    const XMLElement* found = usable() ? first_named(document_->RootElement(), element) : nullptr;
    const char* value = found != nullptr ? found->Attribute(name) : nullptr;
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> Arguments::text_of(const char* element) const {
    const XMLElement* found = usable() ? first_named(document_->RootElement(), element) : nullptr;
    if (found == nullptr) {
        return std::nullopt;
    }
    // An element without text gives "", which callers can tell from a missing element.
    return std::string(found->GetText() != nullptr ? found->GetText() : "");
}

std::vector<std::string> Arguments::attributes_of(const char* element, const char* name) const {
    std::vector<std::string> values;
    if (usable()) {
        each_named(document_->RootElement(), element, [&](const XMLElement* found) {
            // Elements lacking the attribute are left out, so an index here need not match the
            // element's position.
            if (const char* value = found->Attribute(name)) {
                values.emplace_back(value);
            }
        });
    }
    return values;
}

std::optional<int> Arguments::basic_presence() const {
    const XMLElement* basic = usable() ? first_named(document_->RootElement(), "basic") : nullptr;
    int value = 0;
    // The query fails for a missing attribute as well as for one that is not a number.
    if (basic == nullptr || basic->QueryIntAttribute("value", &value) != tinyxml2::XML_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> Arguments::refuse_sms_days() const {
    if (!usable()) {
        return std::nullopt;
    }
    std::optional<int> days;
    each_named(document_->RootElement(), "extended", [&days](const XMLElement* extended) {
        const char* type = extended->Attribute("type");
        if (!days && type != nullptr && strcmp(type, "sms") == 0) {
            const char* text = extended->GetText() != nullptr ? extended->GetText() : "";
            // Days stand before a dot, where atoi stops: "3.00:00:00" gives 3, while "00:00:00"
            // has no dot and gives 0. The first sms element wins.
            days = strchr(text, '.') != nullptr ? atoi(text) : 0;
        }
    });
    return days;
}

std::optional<std::string> Arguments::personal_attribute(const char* name) const {
    return attribute_of("personal", name);
}
