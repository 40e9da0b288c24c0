// The template catalogue, its facet vocabulary, phase methods by Jbt, and control-file classification.
#include "core/templates.h"

#include "core/instruments.h"
#include "core/patterns.h"
#include "core/resources.h"
#include "core/structure.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace edit_orvel::core::templates {

namespace {

// Reads a JSON catalogue of template control files, filters it by facet and search text, and
// derives facet labels, a summary, a title and a collection from a control file's lines or path.
// For the catalogue, load_index builds the entries, matching narrows them and read_template
// fetches the text of one. For a control file, classify merges what header_values, the pattern
// finder, the phase count and phase_jbt_values each find into one sorted list. The label texts are
// the shared vocabulary: matching compares them exactly, so a label spelled differently in one
// table stops matching without an error.
const QRegularExpression PHASE_ROW_RE = text::line_pattern(QStringLiteral("!\\s*Nat\\b.*\\bJbt\\b"));
// Tested through text::matches_stripped, so the line may be indented, and the blanks stand for
// runs of whitespace. "! Set of 12 linear restraints" matches.
const QRegularExpression RESTRAINTS_RE = text::line_pattern(QStringLiteral("!\\s*Set of \\d+ linear restraints"));
// Unlike the two patterns above, this one is not anchored: the word may stand anywhere in a line,
// in either letter case. The \b at both ends asks for whole words, so "Rigid body" matches and
// "molecule" does not.
const QRegularExpression RIGID_RE(QStringLiteral("\\b(?:MOLEC|rigid)\\b"), QRegularExpression::CaseInsensitiveOption);

// The folders of the example collections and the label each gives its templates.
const QList<QPair<QString, QString>>& COLLECTION_FOLDERS()
{
    // The labels must repeat the "Collection" group of FACET_GROUPS letter for letter, because
    // matching compares an entry's collection with the selected facets exactly.
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("tests"), QStringLiteral("Test set")},
        {QStringLiteral("restraints"), QStringLiteral("Restraints & rigid bodies")},
        {QStringLiteral("annealing"), QStringLiteral("Annealing / preferred orientation")},
    };
    return table;
}

QString string_member(const QJsonObject& object, const char* key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    // A missing key gives the same empty text as a number or null; load_index then decides which
    // empty members rule an entry out.
    return v.isString() ? v.toString() : QString();
}

// Every header row naming Job or Nph, with the row below it, gives its values by column;
// the first value of a column wins. Columns are keyed in lower case.
QHash<QString, QString> header_values(const QStringList& lines)
{
    QHash<QString, QString> values;
    // Stops one line short of the end, since a header on the last line has no values below it.
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QStringView t = text::trimmed(lines[i]);
        if (!t.startsWith(QLatin1Char('!')))
            continue;
        const QStringList words = text::header_words(t);
        bool names_header = false;
        for (const QString& w : words)
            if (w.compare(QLatin1String("job"), Qt::CaseInsensitive) == 0
                || w.compare(QLatin1String("nph"), Qt::CaseInsensitive) == 0)
                names_header = true;
        // Other comment rows are passed over so that their words cannot claim a column such as
        // "cry" first.
        if (!names_header)
            continue;
        const QStringList row = text::tokens(text::before_comment(lines[i + 1]));
        // Values are paired with names by position, so a row with fewer values than names is
        // dropped whole. Extra values at its end are ignored. "!Job Npr Nph" above "0 7 1" stores
        // job 0, npr 7 and nph 1.
        if (row.size() < words.size())
            continue;
        for (qsizetype k = 0; k < words.size(); ++k) {
            const QString key = words[k].toLower();
            if (!values.contains(key))
                values.insert(key, row[k]);
        }
    }
    return values;
}

} // namespace

const QList<FacetGroup>& FACET_GROUPS()
{
    // classify, method_label and COLLECTION_FOLDERS write these texts out again, so a renamed
    // label has to change there too, and in an index.json that carries it. OTHER_METHOD has no
    // place here, because classify does not produce it.
    static const QList<FacetGroup> groups = {
        {QStringLiteral("Radiation"),
         {QStringLiteral("X-ray"), QStringLiteral("Neutron (constant wavelength)"), QStringLiteral("Neutron (time of flight)")}},
        {QStringLiteral("Data"), {QStringLiteral("Powder"), QStringLiteral("Single crystal / integrated intensities")}},
        {QStringLiteral("Method"),
         {QStringLiteral("Rietveld (structural model)"), QStringLiteral("Magnetic"), QStringLiteral("Profile matching (Le Bail)")}},
        {QStringLiteral("Patterns"), {QStringLiteral("Single pattern"), QStringLiteral("Joint (several patterns)")}},
        {QStringLiteral("Phases"), {QStringLiteral("One phase"), QStringLiteral("Several phases")}},
        {QStringLiteral("Algorithm"),
         {QStringLiteral("Least squares"), QStringLiteral("Montecarlo search"), QStringLiteral("Simulated annealing")}},
        {QStringLiteral("Mode"), {QStringLiteral("Refinement"), QStringLiteral("Simulated pattern")}},
        {QStringLiteral("Extras"), {QStringLiteral("Distance restraints"), QStringLiteral("Rigid bodies")}},
        {QStringLiteral("Collection"),
         {QStringLiteral("Main examples"), QStringLiteral("Test set"), QStringLiteral("Restraints & rigid bodies"),
          QStringLiteral("Annealing / preferred orientation")}},
    };
    return groups;
}

