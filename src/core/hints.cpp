// The keyword dictionary read from the hints file: keyword -> definition, without case.
#include "core/hints.h"

#include "core/resources.h"
#include "core/text.h"

#include <QFile>
#include <algorithm>

namespace edit_orvel::core::hints {

// Keeps keyword definitions that are looked up without regard to letter case. load reads a file,
// parse cuts its text into entries, and add files each one in two hashes under the same
// lower-cased key, one for the definition and one for the first spelling, so both hold the same
// keys.
Hints::Hints(const QMap<QString, QString>& definitions)
{
    for (auto it = definitions.begin(); it != definitions.end(); ++it)
        add(it.key(), it.value());
}

void Hints::add(const QString& keyword, const QString& definition)
{
    const QString key = keyword.toLower();
    // Adding "Abc" and then "ABC" leaves one key "abc", shown as "Abc" with the second definition.
    if (!spellings_.contains(key))
        spellings_.insert(key, keyword);
    definitions_.insert(key, definition);
}

std::optional<QString> Hints::get(const QString& keyword) const
{
    const auto it = definitions_.constFind(keyword.toLower());
    if (it == definitions_.constEnd())
        return std::nullopt;
    return *it;
}

QString Hints::original_spelling(const QString& keyword) const
{
    return spellings_.value(keyword.toLower(), keyword);
}

bool Hints::contains(const QString& keyword) const
{
    return definitions_.contains(keyword.toLower());
}

QStringList Hints::keywords() const
{
    QStringList keys = definitions_.keys();
    // A QHash gives its keys in no fixed order, so sorting keeps the list stable between runs.
    std::sort(keys.begin(), keys.end());
    QStringList shown;
    shown.reserve(keys.size());
    for (const QString& k : keys)
        shown.append(spellings_.value(k));
    return shown;
}

Hints parse(const QString& text)
{
    Hints result;
    std::optional<QString> keyword;
    QStringList body;
    // Before the first "@" line no keyword is open, so text there is dropped.
    const auto finish = [&] {
        if (keyword)
            result.add(*keyword, body.join(QLatin1Char('\n')).trimmed());
    };
    for (const QString& line : edit_orvel::core::text::split_any_line_end(text)) {
        const QStringView t = text::trimmed(line);
        // This also skips "#" lines inside an entry's body.
        if (t.startsWith(QLatin1Char('#')))
            continue;
        if (t.startsWith(QLatin1Char('@'))) {
            finish();
            body.clear();
            const QStringView rest = t.mid(1);
            const qsizetype eq = rest.indexOf(QLatin1Char('='));
            if (eq >= 0) {
                // Only the first "=" splits: "@A = b = c" gives keyword "A" and first line "b =
                // c".
                keyword = text::trimmed(rest.left(eq)).toString();
                body.append(text::trimmed(rest.mid(eq + 1)).toString());
            } else {
                keyword = text::trimmed(rest).toString();
            }
            continue;
        }
        if (keyword)
            body.append(text::right_stripped(line).toString());
    }
    // No further "@" line closes the last entry, so it is stored here.
    finish();
    return result;
}

Hints load(const std::optional<QString>& path)
{
    const QString file_path = path ? *path : resources::resource_path(HINTS_FILE);
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    // Undecodable bytes become replacement characters rather than failing the whole file.
    return parse(QString::fromUtf8(bytes));
}

} // namespace edit_orvel::core::hints
