/*
 * Maps each person's buddy lists, contacts, mobile contacts and blacklist to SQLite rows, with one
 * set of templates driven by a Table specialisation per entry type. read_parts fills people the
 * directory already holds and remembers the id of each row; write_changes later uses those ids to
 * update or delete just the rows that differ. Ids written inside a transaction wait in pending_
 * until settle, which the caller must run once the transaction has ended, so that ids_ describes
 * committed rows only.
 */
#include "person_rows.h"

#include "store_statement.h"

#include <sqlite3.h>

#include <cstdio>
#include <optional>

namespace {

// An INTEGER PRIMARY KEY is SQLite's rowid under another name: a plain insert gets an id above the
// highest in the table, so a later entry sorts last. IF NOT EXISTS leaves an existing table as it
// is, so a column added here does not reach a store that already has the table.
constexpr const char* kTables[] = {
    "CREATE TABLE IF NOT EXISTS persons (uid TEXT PRIMARY KEY, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS buddy_lists (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, list "
    "INTEGER NOT NULL, name TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS buddies (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, buddy TEXT "
    "NOT NULL, local_name TEXT NOT NULL, lists TEXT NOT NULL, relation_status INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS mobile_buddies (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, "
    "mobile_no TEXT NOT NULL, local_name TEXT NOT NULL, lists TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS blacklist (id INTEGER PRIMARY KEY, owner TEXT NOT NULL, blocked "
    "TEXT NOT NULL)",
};

// The table of each of a person's lists: its columns and the fields. Every
// statement takes the owner (INSERT) or the row id (UPDATE, DELETE) as ?1
// and the entry's fields from ?2; SELECT gives id, owner, then the fields.
template <typename Entry> struct Table;

// bind and read both start at 2 for different reasons: parameters count from 1 and ?1 is the owner
// or row id, while columns count from 0 and id and owner come first. A new field has to go into
// kInsert, kUpdate, kSelect, bind and read at the same position.
template <> struct Table<BuddyListEntry> {
    static constexpr const char* kTable = "buddy_lists";
    static constexpr const char* kInsert =
        "INSERT INTO buddy_lists (owner, list, name) VALUES (?1, ?2, ?3)";
    static constexpr const char* kUpdate =
        "UPDATE buddy_lists SET list = ?2, name = ?3 WHERE id = ?1";
    static constexpr const char* kDelete = "DELETE FROM buddy_lists WHERE id = ?1";
    static constexpr const char* kSelect =
        "SELECT id, owner, list, name FROM buddy_lists ORDER BY id";
    // A pointer to member, through which read_part finds the vector to append to.
    static constexpr auto kEntries = &Person::buddy_lists;
    // The key says which entries are the same one. A list that keeps its id but gets a new name is
    // therefore updated in its row, not removed and inserted.
    static int key(const BuddyListEntry& list) { return list.id; }
    static void bind(Statement& s, const BuddyListEntry& list) {
        s.bind(2, int64_t{list.id}).bind(3, list.name);
    }
    static BuddyListEntry read(const Statement& s) {
        return {static_cast<int>(s.number(2)), s.text(3)};
    }
};

template <> struct Table<BuddyEntry> {
    static constexpr const char* kTable = "buddies";
    static constexpr const char* kInsert = "INSERT INTO buddies (owner, buddy, local_name, lists, "
                                           "relation_status) VALUES (?1, ?2, ?3, ?4, ?5)";
    // Sets the key column too, though it is already equal when write_part updates a row; so one
    // bind serves both INSERT and UPDATE.
    static constexpr const char* kUpdate = "UPDATE buddies SET buddy = ?2, local_name = ?3, lists "
                                           "= ?4, relation_status = ?5 WHERE id = ?1";
    static constexpr const char* kDelete = "DELETE FROM buddies WHERE id = ?1";
    static constexpr const char* kSelect =
        "SELECT id, owner, buddy, local_name, lists, relation_status FROM buddies ORDER BY id";
    static constexpr auto kEntries = &Person::buddies;
    static const std::string& key(const BuddyEntry& buddy) { return buddy.uid; }
    static void bind(Statement& s, const BuddyEntry& buddy) {
        s.bind(2, buddy.uid)
            .bind(3, buddy.local_name)
            .bind(4, buddy.lists)
            .bind(5, int64_t{buddy.relation_status});
    }
    static BuddyEntry read(const Statement& s) {
        return {s.text(2), s.text(3), s.text(4), static_cast<int>(s.number(5))};
    }
};

template <> struct Table<MobileBuddyEntry> {
    static constexpr const char* kTable = "mobile_buddies";
    static constexpr const char* kInsert = "INSERT INTO mobile_buddies (owner, mobile_no, "
                                           "local_name, lists) VALUES (?1, ?2, ?3, ?4)";
    static constexpr const char* kUpdate = "UPDATE mobile_buddies SET mobile_no = ?2, local_name "
                                           "= ?3, lists = ?4 WHERE id = ?1";
    static constexpr const char* kDelete = "DELETE FROM mobile_buddies WHERE id = ?1";
    static constexpr const char* kSelect =
        "SELECT id, owner, mobile_no, local_name, lists FROM mobile_buddies ORDER BY id";
    static constexpr auto kEntries = &Person::mobile_buddies;
    static const std::string& key(const MobileBuddyEntry& mobile) { return mobile.mobile_no; }
    static void bind(Statement& s, const MobileBuddyEntry& mobile) {
        s.bind(2, mobile.mobile_no).bind(3, mobile.local_name).bind(4, mobile.lists);
    }
    static MobileBuddyEntry read(const Statement& s) { return {s.text(2), s.text(3), s.text(4)}; }
};

// The entry is its own key, so two entries that match are also equal and write_part finds nothing
// to update. kUpdate is still needed, because the template names it.
template <> struct Table<std::string> { // the blacklist: the blocked users' numbers
    static constexpr const char* kTable = "blacklist";
    static constexpr const char* kInsert = "INSERT INTO blacklist (owner, blocked) VALUES (?1, ?2)";
    static constexpr const char* kUpdate = "UPDATE blacklist SET blocked = ?2 WHERE id = ?1";
    static constexpr const char* kDelete = "DELETE FROM blacklist WHERE id = ?1";
    static constexpr const char* kSelect = "SELECT id, owner, blocked FROM blacklist ORDER BY id";
    static constexpr auto kEntries = &Person::blacklist;
    static const std::string& key(const std::string& uid) { return uid; }
    static void bind(Statement& s, const std::string& uid) { s.bind(2, uid); }
    static std::string read(const Statement& s) { return s.text(2); }
};

// A statement prepared when first needed and used again after.
class Reused {
public:
    Reused(sqlite3* db, const char* sql) : db_(db), sql_(sql) {}
    // The first call prepares the statement, later ones reset it for new values. Each call hands
    // out the same object, so finish with one row before asking for the next.
    Statement& get() {
        if (!statement_) {
            statement_.emplace(db_, sql_);
        } else {
            statement_->reset();
        }
        return *statement_;
    }

private:
    sqlite3* db_;
    // Not copied: the text has to outlive this object, as the constants of Table do.
    const char* sql_;
    std::optional<Statement> statement_;
};

// Writes `entries` as new rows of `owner`, their ids into *ids.
template <typename Entry>
bool insert_part(sqlite3* db, const std::string& owner, const std::vector<Entry>& entries,
                 std::vector<int64_t>* ids) {
    Reused insert(db, Table<Entry>::kInsert);
    for (const Entry& entry : entries) {
        Statement& row = insert.get();
        Table<Entry>::bind(row.bind(1, owner), entry);
        // Ids of the rows inserted so far stay in *ids after a failure; the caller's rollback and
        // settle(false) drop both.
        if (!row.run()) {
            return false;
        }
        // Read before the next insert on this connection replaces it.
        ids->push_back(sqlite3_last_insert_rowid(db));
    }
    return true;
}

// Brings the rows *ids of `before` to `now`. Entries of `now` found in
// `before` in the same order keep their rows (rewritten only when they
// differ); from the first that is not, the rest of `now` comes after every
// row kept, as new rows. Rows of `before` that are not kept go. For what a
// request does (an entry added, removed, changed, or given again) that is
// the rows it touched and no others. *ids becomes the rows of `now`.
template <typename Entry>
bool write_part(sqlite3* db, const std::vector<Entry>& before, const std::vector<Entry>& now,
                const std::string& owner, std::vector<int64_t>* ids) {
    using P = Table<Entry>;
    // (*ids)[i] is the row of before[i]. With different lengths an index would name a wrong row or
    // none, so nothing is written and the false lets the caller roll back.
    if (ids->size() != before.size()) {
        fprintf(stderr, "pellio-service: store: %s of %s out of step with what is kept\n",
                P::kTable, owner.c_str());
        return false;
    }
    Reused update(db, P::kUpdate);
    Reused remove(db, P::kDelete);
    std::vector<int64_t> kept;
    kept.reserve(now.size());
    // Removes the rows of before[from] up to, but not including, before[to]; an empty range does
    // nothing and succeeds.
    const auto remove_rows = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            if (!remove.get().bind(1, (*ids)[i]).run()) {
                return false;
            }
        }
        return true;
    };
    size_t next = 0; // the first entry of `before` not yet looked at
    size_t taken = 0;
    // Say `before` is A B C D with ids 1 to 4 and `now` is A C E. A keeps row 1; C is found at
    // index 2, so row 2 goes and row 3 is kept; E is not found, which ends the loop with taken 2
    // and next 3. After the loop row 4 goes and E is inserted, so *ids becomes 1, 3 and the new
    // id.
    for (; taken < now.size(); ++taken) {
        // Searching from `next` keeps the rows in order and uses each at most once. When A B
        // becomes B A, B matches at index 1 and A's row is removed; A is then not found any more
        // and comes back as a new row behind B.
        size_t at = next;
        while (at < before.size() && !(P::key(before[at]) == P::key(now[taken]))) {
            ++at;
        }
        // A new row gets an id above those kept, so whatever follows it must be new as well, even
        // if `before` has it; its old row would sort ahead of the new one when read back.
        if (at == before.size()) {
            break;
        }
        if (!remove_rows(next, at)) {
            return false;
        }
        // The keys match here, so only the other fields can differ; an equal entry costs no write.
        if (!(before[at] == now[taken])) {
            Statement& row = update.get();
            P::bind(row.bind(1, (*ids)[at]), now[taken]);
            if (!row.run()) {
                return false;
            }
        }
        kept.push_back((*ids)[at]);
        next = at + 1;
    }
    // The new ids are appended to `kept` behind the old ones, in the order of `now`. *ids is
    // replaced only after both steps succeed.
    if (!remove_rows(next, before.size()) ||
        !insert_part(db, owner,
                     std::vector<Entry>(now.begin() + static_cast<long>(taken), now.end()),
                     &kept)) {
        return false;
    }
    *ids = std::move(kept);
    return true;
}