QString catalogue_dir()
{
    return resources::resource_path(QStringLiteral("templates"));
}

QString index_path()
{
    // cleanPath only tidies the text of the path; the file need not exist.
    return QDir::cleanPath(QDir(catalogue_dir()).filePath(QStringLiteral("index.json")));
}

bool stays_inside_catalogue(QStringView relative_file)
{
    const QString file = relative_file.toString();
    // Judged from the text alone, without looking at the disk. The leading slash and backslash are
    // tested separately because isAbsolutePath follows the rules of the platform it runs on.
    if (file.isEmpty() || QDir::isAbsolutePath(file) || file.startsWith(QLatin1Char('/'))
        || file.startsWith(QLatin1Char('\\')))
        return false;
    // A drive letter ("C:...") is absolute on the desktop the catalogue may be read on.
    if (file.size() >= 2 && file[1] == QLatin1Char(':'))
        return false;
    // Splitting at both separators finds a ".." written with either one. Only a whole part counts:
    // "a/../b.pcr" is refused even though it would resolve inside the folder, while "a..b.pcr" is
    // accepted.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    for (const QString& part : file.split(separators))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

QList<TemplateEntry> load_index()
{
    return load_index(catalogue_dir());
}

QList<TemplateEntry> load_index(const QString& catalogue_folder)
{
    QFile file(QDir(catalogue_folder).filePath(QStringLiteral("index.json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    // readAll has no failure result of its own, so the error state is what tells a broken read
    // from a short file.
    if (file.error() != QFileDevice::NoError)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Valid JSON is not enough: the top level must be an object holding a "templates" array, and
    // anything else gives the same empty list as a missing file.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue list = document.object().value(QLatin1String("templates"));
    if (!list.isArray())
        return {};
    QList<TemplateEntry> entries;
    for (const QJsonValue& item : list.toArray()) {
        // A bad item costs only itself; the rest keep the order of the file.
        if (!item.isObject())
            continue;
        const QJsonObject object = item.toObject();
        TemplateEntry entry;
        entry.name = string_member(object, "name");
        entry.file = string_member(object, "file");
        entry.title = string_member(object, "title");
        entry.summary = string_member(object, "summary");
        entry.collection = string_member(object, "collection");
        // toArray gives an empty array when "facets" is missing or of another type, so such an
        // entry is kept, without facets.
        for (const QJsonValue& facet : object.value(QLatin1String("facets")).toArray())
            if (facet.isString())
                entry.facets.append(facet.toString());
        // An entry that cannot be offered or read safely is not offered at all.
        if (entry.name.isEmpty() || !stays_inside_catalogue(entry.file))
            continue;
        entries.append(entry);
    }
    return entries;
}

QString read_template(const TemplateEntry& entry)
{
    return read_template(entry, catalogue_dir());
}

QString read_template(const TemplateEntry& entry, const QString& catalogue_folder)
{
    // The check is repeated here because an entry need not come from load_index, and it runs
    // before the disk is touched.
    if (!stays_inside_catalogue(entry.file))
        throw InvalidRequestError(
            QStringLiteral("the template file \"%1\" lies outside the template catalogue").arg(entry.file));
    const QString path = QDir::cleanPath(QDir(catalogue_folder).filePath(entry.file));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TemplateFileError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TemplateFileError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return QString::fromUtf8(data);
}

QList<TemplateEntry> matching(const QList<TemplateEntry>& entries, const QStringList& selected_facets,
                              const QString& search)
{
    // Trimming makes a search of blanks equal to no search. Needle and haystack are both lowered,
    // whereas facets are compared with their letter case.
    const QString needle = search.trimmed().toLower();
    QList<TemplateEntry> out;
    for (const TemplateEntry& entry : entries) {
        // Working on a copy lets the collection be selected and searched like a facet without
        // changing the entry.
        QStringList available = entry.facets;
        if (!entry.collection.isEmpty())
            available.append(entry.collection);
        // Facets narrow, they never widen.
        const bool all = std::all_of(selected_facets.begin(), selected_facets.end(),
                                     [&](const QString& f) { return available.contains(f); });
        // all_of is true for an empty selection, so with no facets chosen each entry goes on to
        // the text search.
        if (!all)
            continue;
        if (!needle.isEmpty()) {
            // The fields are joined with blanks into one text, so a search can run from the end of
            // one field into the next. The summary is not among them.
            const QString haystack = (QStringList{entry.title, entry.name, entry.file} + available)
                                         .join(QLatin1Char(' '))
                                         .toLower();
            if (!haystack.contains(needle))
                continue;
        }
        out.append(entry);
    }
    return out;
}

QList<int> phase_jbt_values(const QStringList& lines)
{
    QList<int> values;
    for (int i = 0; i + 1 < lines.size(); ++i) {
        // This cheap test also passes words that merely begin with "nat", which the full pattern
        // then turns away.
        if (!text::comment_opens_with(lines[i], QLatin1String("nat"))) // the row's header is a comment
            continue;
        const QStringView t = text::trimmed(lines[i]);
        if (!PHASE_ROW_RE.match(t).hasMatch())
            continue;
        const QStringList words = text::header_words(t);
        const qsizetype at = words.indexOf(QStringLiteral("Jbt"));
        const QStringList row = text::tokens(text::before_comment(lines[i + 1]));
        // The column is found by name, so its place may differ between headers. For "!Nat Dis Ang
        // Jbt" above "4 0 0 2" the index is 3 and the value 2. Phases with an unreadable row are
        // left out, so positions in the result need not equal phase numbers.
        if (at < 0 || row.size() < words.size())
            continue;
        if (const auto jbt = text::parse_int(row[at]))
            values.append(*jbt);
    }
    return values;
}

std::optional<QString> method_label(std::optional<int> jbt)
{
    if (!jbt)
        return std::nullopt;
    // The sign does not change the label. classify groups the magnitudes 0 to 3 in the same way
    // but adds nothing for other values, where this gives OTHER_METHOD; the two have to be changed
    // together.
    switch (*jbt) {
    case 0:
        return QStringLiteral("Rietveld (structural model)");
    case 1:
    case -1:
        return QStringLiteral("Magnetic");
    case 2:
    case 3:
    case -2:
    case -3:
        return QStringLiteral("Profile matching (Le Bail)");
    default:
        return OTHER_METHOD;
    }
}

QString method_color(const std::optional<QString>& label)
{
    // Keyed by the texts method_label returns, so a label reworded there falls back to the grey
    // below until it is changed here as well.
    static const QHash<QString, QString> colors = {
        {QStringLiteral("Rietveld (structural model)"), QStringLiteral("2E7D32")},
        {QStringLiteral("Magnetic"), QStringLiteral("AD1457")},
        {QStringLiteral("Profile matching (Le Bail)"), QStringLiteral("F9A825")},
        {OTHER_METHOD, QStringLiteral("5C6BC0")},
    };
    if (!label)
        return QStringLiteral("8A8A8A");
    return colors.value(*label, QStringLiteral("8A8A8A"));
}

QStringList classify(const QStringList& lines)
{
    // A set, because several sources can give the same label: the cry column and the pattern list
    // may both say "Powder".
    QSet<QString> facets;
    const QHash<QString, QString> header = header_values(lines);

    // An absent column reads as empty text, which parse_int turns into nothing, so no radiation or
    // mode label is added. The sign separates the two neutron labels and a magnitude above 1 means
    // a simulated pattern: -3 gives time of flight and simulated, 0 gives X-ray and refinement.
    if (const auto job = text::parse_int(header.value(QStringLiteral("job")))) {
        const int magnitude = std::abs(*job);
        if (magnitude == 1 || magnitude == 3)
            facets.insert(*job < 0 ? QStringLiteral("Neutron (time of flight)") : QStringLiteral("Neutron (constant wavelength)"));
        else if (magnitude == 0 || magnitude == 2)
            facets.insert(QStringLiteral("X-ray"));
        facets.insert(magnitude > 1 ? QStringLiteral("Simulated pattern") : QStringLiteral("Refinement"));
    }
    // Gives two facets at once: 0 is powder with least squares, 1 single crystal with least
    // squares, 2 single crystal with Montecarlo search, 3 single crystal with simulated annealing.
    if (const auto cry = text::parse_int(header.value(QStringLiteral("cry")))) {
        facets.insert(*cry != 0 ? QStringLiteral("Single crystal / integrated intensities") : QStringLiteral("Powder"));
        facets.insert(*cry == 2   ? QStringLiteral("Montecarlo search")
                      : *cry == 3 ? QStringLiteral("Simulated annealing")
                                  : QStringLiteral("Least squares"));
    }

    const QList<patterns::Pattern> found = patterns::find_patterns(lines);
    // These labels are added to the one from cry and replace nothing, so a file with mixed
    // patterns can carry both data labels.
    for (const patterns::Pattern& p : found) {
        if (p.instrument_type == instruments::SINGLE_CRYSTAL)
            facets.insert(QStringLiteral("Single crystal / integrated intensities"));
        else if (p.instrument_type == instruments::CW || p.instrument_type == instruments::TOF)
            facets.insert(QStringLiteral("Powder"));
    }
    // Finding no pattern also counts as a single pattern.
    facets.insert(found.size() > 1 ? QStringLiteral("Joint (several patterns)") : QStringLiteral("Single pattern"));

    // An unknown count, or one of zero or less, adds no phase label.
    if (const auto phases = structure::declared_phase_count(lines)) {
        if (*phases > 1)
            facets.insert(QStringLiteral("Several phases"));
        else if (*phases == 1)
            facets.insert(QStringLiteral("One phase"));
    }
    // Phases of different kinds add up: Jbt 0 in one and 1 in another give both the Rietveld and
    // the magnetic label.
    for (int jbt : phase_jbt_values(lines)) {
        const int magnitude = std::abs(jbt);
        if (magnitude == 1)
            facets.insert(QStringLiteral("Magnetic"));
        else if (magnitude == 2 || magnitude == 3)
            facets.insert(QStringLiteral("Profile matching (Le Bail)"));
        else if (magnitude == 0)
            facets.insert(QStringLiteral("Rietveld (structural model)"));
    }

    bool restraints = false;
    bool rigid = false;
    for (const QString& line : lines) {
        // A flag stays set once found, which spares later lines its search. "DIS_" is looked for
        // anywhere in the line, in exactly this letter case.
        if (!restraints && (text::matches_stripped(RESTRAINTS_RE, line) || line.contains(QLatin1String("DIS_"))))
            restraints = true;
        if (!rigid && RIGID_RE.match(line).hasMatch())
            rigid = true;
    }
    if (restraints)
        facets.insert(QStringLiteral("Distance restraints"));
    if (rigid)
        facets.insert(QStringLiteral("Rigid bodies"));

    QStringList out(facets.begin(), facets.end());
    // A QSet has no defined order, so sorting is what makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

QString summarise(const QStringList& lines)
{
    const QList<patterns::Pattern> found = patterns::find_patterns(lines);
    const int phases = structure::declared_phase_count(lines).value_or(0);
    QStringList labels;
    for (const patterns::Pattern& p : found) {
        const QString label = instruments::label(p.instrument_type);
        if (!labels.contains(label))
            labels.append(label);
    }
    // Each label is listed once and in sorted order, so the order of the patterns does not show in
    // the summary.
    std::sort(labels.begin(), labels.end());
    // The last arg call fills %4 and %5 in one step. Two patterns and one phase read "2 patterns ·
    // 1 phase", followed by the labels; an unknown phase count shows as 0 phases.
    return QStringLiteral("%1 pattern%2 \u00B7 %3 phase%4 \u00B7 %5")
        .arg(found.size())
        .arg(text::plural(found.size()))
        .arg(phases)
        .arg(text::plural(phases), labels.join(QLatin1Char('/')));
}

QString title_of(const QStringList& lines, const QString& fallback)
{
    for (const QString& line : lines) {
        const QStringView t = text::trimmed(line);
        if (!t.startsWith(QLatin1String("COMM"), Qt::CaseInsensitive))
            continue;
        // mid(4) drops the keyword, and a line with nothing behind it does not end the search.
        // "COMM  Lead   sulphate" gives "Lead sulphate".
        const QString rest = t.mid(4).toString().simplified();
        if (!rest.isEmpty())
            return rest;
    }
    return fallback;
}

QString collection_of(const QString& relative_path)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList folders = relative_path.split(separators, Qt::SkipEmptyParts);
    if (!folders.isEmpty())
        folders.removeLast(); // the file's own name
    // The outermost folder with a known name wins: "tests/annealing/a.pcr" gives "Test set".
    for (const QString& folder : folders)
        for (const auto& [name, label] : COLLECTION_FOLDERS())
            if (folder.compare(name, Qt::CaseInsensitive) == 0)
                return label;
    return QStringLiteral("Main examples");
}

} // namespace edit_orvel::core::templates
