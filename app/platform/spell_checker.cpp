/*
 * Finds misspelt words in a text and offers corrections, using a Hunspell dictionary that suits
 * the locale. for_locale() gathers the dictionaries, has choose() pick one and takes its encoding
 * and alphabet from affix_facts(); the checker keeps both beside the engine. misspellings() cuts
 * the text into chunks and words, and checkable() screens each word before the engine sees it.
 * suggestions() applies the same screen. Text goes to the engine through encode() and comes back
 * through decode(), both in the dictionary's encoding.
 */
#include "platform/spell_checker.h"

#include <hunspell.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>

namespace {

// Of the dictionaries named `names`, the one for `locale`: its own, else one
// of its language, else American English, else any English; empty when none.
QString choose(const QString& locale, QStringList names) {
    if (names.contains(locale)) {
        return locale;
    }
    // Sorting makes the pick independent of the folders' order: for "de_AT" with only "de_DE" and
    // "de_CH" there, "de_CH" is taken. `names` is a copy, so the caller's list keeps its order,
    // which its folder lookup relies on.
    names.sort();
    const auto of_language = [&names](const QString& language) {
        for (const QString& name : names) {
            // The underscore keeps a language from matching a longer code that begins alike: "fi"
            // does not take "fil_PH".
            if (name == language || name.startsWith(language + QLatin1Char('_'))) {
                return name;
            }
        }
        return QString();
    };
    if (QString same = of_language(locale.section(QLatin1Char('_'), 0, 0)); !same.isEmpty()) {
        return same;
    }
    return names.contains(QStringLiteral("en_US")) ? QStringLiteral("en_US")
                                                   : of_language(QStringLiteral("en"));
}

// The letters a dictionary's words are made of (its TRY line, both cases),
// and whether the dictionary is UTF-8 (else ISO 8859-1, or not usable).
struct AffixFacts {
    QSet<QChar> alphabet;
    bool utf8 = false;
    bool usable = true;
};

// Without a SET line the file counts as ISO 8859-1. Without a TRY line the alphabet stays empty,
// and checkable() then accepts any letter.
AffixFacts affix_facts(const QString& aff_file) {
    AffixFacts facts;
    QFile file(aff_file);
    if (!file.open(QIODevice::ReadOnly)) {
        facts.usable = false;
        return facts;
    }
    QByteArray try_line;
    // The two lines are near the top; a dictionary's affix rules can be long.
    for (int line = 0; line < 2000 && !file.atEnd(); ++line) {
        const QByteArray text = file.readLine().trimmed();
        if (text.startsWith("SET ")) {
            const QByteArray set = text.mid(4).trimmed().toUpper();
            facts.utf8 = set == "UTF-8";
            facts.usable = facts.utf8 || set == "ISO8859-1";
        } else if (text.startsWith("TRY ")) {
            try_line = text.mid(4).trimmed();
        }
    }
    // Decoded only after the loop, because the SET line that names the encoding may come after the
    // TRY line.
    const QString letters =
        facts.utf8 ? QString::fromUtf8(try_line) : QString::fromLatin1(try_line);
    for (const QChar letter : letters) {
        if (letter.isLetter()) {
            facts.alphabet << letter << letter.toLower() << letter.toUpper();
        }
    }
    return facts;
}

bool is_apostrophe(QChar c) {
    return c == QLatin1Char('\'') || c == QChar(0x2019);
}

// Wider than what checkable() accepts, so that a mixed word stays whole and is turned away as one:
// "mp3" is left alone, where cutting at the digit would have "mp" checked. Surrogates are included
// to keep characters outside the basic plane in one piece.
bool is_word_character(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate();
}

// A piece between spaces that is a link, an address or a file name.
bool is_link(QStringView chunk) {
    if (chunk.contains(u"://") || chunk.startsWith(u"www.", Qt::CaseInsensitive) ||
        chunk.contains(QLatin1Char('@'))) {
        return true;
    }
    // The dot needs a letter or digit on both sides, so the full stop in "done." does not make a
    // link, while "3.5" is skipped like one. The bounds keep both neighbours inside the chunk.
    for (qsizetype at = 1; at + 1 < chunk.size(); ++at) {
        if (chunk[at] == QLatin1Char('.') && chunk[at - 1].isLetterOrNumber() &&
            chunk[at + 1].isLetterOrNumber()) {
            return true; // example.com, notes.txt
        }
    }
    return false;
}

} // namespace

SpellChecker::SpellChecker(QString name, std::unique_ptr<Hunspell> engine, QSet<QChar> alphabet,
                           bool utf8)
    : name_(std::move(name)), engine_(std::move(engine)), alphabet_(std::move(alphabet)),
      utf8_(utf8) {}

SpellChecker::~SpellChecker() = default;

