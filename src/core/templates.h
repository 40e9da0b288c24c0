// The template catalogue, its facet vocabulary, phase methods by Jbt, and control-file classification.
#pragma once

#include "core/errors.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace edit_orvel::core::templates {

// A template file that could not be opened or read; carries the system's error text.
EDIT_ORVEL_REFUSAL(TemplateFileError);

// One group of the facet vocabulary with its labels in display order.
struct FacetGroup {
    QString name;
    QStringList labels;
};
// The nine groups, in display order; labels are unique across groups.
const QList<FacetGroup>& FACET_GROUPS();

inline const QString OTHER_METHOD = QStringLiteral("Other");

// One entry of the catalogue's "index.json".
struct TemplateEntry {
    QString name;
    QString file;        // relative to the catalogue folder
    QString title;
    QStringList facets;
    QString summary;
    QString collection;  // one of the "Collection" labels, or empty
    bool operator==(const TemplateEntry&) const = default;
};

// The catalogue folder ("templates" of the resources) and its normalised "index.json".
QString catalogue_dir();
QString index_path();
// Whether a catalogue "file" stays inside the catalogue folder: relative, without "..".
bool stays_inside_catalogue(QStringView relative_file);

// The entries of the catalogue's index; empty when it is missing, unreadable or malformed.
// Entries without a name or file, or whose file leaves the folder, are left out.
QList<TemplateEntry> load_index();
QList<TemplateEntry> load_index(const QString& catalogue_folder);
// The whole text of an entry's file, UTF-8 with undecodable bytes replaced. Throws
// TemplateFileError when it cannot be read, InvalidRequestError when it leaves the folder.
QString read_template(const TemplateEntry& entry);
QString read_template(const TemplateEntry& entry, const QString& catalogue_folder);

// The entries carrying every selected facet (their collection counting as one) and holding
// the trimmed, case-folded search text, in their given order.
QList<TemplateEntry> matching(const QList<TemplateEntry>& entries, const QStringList& selected_facets,
                              const QString& search);

// Each phase's Jbt in document order (one per readable "!Nat ... Jbt" phase row).
QList<int> phase_jbt_values(const QStringList& lines);
// The method label of a Jbt, or nothing without a value.
std::optional<QString> method_label(std::optional<int> jbt);
// The swatch colour of a method label ("8A8A8A" for anything else, no label included).
QString method_color(const std::optional<QString>& label);

// Facet labels the file's own text gives it, sorted.
QStringList classify(const QStringList& lines);
// "%d pattern(s) · %d phase(s) · instrument labels".
QString summarise(const QStringList& lines);
// The text after the first non-empty "COMM" line, blanks collapsed; `fallback` without one.
QString title_of(const QStringList& lines, const QString& fallback);
// The "Collection" label of a template path by the example collection's folder.
QString collection_of(const QString& relative_path);

} // namespace edit_orvel::core::templates
