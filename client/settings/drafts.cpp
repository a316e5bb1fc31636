/*
 * Keeps unsent message texts in a map in memory and mirrors it to one text file that can be
 * checked for completeness. Construction reads the file through parse() and takes its drafts whole
 * or not at all. After that set() changes the map, counts the change and schedules write(), which
 * encodes a copy of the map and replaces the file; flush() and the destructor write at once. The
 * counters changes_ and written_ tell whether the file is behind. lock_ covers the map and
 * counters, write_lock_ the writing, and write_lock_ comes first when both are held.
 */
#include "settings/drafts.h"

#include "settings/private_files.h"
#include "util/client_log.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace client {

namespace {

// The file: a first line naming the format, one line per draft (the
// conversation in decimal, c or s for the mode, the text as hexadecimal
// UTF-16 units, so that line breaks, any character and even a lone
// surrogate come back as typed), and a last line with the count, by which
// a cut file is told from a whole one.
constexpr std::string_view kFirstLine = "LibPellio drafts 1";
// Cannot pass for a draft line, because "end" does not read as a conversation number.
constexpr std::string_view kLastLine = "end ";
constexpr char kHex[] = "0123456789abcdef";
// The longest file the limits allow, with room for every line's frame.
constexpr size_t kMostFileBytes = Drafts::kMostUnits * 4 + Drafts::kMostDrafts * 32 + 64;

using Table = std::map<std::pair<int32_t, DraftMode>, std::u16string>;

// Conversation 42 in chat mode with the text "Hi" becomes "42 c 00480069"; with that draft alone
// the file ends in "end 1".
std::string encode(const Table& drafts) {
    std::string bytes(kFirstLine);
    bytes += '\n';
    for (const auto& [key, text] : drafts) {
        bytes += std::to_string(key.first);
        bytes += key.second == DraftMode::Sms ? " s " : " c ";
        for (const char16_t unit : text) {
            // Highest four bits first, leading zeros included: decode_units() relies on exactly
            // four digits per unit, as nothing separates them.
            for (int shift = 12; shift >= 0; shift -= 4) {
                bytes += kHex[(unit >> shift) & 0xf];
            }
        }
        bytes += '\n';
    }
    bytes += kLastLine;
    bytes += std::to_string(drafts.size());
    bytes += '\n';
    return bytes;
}

std::optional<std::u16string> decode_units(std::string_view hex) {
    if (hex.size() % 4 != 0) {
        return std::nullopt;
    }
    std::u16string text;
    text.reserve(hex.size() / 4);
    for (size_t at = 0; at < hex.size(); at += 4) {
        unsigned unit = 0;
        const auto [end, error] = std::from_chars(hex.data() + at, hex.data() + at + 4, unit, 16);
        // from_chars stops without an error at the first character that is no digit: "00g1" would
        // give 0 after two characters, so the end has to be checked too.
        if (error != std::errc() || end != hex.data() + at + 4) {
            return std::nullopt;
        }
        text += static_cast<char16_t>(unit);
    }
    return text;
}

// Takes the whole text or nothing: "12x", a leading space and a number too large for the type all
// give nullopt.
template <typename Number> std::optional<Number> decimal(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The drafts of a whole file; the number of the first line that does not
// read (1-based) when it is not whole.
struct Parsed {
    Table drafts;
    size_t bad_line = 0;
};

Parsed parse(std::string_view bytes) {
    Parsed parsed;
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            parsed.bad_line = lines.size() + 1; // cut inside its last line
            return parsed;
        }
        lines.push_back(bytes.substr(0, end));
        bytes.remove_prefix(end + 1);
    }
    if (lines.empty() || lines.front() != kFirstLine) {
        parsed.bad_line = 1;
        return parsed;
    }
    size_t units = 0;
    for (size_t index = 1; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        // Only the last line may be the count. After three drafts it has to be "end 3"; a count
        // that does not read is nullopt, which equals no size.
        if (index + 1 == lines.size() && line.substr(0, kLastLine.size()) == kLastLine) {
            if (decimal<size_t>(line.substr(kLastLine.size())) == parsed.drafts.size()) {
                return parsed;
            }
            break;
        }
        const size_t space = line.find(' ');
        const auto id = decimal<int32_t>(line.substr(0, space));
        const std::string_view rest =
            space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        const std::optional<std::u16string> text =
            rest.size() >= 2 && rest[1] == ' ' ? decode_units(rest.substr(2)) : std::nullopt;
        // The order matters: a text exists only when rest has two characters or more, so rest[0]
        // is read after that test. An empty text is refused because set() never stores one.
        if (!id || !text || (rest[0] != 'c' && rest[0] != 's') || text->empty()) {
            parsed.bad_line = index + 1;
            return parsed;
        }
        units += text->size();
        const auto key = std::pair(*id, rest[0] == 's' ? DraftMode::Sms : DraftMode::Chat);
        // The same limits as in set(), whose subtraction relies on the loaded drafts being within
        // them. A failed emplace means that the same conversation and mode came twice.
        if (units > Drafts::kMostUnits || parsed.drafts.size() >= Drafts::kMostDrafts ||
            !parsed.drafts.emplace(key, std::move(*text)).second) {
            parsed.bad_line = index + 1;
            return parsed;
        }
    }
    parsed.bad_line = lines.size() + 1; // the count line is missing or wrong
    return parsed;
}

} // namespace