// Reads every row of one part into the people of `directory`, their ids
// into *ids; the rows of nobody kept here are counted in *strays.
template <typename Entry, typename Ids>
bool read_part(sqlite3* db, Directory* directory, std::map<std::string, Ids>* ids,
               std::vector<int64_t> Ids::*part_ids, size_t* strays) {
    // Rows of different owners may come mixed, but ordering by id keeps the entries of each owner
    // in that person's order.
    Statement select(db, Table<Entry>::kSelect);
    while (select.row()) {
        const std::string owner = select.text(1);
        Person* person = directory->person_for_update(owner);
        // A stray row adds neither an entry nor an id. For the others both are pushed together,
        // which keeps the two vectors the same length, as write_part demands.
        if (person == nullptr) {
            ++*strays;
            continue;
        }
        ((*person).*Table<Entry>::kEntries).push_back(Table<Entry>::read(select));
        ((*ids)[owner].*part_ids).push_back(select.number(0));
    }
    if (*strays > 0) {
        fprintf(stderr,
                "pellio-service: store: %zu row(s) of %s belong to nobody kept here; left out\n",
                *strays, Table<Entry>::kTable);
    }
    // Leaving the loop does not prove that the last row was reached; done() decides the result.
    return select.done();
}

} // namespace

bool PersonRows::create_tables() {
    for (const char* sql : kTables) {
        if (!Statement(db_, sql).run()) {
            return false;
        }
    }
    return true;
}

