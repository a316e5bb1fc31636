#include "store/short_prefixes.h"

#include <sqlite3.h>

#include <string>

namespace short_prefixes {

namespace {

constexpr int kPiece = 3;                         // characters in one piece of the index
constexpr const char kPadding[] = "\xEF\xBF\xBD"; // U+FFFD, as history_schema pads the lines

// The built-in trigram tokenizer, as found on the connection.
struct Builtin {
    fts5_tokenizer methods{};
    void* context = nullptr;
};

// One instance of ours holds one instance of the built-in one, made with
// the table's own arguments (its case folding).
struct Instance {
    const Builtin* builtin;
    Fts5Tokenizer* inner;
};

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

bool starts_character(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

int characters(const char* text, int bytes) {
    int count = 0;
    for (int i = 0; i < bytes; ++i) {
        count += starts_character(text[i]) ? 1 : 0;
    }
    return count;
}

// The bytes of the first `wanted` characters of a UTF-8 text.
int prefix_bytes(const char* text, int bytes, int wanted) {
    int seen = 0;
    for (int i = 0; i < bytes; ++i) {
        if (starts_character(text[i]) && seen++ == wanted) {
            return i;
        }
    }
    return bytes;
}

// Hands on the first piece the built-in tokenizer makes, cut to the
// characters asked for: the text folded exactly as the lines are.
struct FirstPiece {
    void* context;
    TokenCallback token;
    int characters;
    int text_bytes;
    bool done = false;
};

int keep_first(void* context, int, const char* token, int bytes, int, int) {
    auto* first = static_cast<FirstPiece*>(context);
    if (first->done) {
        return SQLITE_OK;
    }
    first->done = true;
    return first->token(first->context, 0, token, prefix_bytes(token, bytes, first->characters), 0,
                        first->text_bytes);
}

int create(void* context, const char** arguments, int count, Fts5Tokenizer** out) {
    const auto* builtin = static_cast<const Builtin*>(context);
    auto* instance = new (std::nothrow) Instance{builtin, nullptr};
    if (instance == nullptr) {
        return SQLITE_NOMEM;
    }
    const int code = builtin->methods.xCreate(builtin->context, arguments, count, &instance->inner);
    if (code != SQLITE_OK) {
        delete instance;
        return code;
    }
    *out = reinterpret_cast<Fts5Tokenizer*>(instance);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer* tokenizer) {
    auto* instance = reinterpret_cast<Instance*>(tokenizer);
    instance->builtin->methods.xDelete(instance->inner);
    delete instance;
}

int tokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int bytes,
             TokenCallback token) {
    auto* instance = reinterpret_cast<Instance*>(tokenizer);
    const fts5_tokenizer& builtin = instance->builtin->methods;
    const bool prefix_query =
        (flags & FTS5_TOKENIZE_QUERY) != 0 && (flags & FTS5_TOKENIZE_PREFIX) != 0;
    const int count = prefix_query ? characters(text, bytes) : kPiece;
    if (count == 0 || count >= kPiece) {
        return builtin.xTokenize(instance->inner, context, flags, text, bytes, token);
    }
    // Padded to a whole piece as the lines are, so the built-in tokenizer
    // folds it; its first piece begins with the text.
    std::string padded(text, static_cast<size_t>(bytes));
    for (int i = count; i < kPiece; ++i) {
        padded += kPadding;
    }
    FirstPiece first{context, token, count, bytes};
    return builtin.xTokenize(instance->inner, &first, flags, padded.data(),
                             static_cast<int>(padded.size()), keep_first);
}

fts5_api* fts5_of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "select fts5(?1);", -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api != nullptr && api->iVersion >= 2 ? api : nullptr;
}

} // namespace

bool enable(sqlite3* db) {
    fts5_api* api = fts5_of(db);
    if (api == nullptr) {
        return false;
    }
    auto* builtin = new (std::nothrow) Builtin;
    if (builtin == nullptr) {
        return false;
    }
    if (api->xFindTokenizer(api, "trigram", &builtin->context, &builtin->methods) != SQLITE_OK) {
        delete builtin;
        return false;
    }
    fts5_tokenizer ours{create, destroy, tokenize};
    // FTS5 finds the newest tokenizer of a name first; the connection
    // frees ours (and with it the built-in's record) when it closes.
    if (api->xCreateTokenizer(api, "trigram", builtin, &ours, [](void* record) {
            delete static_cast<Builtin*>(record);
        }) != SQLITE_OK) {
        delete builtin;
        return false;
    }
    return true;
}

} // namespace short_prefixes