Drafts::Drafts(std::filesystem::path file, std::chrono::milliseconds delay)
    : file_(std::move(file)), delay_(delay) {
    load();
}

// The members go in reverse order after this body, so thread_, declared last, is destroyed before
// the locks and the map its tasks use.
Drafts::~Drafts() {
    flush();
}

// Leaves changes_ and written_ equal, so drafts that are only read do not cause a rewrite.
void Drafts::load() {
    std::error_code error;
    if (!std::filesystem::exists(file_, error)) {
        return;
    }
    tighten_private_file(file_);
    Parsed parsed;
    std::ifstream in(file_, std::ios::binary);
    const auto size = std::filesystem::file_size(file_, error);
    // Checked before the contents are read, so that an oversized file never fills memory. The
    // limit comes to 4194304 * 4 + 1000 * 32 + 64 = 16809280 bytes.
    if (!in || error || size > kMostFileBytes) {
        parsed.bad_line = 1;
    } else {
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        parsed = parse(bytes);
    }
    if (parsed.bad_line != 0) {
        // Kept beside for whoever wants to look; never read again.
        const std::filesystem::path aside = file_.string() + ".broken";
        std::filesystem::rename(file_, aside, error);
        client_log("drafts: %s does not read back (line %zu); set aside as %s, no drafts kept",
                   file_.c_str(), parsed.bad_line, aside.c_str());
        return;
    }
    std::lock_guard guard(lock_);
    drafts_ = std::move(parsed.drafts);
    units_ = 0;
    for (const auto& entry : drafts_) {
        units_ += entry.second.size();
    }
}

std::u16string Drafts::get(int32_t conversation, DraftMode mode) const {
    std::lock_guard guard(lock_);
    const auto found = drafts_.find(Key(conversation, mode));
    return found != drafts_.end() ? found->second : std::u16string();
}

size_t Drafts::count() const {
    std::lock_guard guard(lock_);
    return drafts_.size();
}

void Drafts::set(int32_t conversation, DraftMode mode, std::u16string text) {
    bool say_full = false;
    {
        std::lock_guard guard(lock_);
        const Key key(conversation, mode);
        const auto found = drafts_.find(key);
        const size_t old_units = found != drafts_.end() ? found->second.size() : 0;
        // A missing draft compares as an empty text, so clearing what is not there, like setting
        // the same text again, counts no change and schedules no write.
        if ((found != drafts_.end() ? found->second : std::u16string()) == text) {
            return;
        }
        // The room of the text being replaced is free for the new one. units_ never exceeds
        // kMostUnits, so the subtraction below cannot wrap: with 4194300 units in the other
        // drafts, 4 more fit and 5 do not.
        const size_t others = units_ - old_units;
        const bool too_much =
            !text.empty() && (text.size() > kMostUnits - others ||
                              (found == drafts_.end() && drafts_.size() >= kMostDrafts));
        // The old draft goes even when the new text is too long, so that a later get() does not
        // bring back words the user has since changed.
        if (found != drafts_.end()) {
            units_ -= old_units;
            drafts_.erase(found);
        }
        if (!text.empty() && !too_much) {
            units_ += text.size();
            drafts_.emplace(key, std::move(text));
        }
        ++changes_;
        say_full = too_much && !said_full_; // once, not at every key
        said_full_ = too_much;
    }
    if (say_full) {
        client_log("drafts: a draft beyond what drafts hold (%zu drafts, %zu characters) is not "
                   "kept",
                   kMostDrafts, kMostUnits);
    }
    // Posted after lock_ is released. A write that finds nothing new returns early, so an extra
    // one costs little.
    thread_.post_at(TaskThread::Clock::now() + delay_, [this] { write(); });
}

// Writes on the caller's thread. If a timed write is already running, write_lock_ makes this one
// wait, then write whatever is still newer.
bool Drafts::flush() {
    thread_.cancel_timed();
    return write();
}

bool Drafts::write() {
    std::lock_guard writing(write_lock_);
    Table snapshot;
    uint64_t changes = 0;
    {
        // The map is copied under lock_ and written to disk without it, so get() and set() do not
        // wait for the disk. After a failure written_ stays behind, and the next call tries again.
        std::lock_guard guard(lock_);
        if (written_ == changes_) {
            return true;
        }
        snapshot = drafts_;
        changes = changes_;
    }
    if (!replace_private_file(file_, encode(snapshot))) {
        if (!said_unwritable_) { // once, not at every pause in typing
            client_log("drafts: %s could not be written; the drafts stay in memory", file_.c_str());
        }
        said_unwritable_ = true;
        return false;
    }
    said_unwritable_ = false;
    std::lock_guard guard(lock_);
    // The count taken with the copy, not the present one: if change 8 arrives while change 7 is
    // being written, written_ becomes 7 and the next write still sees work to do.
    written_ = changes;
    return true;
}

} // namespace client