// The directory must already hold its people, since rows add to a person but create none. ids_ is
// rebuilt from nothing, so ids from an earlier read cannot linger.
bool PersonRows::read_parts(Directory* directory) {
    ids_.clear();
    for (const Person& kept : directory->people()) {
        // The rows are what a person has; nothing else may stand beside them.
        Person& person = *directory->person_for_update(kept.uid);
        person.buddy_lists.clear();
        person.buddies.clear();
        person.mobile_buddies.clear();
        person.blacklist.clear();
    }
    // One counter for each part, so that the message names the right table and number.
    size_t strays[4] = {};
    const bool read =
        read_part<BuddyListEntry>(db_, directory, &ids_, &Ids::lists, &strays[0]) &&
        read_part<BuddyEntry>(db_, directory, &ids_, &Ids::buddies, &strays[1]) &&
        read_part<MobileBuddyEntry>(db_, directory, &ids_, &Ids::mobiles, &strays[2]) &&
        read_part<std::string>(db_, directory, &ids_, &Ids::blocked, &strays[3]);
    // Told even when a read failed, because the lists have been emptied and perhaps partly filled
    // by then.
    directory->relations_changed();
    return read;
}

// Sets replacing_ before the first DELETE: from then on pending_for ignores the committed ids,
// whose rows are going, and settle(true) drops them all, including those of people who are not
// inserted again.
bool PersonRows::remove_all() {
    replacing_ = true;
    pending_.clear();
    for (const char* table : {"persons", "buddy_lists", "buddies", "mobile_buddies", "blacklist"}) {
        const std::string sql = std::string("DELETE FROM ") + table;
        if (!Statement(db_, sql.c_str()).run()) {
            return false;
        }
    }
    return true;
}

