#include "store/history_schema.h"

#include <string>

namespace history_schema {

namespace {

// Version 1: the index on ID, the kept counts and the search index.
const char16_t* const kStep1[] = {
    u"create index if not exists MsgLogByID on MsgLog(ID);",
    u"create table if not exists MsgLogCount(ID int primary key, Rows int not null);",
    u"delete from MsgLogCount;",
    u"insert into MsgLogCount select ID, count(*) from MsgLog group by ID;",
    u"create trigger if not exists MsgLogCounted after insert on MsgLog begin "
    u"insert into MsgLogCount values (new.ID, 1) "
    u"on conflict(ID) do update set Rows = Rows + 1; end;",
    u"create trigger if not exists MsgLogUncounted after delete on MsgLog begin "
    u"update MsgLogCount set Rows = Rows - 1 where ID = old.ID; end;",
    // The texts stay in MsgLog only: the index refers to its rows and keeps
    // which three-character pieces each line holds (not where: a third of
    // the size); a search checks its candidates against the line itself.
    u"create virtual table if not exists MsgLogText using fts5(Msg, content='MsgLog', "
    u"content_rowid='rowid', tokenize='trigram', detail=none);",
    u"insert into MsgLogText(MsgLogText) values('rebuild');",
    u"create trigger if not exists MsgLogIndexed after insert on MsgLog begin "
    u"insert into MsgLogText(rowid, Msg) values (new.rowid, new.Msg); end;",
    u"create trigger if not exists MsgLogUnindexed after delete on MsgLog begin "
    u"insert into MsgLogText(MsgLogText, rowid, Msg) values ('delete', old.rowid, old.Msg); end;",
};

// Version 2: who each line is from, by MsgLog's rowid. Lines stored before
// have no row here (and neither do lines an older program writes later);
// the reader decides what they are. A deleted line takes its row along.
const char16_t* const kStep2[] = {
    u"create table if not exists MsgLogKind(Line integer primary key, Kind int not null);",
    u"create trigger if not exists MsgLogKindGone after delete on MsgLog begin "
    u"delete from MsgLogKind where Line = old.rowid; end;",
};

// Version 3: the search index keyed by conversation. The index of version 1
// shared its row numbers with MsgLog, so a word frequent in other
// conversations made every one of their lines a candidate; here each
// conversation has a range of rows of its own and a search reads only that
// range, newest line first (the index reads forwards fastest). The index keeps no copy of the texts
// (contentless): what it returns is looked up in MsgLog, and a deleted line is taken out with the
// text it was indexed with.
const char16_t* const kStep3[] = {
    u"drop trigger if exists MsgLogIndexed;",
    u"drop trigger if exists MsgLogUnindexed;",
    u"drop table if exists MsgLogText;",
    u"create virtual table if not exists MsgLogWords using fts5(Msg, content='', "
    u"tokenize='trigram', detail=none);",
    u"insert into MsgLogWords(rowid, Msg) select ID * 4294967296 + 4294967295 - rowid, Msg "
    u"from MsgLog;",
    u"create trigger if not exists MsgLogWordsIndexed after insert on MsgLog begin "
    u"insert into MsgLogWords(rowid, Msg) values (new.ID * 4294967296 + 4294967295 - new.rowid, "
    u"new.Msg); "
    u"end;",
    u"create trigger if not exists MsgLogWordsUnindexed after delete on MsgLog begin "
    u"insert into MsgLogWords(MsgLogWords, rowid, Msg) "
    u"values ('delete', old.ID * 4294967296 + 4294967295 - old.rowid, old.Msg); end;",
};

// Version 4: one- and two-character texts from the index too. The index
// keeps the first character and the first two characters of each piece
// (its prefix indexes) and takes every line with two padding characters
// after it, so each character and each pair of a line begins a piece;
// it keeps no sizes of lines (nothing ranks by them). Same name, same
// rows: a program of version 3 reads and writes it as before.
const char16_t* const kStep4[] = {
    u"drop trigger if exists MsgLogWordsIndexed;",
    u"drop trigger if exists MsgLogWordsUnindexed;",
    u"drop table if exists MsgLogWords;",
    u"create virtual table MsgLogWords using fts5(Msg, content='', tokenize='trigram', "
    u"detail=none, prefix='1 2', columnsize=0);",
    u"insert into MsgLogWords(rowid, Msg) select ID * 4294967296 + 4294967295 - rowid, "
    u"Msg || char(65533, 65533) from MsgLog;",
    u"create trigger MsgLogWordsIndexed after insert on MsgLog begin "
    u"insert into MsgLogWords(rowid, Msg) values (new.ID * 4294967296 + 4294967295 - new.rowid, "
    u"new.Msg || char(65533, 65533)); end;",
    u"create trigger MsgLogWordsUnindexed after delete on MsgLog begin "
    u"insert into MsgLogWords(MsgLogWords, rowid, Msg) values ('delete', "
    u"old.ID * 4294967296 + 4294967295 - old.rowid, old.Msg || char(65533, 65533)); end;",
};

template <size_t N>
void run_step(CppSQLite3DB& db, const char16_t* const (&statements)[N], int version) {
    // A failed step is rolled back whole and tried again next time.
    db.in_write_transaction([&] {
        for (const char16_t* statement : statements) {
            db.execDML(statement);
        }
        const std::string pragma = "PRAGMA user_version=" + std::to_string(version) + ";";
        db.execDML(std::u16string(pragma.begin(), pragma.end()));
    });
}

} // namespace

void upgrade(CppSQLite3DB& db) {
    const int version = db.execScalar(u"PRAGMA user_version;");
    if (version < 1) {
        run_step(db, kStep1, 1);
    }
    if (version < 2) {
        run_step(db, kStep2, 2);
    }
    if (version < 3) {
        run_step(db, kStep3, 3);
    }
    if (version < 4) {
        run_step(db, kStep4, 4);
    }
}

} // namespace history_schema