// Null when no dictionary fits or the chosen one cannot be used; no second choice is tried then.
std::unique_ptr<SpellChecker> SpellChecker::for_locale(const QString& locale,
                                                       const QStringList& folders) {
    QStringList names;
    // Runs parallel to `names`: the same index gives the folder of a name, so both must grow
    // together.
    QStringList found_in;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QFileInfo& aff : dir.entryInfoList({QStringLiteral("*.aff")}, QDir::Files)) {
            const QString name = aff.completeBaseName();
            // A name counts once, from the first folder that has both its files, so earlier
            // folders take precedence.
            if (!names.contains(name) && dir.exists(name + QStringLiteral(".dic"))) {
                names << name;
                found_in << folder;
            }
        }
    }
    const QString name = choose(locale, names);
    if (name.isEmpty()) {
        return nullptr;
    }
    const QString base = QDir(found_in[names.indexOf(name)]).filePath(name);
    const AffixFacts facts = affix_facts(base + QStringLiteral(".aff"));
    if (!facts.usable) {
        return nullptr;
    }
    auto engine = std::make_unique<Hunspell>(QFile::encodeName(base + QStringLiteral(".aff")),
                                             QFile::encodeName(base + QStringLiteral(".dic")));
    return std::unique_ptr<SpellChecker>(
        new SpellChecker(name, std::move(engine), facts.alphabet, facts.utf8));
}

const SpellChecker* SpellChecker::for_system() {
    // Built on the first call and kept until the program ends. A null result is kept too, so a
    // dictionary installed later is not noticed by the running program.
    static const std::unique_ptr<SpellChecker> system = [] {
        QStringList folders =
            QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                      QStringLiteral("hunspell"), QStandardPaths::LocateDirectory);
        // Last in the list, so a dictionary of the same name in one of the standard data folders
        // wins.
        folders << QStringLiteral("/usr/share/hunspell");
        folders.removeDuplicates();
        return for_locale(QLocale::system().name(), folders);
    }();
    return system.get();
}

std::string SpellChecker::encode(QStringView text) const {
    return utf8_ ? text.toUtf8().toStdString() : text.toLatin1().toStdString();
}

QString SpellChecker::decode(const std::string& bytes) const {
    return utf8_ ? QString::fromStdString(bytes)
                 : QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// One character outside the alphabet is enough to leave the whole word unjudged: with an English
// dictionary, a Cyrillic word is neither right nor wrong.
bool SpellChecker::checkable(QStringView word) const {
    if (word.size() > kLongestWord) {
        return false;
    }
    for (const QChar c : word) {
        const bool letter = alphabet_.isEmpty() ? c.isLetter() : alphabet_.contains(c);
        if (!letter && !is_apostrophe(c)) {
            return false; // a digit, another script, a symbol: not this dictionary's to judge
        }
    }
    return true;
}

// False means either spelt correctly or not for this dictionary to judge; the engine is asked only
// about words that pass the screen.
bool SpellChecker::misspelt(QStringView word) const {
    return checkable(word) && !engine_->spell(encode(word));
}

// Spans hold the start and length in UTF-16 units of `text`, in text order and without overlap.
// Nothing from kLongestChecked on is looked at.
QList<SpellChecker::Span> SpellChecker::misspellings(QStringView text) const {
    QList<Span> found;
    const qsizetype end = std::min<qsizetype>(text.size(), kLongestChecked);
    qsizetype at = 0;
    while (at < end) {
        if (text[at].isSpace()) {
            ++at;
            continue;
        }
        qsizetype chunk_end = at;
        while (chunk_end < end && !text[chunk_end].isSpace()) {
            ++chunk_end;
        }
        // Links are judged on the whole chunk, before it is cut into words; otherwise the parts of
        // "example.com" would be checked one by one.
        if (!is_link(text.mid(at, chunk_end - at))) {
            for (qsizetype word = at; word < chunk_end;) {
                if (!is_word_character(text[word])) {
                    ++word;
                    continue;
                }
                // An apostrophe belongs to the word only when a word character follows. "don't" is
                // one word of length 5, while in "'quoted'" both marks stay outside and the span
                // starts at 1 with length 6. A hyphen ends a word, so "well-known" is checked as
                // two.
                qsizetype word_end = word + 1;
                while (word_end < chunk_end &&
                       (is_word_character(text[word_end]) ||
                        (is_apostrophe(text[word_end]) && word_end + 1 < chunk_end &&
                         is_word_character(text[word_end + 1])))) {
                    ++word_end;
                }
                if (misspelt(text.mid(word, word_end - word))) {
                    found.append({static_cast<int>(word), static_cast<int>(word_end - word)});
                }
                word = word_end;
            }
        }
        // A chunk holds at least one character, so this always moves forward, also past a skipped
        // link.
        at = chunk_end;
    }
    return found;
}

// Empty for a word that checkable() turns away. Otherwise the engine's own order is kept and the
// list is cut at kMostSuggestions.
QStringList SpellChecker::suggestions(const QString& word) const {
    QStringList offered;
    if (!checkable(word)) {
        return offered;
    }
    for (const std::string& suggestion : engine_->suggest(encode(word))) {
        offered << decode(suggestion);
        if (offered.size() == kMostSuggestions) {
            break;
        }
    }
    return offered;
}