// ServiceStore::load reads `persons` by rowid. Deleting and inserting the row instead would give
// it a new rowid and move the person to the end.
bool PersonRows::write_own(const Person& person) {
    // An upsert keeps the row where it is, and so the people's order.
    return Statement(db_, "INSERT INTO persons (uid, data) VALUES (?1, ?2) ON CONFLICT (uid) DO "
                          "UPDATE SET data = excluded.data")
        .bind(1, person.uid)
        .bind(2, Directory::own_fields_json(person))
        .run();
}

// Gives the ids to work on in the open transaction: those pending if the person was written in it
// already, else a copy of the committed ones, or none when everyone is being replaced. The copy
// leaves ids_ intact for a rollback. std::map does not move its elements, so the pointer holds
// until pending_ is cleared.
PersonRows::Ids* PersonRows::pending_for(const std::string& uid) {
    const auto pending = pending_.find(uid);
    if (pending != pending_.end()) {
        return &pending->second;
    }
    const auto committed = ids_.find(uid);
    return &pending_
                .emplace(uid, committed != ids_.end() && !replacing_ ? committed->second : Ids{})
                .first->second;
}

// Deletes no old rows, so it suits a person whose parts have none yet: after remove_all, or when
// old texts are first turned into rows.
bool PersonRows::insert(const Person& person) {
    Ids* ids = pending_for(person.uid);
    *ids = Ids{};
    return write_own(person) && insert_part(db_, person.uid, person.buddy_lists, &ids->lists) &&
           insert_part(db_, person.uid, person.buddies, &ids->buddies) &&
           insert_part(db_, person.uid, person.mobile_buddies, &ids->mobiles) &&
           insert_part(db_, person.uid, person.blacklist, &ids->blocked);
}

bool PersonRows::write_changes(const Person& now, const Directory::ContactData& before) {
    Ids* ids = pending_for(now.uid);
    // The own row is rewritten when one of these fields differs. Another own field that may change
    // needs its comparison here, or its change stays out of the store.
    const bool own_changed = now.nickname != before.nickname || now.impresa != before.impresa ||
                             now.refuse_sms_days != before.refuse_sms_days;
    // Only the parts kept aside may have changed.
    const auto changed = [&before](unsigned part) { return (before.parts & part) != 0; };
    // Each pair reads as "unchanged, or written". The first failure stops the chain and may leave
    // the pending ids half renewed, which settle(false) then discards.
    return (!own_changed || write_own(now)) &&
           (!changed(Directory::kBuddyLists) ||
            write_part(db_, before.buddy_lists, now.buddy_lists, now.uid, &ids->lists)) &&
           (!changed(Directory::kBuddies) ||
            write_part(db_, before.buddies, now.buddies, now.uid, &ids->buddies)) &&
           (!changed(Directory::kMobileBuddies) ||
            write_part(db_, before.mobile_buddies, now.mobile_buddies, now.uid, &ids->mobiles)) &&
           (!changed(Directory::kBlacklist) ||
            write_part(db_, before.blacklist, now.blacklist, now.uid, &ids->blocked));
}

// After an ordinary commit only the people written get new ids and the others keep theirs; after
// remove_all the pending ids are all there is. Either way pending_ and the flag are reset, so the
// next transaction starts from ids_.
void PersonRows::settle(bool committed) {
    if (committed) {
        if (replacing_) {
            ids_.clear();
        }
        for (auto& [uid, ids] : pending_) {
            ids_[uid] = std::move(ids);
        }
    }
    pending_.clear();
    replacing_ = false;
}
