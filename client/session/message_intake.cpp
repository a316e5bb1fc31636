#include "session/message_intake.h"

#include "pellio/pellio.h"
#include "text/chat_text.h"
#include "text/text_codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace client {

namespace {

std::u16string from_utf8(const char* text) {
    return text != nullptr ? utf8_to_utf16(text) : std::u16string();
}

// Compares the English names exactly, whatever the process locale; 0 means no such month.
int month_number(const char* name) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i) {
        if (strcmp(name, kMonths[i]) == 0) {
            return i + 1;
        }
    }
    return 0;
}

} // namespace

std::optional<time_t> read_message_date(const char* date) {
    if (date == nullptr) {
        return std::nullopt;
    }
    char weekday[16] = {};
    char month[16] = {};
    char zone[16] = {};
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Bounded fields: a hostile header cannot write past them.
    if (sscanf(date, "%15s %d %15s %d %d:%d:%d %15s", weekday, &day, month, &year, &hour, &minute,
               &second, zone) < 7) {
        // Seven fields are needed. Only the zone may be missing, and its text is not looked at:
        // the time is taken as universal.
        return std::nullopt;
    }
    const int month_index = month_number(month);
    if (month_index == 0 || day < 1 || day > 31 || year < 1970 || year > 9999 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
        return std::nullopt;
    }
    struct tm utc {};
    // struct tm counts years from 1900 and months from 0, so December 2026 is 126 and 11.
    utc.tm_year = year - 1900;
    utc.tm_mon = month_index - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as universal time; mktime would shift them by the local zone.
    return timegm(&utc);
}

MsgLogRow history_row(int32_t conversation, std::u16string sender, time_t when, std::u16string text,
                      EntryKind kind) {
    struct tm local {};
    localtime_r(&when, &local);
    // Every line holds its sender's name: a name of any length would be
    // copied into each of them.
    return MsgLogRow{conversation,         cut_to_utf8_bytes(sender, kKeptNameBytes),
                     local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday,        local.tm_hour,
                     local.tm_min,         local.tm_sec,
                     std::move(text),      kind};
}

std::vector<TakenMessage> take_queued_messages(int32_t conversation, bool group, time_t arrival,
                                               const NameOf& name_of, size_t most) {
    std::vector<TakenMessage> taken;
    const std::u16string page_name = name_of(conversation);
    while (taken.size() < most) {
        Msg* msg = pl_get_msg(conversation);
        if (msg == nullptr) {
            break;
        }
        std::u16string text = from_utf8(plain_chat_text(msg->text).c_str());
        std::u16string sender = msg->real_sender != 0 ? name_of(msg->real_sender) : page_name;
        const time_t written = read_message_date(msg->date).value_or(arrival);
        MsgLogRow row =
            history_row(conversation, std::move(sender), written, text, EntryKind::Peer);
        sender = row.sender; // as kept
        taken.push_back(TakenMessage{
            std::move(row),
            MessageStored{conversation, group, msg->real_sender, std::move(sender), std::move(text),
                          static_cast<int64_t>(written), msg->text != nullptr ? msg->text : "",
                          msg->date != nullptr ? msg->date : ""}});
        pl_destroy_msg(msg);
    }
    return taken;
}

size_t held_bytes(const TakenMessage& message) {
    const MessageStored& told = message.message;
    return sizeof(TakenMessage) +
           sizeof(char16_t) * (message.row.sender.size() + message.row.msg.size() +
                               told.sender_name.size() + told.text.size()) +
           told.raw.size() + told.date.size();
}

} // namespace client
