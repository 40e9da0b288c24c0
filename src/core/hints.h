// The keyword dictionary read from the hints file: keyword -> definition, without case.
#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace edit_orvel::core::hints {

// The dictionary of keyword definitions, looked up without regard to letter case; a key is
// shown in the form in which it was first written.
class Hints {
public:
    Hints() = default;
    // Each entry is added as by add(), in the mapping's order.
    explicit Hints(const QMap<QString, QString>& definitions);

    // Stores the definition under the keyword; a later entry replaces the definition but
    // keeps the first written form.
    void add(const QString& keyword, const QString& definition);

    std::optional<QString> get(const QString& keyword) const;
    QString original_spelling(const QString& keyword) const;
    bool contains(const QString& keyword) const;
    qsizetype size() const { return definitions_.size(); }
    // The shown forms ordered by their lower-cased keys.
    QStringList keywords() const;

private:
    QHash<QString, QString> definitions_; // lower-cased key -> definition
    QHash<QString, QString> spellings_;   // lower-cased key -> first written form
};

// Parses the text of a hints file ("#" comments, "@keyword = first line" entries and their
// continuation lines).
Hints parse(const QString& text);

// Reads and parses the file at `path`, or the program's hints file when no path is given.
// A file that cannot be opened or read gives an empty dictionary, without any message.
Hints load(const std::optional<QString>& path = std::nullopt);

// Where the program's hints file is, relative to the resource root.
inline const QString HINTS_FILE = QStringLiteral("resources/hints/ts-hints.txt");

} // namespace edit_orvel::core::hints
