#include "request_reading.h"

#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

bool parse(XMLDocument& document, const char* body) {
    return body != nullptr && document.Parse(body) == tinyxml2::XML_SUCCESS &&
           document.RootElement() != nullptr;
}

// Every element named `name` below `from`, depth first, in document order.
template <typename Visit> void each_named(const XMLElement* from, const char* name, Visit visit) {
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
    return number.empty() || number.size() > 8 ? 0 : atoi(number.c_str());
}

std::vector<std::string> subscribed_uids(const char* body) {
    std::vector<std::string> uids;
    XMLDocument document;
    if (parse(document, body)) {
        each_named(document.RootElement(), "contact", [&uids](const XMLElement* contact) {
            const char* uri = contact->Attribute("uri");
            if (std::string uid = uid_of_uri(uri != nullptr ? uri : ""); !uid.empty()) {
                uids.push_back(std::move(uid));
            }
        });
    }
    return uids;
}

std::vector<int> requested_groups(const char* body) {
    std::vector<int> groups;
    XMLDocument document;
    if (parse(document, body)) {
        each_named(document.RootElement(), "group", [&groups](const XMLElement* group) {
            const char* uri = group->Attribute("uri");
            if (const int id = group_of_uri(uri != nullptr ? uri : ""); id > 0) {
                groups.push_back(id);
            }
        });
    }
    return groups;
}

std::optional<int> basic_presence(const char* body) {
    XMLDocument document;
    const XMLElement* basic =
        parse(document, body) ? first_named(document.RootElement(), "basic") : nullptr;
    int value = 0;
    if (basic == nullptr || basic->QueryIntAttribute("value", &value) != tinyxml2::XML_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> refuse_sms_days(const char* body) {
    XMLDocument document;
    if (!parse(document, body)) {
        return std::nullopt;
    }
    std::optional<int> days;
    each_named(document.RootElement(), "extended", [&days](const XMLElement* extended) {
        const char* type = extended->Attribute("type");
        if (!days && type != nullptr && strcmp(type, "sms") == 0) {
            const char* text = extended->GetText() != nullptr ? extended->GetText() : "";
            days = strchr(text, '.') != nullptr ? atoi(text) : 0;
        }
    });
    return days;
}

std::optional<std::string> personal_attribute(const char* body, const char* name) {
    XMLDocument document;
    const XMLElement* personal =
        parse(document, body) ? first_named(document.RootElement(), "personal") : nullptr;
    const char* value = personal != nullptr ? personal->Attribute(name) : nullptr;
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}
