// The spelling of what the user types, by one of the system's Hunspell
// dictionaries (Debian's hunspell-* packages): the locale's own, else one of
// its language, else English; with none of them spelling stays off, quietly.
// Only words written wholly in the dictionary's own alphabet are looked up,
// so Chinese, numbers, links and tokens such as "mp3" are never called
// misspelt. Used from the GUI thread.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class Hunspell;

class SpellChecker {
public:
    struct Span {
        int start;
        int length;
        bool operator==(const Span&) const = default;
    };

    // The dictionary for `locale` (as QLocale names it, "en_US") from
    // `folders` (each holding NAME.aff with NAME.dic); null when none fits.
    static std::unique_ptr<SpellChecker> for_locale(const QString& locale,
                                                    const QStringList& folders);
    // The system locale's, from the system's dictionary folders, loaded on
    // first use; null when there is none.
    static const SpellChecker* for_system();
    ~SpellChecker();

    // The dictionary's name, as "en_US".
    const QString& dictionary() const { return name_; }
    // The misspelt words of `text` (of its first kLongestChecked characters), in order.
    QList<Span> misspellings(QStringView text) const;
    // What the dictionary offers instead of `word`, best first.
    QStringList suggestions(const QString& word) const;

    static constexpr int kLongestChecked = 20000;
    static constexpr int kLongestWord = 60; // longer ones are never looked up
    static constexpr int kMostSuggestions = 6;

private:
    SpellChecker(QString name, std::unique_ptr<Hunspell> engine, QSet<QChar> alphabet, bool utf8);
    bool checkable(QStringView word) const;
    bool misspelt(QStringView word) const;
    std::string encode(QStringView text) const;
    QString decode(const std::string& bytes) const;

    QString name_;
    std::unique_ptr<Hunspell> engine_;
    QSet<QChar> alphabet_; // empty: every letter
    bool utf8_;            // else ISO 8859-1
};
