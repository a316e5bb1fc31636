// Readers of the argument documents clients send. Unusable input gives an
// empty result, never an exception. A document is parsed once, and one that
// is built to make the parser slow (an element with a great many
// attributes, whose duplicate check is quadratic) is not parsed at all.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLDocument;
}

// The service number of "sip:NUMBER@domain…", or empty.
std::string uid_of_uri(const std::string& uri);
// The group number of "sip:PGNUMBER@domain…", or 0.
int group_of_uri(const std::string& uri);

class Arguments {
public:
    // Attributes one element may carry; no request needs more than a few.
    static constexpr int kMaxAttributesPerElement = 64;

    explicit Arguments(const char* body);
    ~Arguments();
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    // False when the body was absent, not XML or refused unparsed.
    bool usable() const { return document_ != nullptr; }
    // Every contact uri of a presence subscription, as service numbers, each once.
    std::vector<std::string> subscribed_uids() const;
    // Every group uri under args/…/groups, as group numbers, each once.
    std::vector<int> requested_groups() const;
    // presence/basic "value".
    std::optional<int> basic_presence() const;
    // presence/extended type "sms" text read as days.
    std::optional<int> refuse_sms_days() const;
    // The attribute of the first element with that name, anywhere, when present.
    std::optional<std::string> attribute_of(const char* element, const char* name) const;
    // The text of the first element with that name, when present.
    std::optional<std::string> text_of(const char* element) const;
    // The attribute of every element with that name, in document order.
    std::vector<std::string> attributes_of(const char* element, const char* name) const;
    // The attribute of args/personal, when present.
    std::optional<std::string> personal_attribute(const char* name) const;

private:
    std::unique_ptr<tinyxml2::XMLDocument> document_;
};

// True when the text holds a control character (C0, DEL, or C1 in UTF-8):
// a profile text goes to every watcher's screen, and a terminal would obey it.
bool has_control_characters(const std::string& text);

// True when some element of the text carries more attributes than allowed
// (counted without parsing, in one pass).
bool has_too_many_attributes(const char* body);
