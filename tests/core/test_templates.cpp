// The template catalogue: index reading, refusals, matching, methods by Jbt and classification.
#include <gtest/gtest.h>

#include "fixture_lines.h"

#include "qt_printers.h"
#include "core/errors.h"
#include "core/templates.h"
#include "core/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

namespace test_templates {

namespace tp = edit_orvel::core::templates;
using edit_orvel::core::InvalidRequestError;

namespace {

using fixture_lines::L;

// A failed open ends only this helper, because ASSERT_TRUE returns from the function it stands in;
// the calling test goes on with the failure recorded. The bytes reach the disk when f is destroyed
// at the end of the call, so a caller can read the file straight after.
void write_file(const QString& path, const QByteArray& bytes)
{
    // QFile creates a file but no folders, so a path such as "sub/a.qcf" needs its parent made
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The file is derived from the name, so entry("xmag", ...) can also be found as "xmag.qcf". The
// summary is not set here, and the collection is an empty string unless one is given.
tp::TemplateEntry entry(const char* name, const char* title, QStringList facets, const char* collection = "")
{
    tp::TemplateEntry e;
    e.name = QString::fromLatin1(name);
    e.file = e.name + QStringLiteral(".qcf");
    e.title = QString::fromLatin1(title);
    e.facets = facets;
    e.collection = QString::fromLatin1(collection);
    return e;
}

// The words stand in the order of the values in classic(): 19 names here, 19 numbers there. A name
// added or moved without its value would shift each column after it.
const char* MAIN_HEADER = "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor Opt Aut";

// Builds the smallest single-pattern control file that the rules can read, varying only Job, Cry
// and Nph. Each value is padded to four characters, so classic("1", "3", "2") gives a row that
// begins "   1   7   2   4   1" and has 3 under Cry. The closing Lambda line is what lets
// summarise() say "Constant wavelength".
QStringList classic(const char* job, const char* cry, const char* nph = "1")
{
    return QStringList{
        QString::fromLatin1(MAIN_HEADER),
        QStringLiteral("%1   7%2   4   1   0   0   0   0   0   0   0   0   0%3   0   0   0   1")
            .arg(QString::fromLatin1(job).rightJustified(4), QString::fromLatin1(nph).rightJustified(4),
                 QString::fromLatin1(cry).rightJustified(4)),
        QStringLiteral("! Lambda1  Lambda2  Cthm"),
    };
}

} // namespace

// Entries and matching() carry bare labels without their group, so a label that appeared in two
// groups could not be told apart.
TEST(Facets, NineGroupsWithUniqueLabels)
{
    const auto& groups = tp::FACET_GROUPS();
    // Fatal, because first() and last() below need a list that is not empty.
    ASSERT_EQ(groups.size(), 9);
    EXPECT_EQ(groups.first().name, QStringLiteral("Radiation"));
    EXPECT_EQ(groups.last().name, QStringLiteral("Collection"));
    QSet<QString> seen;
    for (const auto& g : groups) {
        for (const QString& label : g.labels) {
            EXPECT_FALSE(seen.contains(label)) << label.toStdString();
            seen.insert(label);
        }
    }
    // A label added to or taken from a group changes this total, and a repeated one lowers it,
    // since the set holds it once.
    EXPECT_EQ(seen.size(), 23);
}

// An index that cannot be used as a whole gives an empty list and no exception, while a bad entry
// inside a good index is dropped alone and its neighbours stay in order.
TEST(Catalogue, IndexReadingAndRefusals)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct C {
        const char* name;
        QByteArray index; // empty: no index file at all
        QStringList names;
    };
    // In the last row "sub/../../outside.qcf" begins inside the folder and leaves it only once the
    // dots are resolved, so looking at the start of the path is not enough. The raw string passes
    // its doubled backslashes to the JSON parser, which reads "C:\data\x.qcf"; drive and backslash
    // paths are refused on every platform.
    const QList<C> cases = {
        {"no index file", {}, {}},
        {"not JSON", "{ templates: ", {}},
        {"not an object", "[1, 2]", {}},
        {"no templates member", R"({"entries": []})", {}},
        {"templates not a list", R"({"templates": {"name": "a"}})", {}},
        {"entries that cannot be offered or read safely are left out",
         R"({"templates": [
              {"name": "ok", "file": "sub/ok.qcf", "facets": ["X-ray", 3, "Powder"], "collection": "Test set"},
              {"name": "up", "file": "../outside.qcf"},
              {"name": "deep", "file": "sub/../../outside.qcf"},
              {"name": "absolute", "file": "/etc/passwd"},
              {"name": "drive", "file": "C:\\data\\x.qcf"},
              {"name": "backslash", "file": "sub\\..\\..\\x.qcf"},
              {"name": "", "file": "nameless.qcf"},
              {"name": "fileless"},
              "not an object",
              {"name": "second", "file": "second.qcf", "title": "Second one"}]})",
         {QStringLiteral("ok"), QStringLiteral("second")}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, for example "not_JSON", so an index written for one case
        // cannot be read by the next.
        const QString folder = dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        // Needed for the case without an index, where write_file() is not called and the folder
        // would otherwise not exist.
        QDir().mkpath(folder);
        if (!c.index.isEmpty())
            write_file(QDir(folder).filePath(QStringLiteral("index.json")), c.index);
        QStringList names;
        const auto entries = tp::load_index(folder);
        for (const auto& e : entries)
            names << e.name;
        EXPECT_EQ(names, c.names);
        // Only the last case expects entries, so positions 0 and 1 are its "ok" and "second".
        if (!entries.isEmpty()) {
            EXPECT_EQ(entries[0].file, QStringLiteral("sub/ok.qcf"));
            // The number 3 among the facets is left out without costing the entry its other
            // labels.
            EXPECT_EQ(entries[0].facets, (QStringList{"X-ray", "Powder"}));
            EXPECT_EQ(entries[0].collection, QStringLiteral("Test set"));
            EXPECT_EQ(entries[1].title, QStringLiteral("Second one"));
        }
    }
}

// Decoding never fails on bad bytes, and the two kinds of failure have their own exception types:
// TemplateFileError for a file that is not there, InvalidRequestError for a path that leaves the
// folder.
TEST(Catalogue, ReadTemplate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The bytes c3 a9 are one UTF-8 letter and ff is never valid UTF-8, so it comes back as
    // U+FFFD. The blank after \xff must stay: a hex escape takes in every hex digit that follows,
    // and the "e" of "end" is one.
    write_file(dir.filePath(QStringLiteral("sub/a.qcf")), QByteArray("COMM caf\xc3\xa9 \xff end\n!Job"));
    tp::TemplateEntry e;
    e.name = QStringLiteral("a");
    // A "." segment stays inside the folder and is accepted, unlike the ".." further down.
    e.file = QStringLiteral("sub/./a.qcf");
    const QString text = tp::read_template(e, dir.path());
    EXPECT_EQ(text, QStringLiteral("COMM caf\u00e9 \ufffd end\n!Job"));

    e.file = QStringLiteral("sub/missing.qcf");
    // Written as try and catch because the message is checked too: it has to name the file that
    // could not be read.
    try {
        tp::read_template(e, dir.path());
        ADD_FAILURE() << "a missing template must raise";
    } catch (const tp::TemplateFileError& error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("missing.qcf")));
    }
    // With "sub" as the catalogue folder, this path points one level above it.
    e.file = QStringLiteral("../a.qcf");
    EXPECT_THROW(tp::read_template(e, dir.path() + QStringLiteral("/sub")), InvalidRequestError);
}

// An entry must carry all the selected facets and also contain the search text; the result keeps
// the order of the input list.
TEST(Catalogue, Matching)
{
    // "xmag" has no title, so a search for "magnetic" can reach it only through its facet.
    const QList<tp::TemplateEntry> entries = {
        entry("ceo2", "CeO2 reference", {"X-ray", "Powder", "Rietveld (structural model)"}),
        entry("mag", "Magnetic neutron", {"Neutron (constant wavelength)", "Magnetic"}, "Test set"),
        entry("xmag", "", {"X-ray", "Magnetic"}),
        entry("plain", "Le Bail fit", {"X-ray", "Profile matching (Le Bail)"}, "Main examples"),
    };
    struct C {
        const char* name;
        QStringList facets;
        const char* search;
        QStringList expected;
    };
    // With X-ray and Magnetic both selected, "ceo2" lacks the second and "mag" the first, which
    // leaves "xmag". In the row that combines facets and search, "mag" contains the text but is
    // ruled out by its missing X-ray facet.
    const QList<C> cases = {
        {"nothing selected keeps every entry in order", {}, "", {"ceo2", "mag", "xmag", "plain"}},
        {"facets narrow", {"X-ray", "Magnetic"}, "", {"xmag"}},
        {"the collection counts as a facet", {"Test set"}, "", {"mag"}},
        {"the search is trimmed and case-folded", {}, "  ceo2 ", {"ceo2"}},
        {"the search reaches facets and the file", {}, "le bail", {"plain"}},
        {"file names match too", {}, "xmag.qcf", {"xmag"}},
        {"facets and search together", {"X-ray"}, "magnetic", {"xmag"}},
        {"nothing matches", {"Powder"}, "zzz", {}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList names;
        for (const auto& e : tp::matching(entries, c.facets, QString::fromLatin1(c.search)))
            names << e.name;
        EXPECT_EQ(names, c.expected);
    }
}

TEST(PhaseMethods, LabelsAndColours)
{
    struct C { std::optional<int> jbt; std::optional<QString> label; const char* color; };
    // The sign of Jbt does not simply mirror the method: 1 and -1 are both magnetic, yet -2 shares
    // its label with 3. A value without a rule of its own, here 5, gets OTHER_METHOD, whereas a
    // missing Jbt gets no label at all.
    const C cases[] = {
        {0, QStringLiteral("Rietveld (structural model)"), "2E7D32"},
        {-1, QStringLiteral("Magnetic"), "AD1457"},
        {1, QStringLiteral("Magnetic"), "AD1457"},
        {3, QStringLiteral("Profile matching (Le Bail)"), "F9A825"},
        {-2, QStringLiteral("Profile matching (Le Bail)"), "F9A825"},
        {5, tp::OTHER_METHOD, "5C6BC0"},
        {std::nullopt, std::nullopt, "8A8A8A"},
    };
    for (const C& c : cases) {
        // 999 only marks the empty case in the failure trace; it is not passed to the functions.
        SCOPED_TRACE(c.jbt.value_or(999));
        EXPECT_EQ(tp::method_label(c.jbt), c.label);
        EXPECT_EQ(tp::method_color(tp::method_label(c.jbt)), QString::fromLatin1(c.color));
    }
    // "Powder" is a valid facet but not a method, so it gets the same colour as a missing label.
    EXPECT_EQ(tp::method_color(QStringLiteral("Powder")), QStringLiteral("8A8A8A"));
}

// The column is looked up in each header, as its place varies: Jbt is the seventh word in the
// first header and the fourth in the second.
TEST(PhaseMethods, JbtPerPhaseRow)
{
    // The short row does have -1 under Jbt, but only five values for ten names, so it is not used.
    // The row with -3 also has five values and counts, because its header has five names. The
    // closing header has no row after it, which must not lead to a read past the end.
    const QStringList lines = L({
        "!Nat Dis Ang Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth ATZ Nvk Npr More",
        "   2   0   0 0.0 0.0 1.0   0   0   0   0   0 688.4   0   7   0",
        "!Nat Dis Ang Jbt Isy Str Furth ATZ Nvk More",
        "   0   0   0   2   0   0   0   0.0   0    0  ! a comment",
        "!Nat Dis Ang Jbt Isy Str Furth ATZ Nvk More",
        "   0   0   0 2.0   0   0   0   0.0   0    0",  // not a whole integer: skipped
        "!Nat Dis Ang Jbt Isy Str Furth ATZ Nvk More",
        "   0   0   0  -1   0",                        // too short: skipped
        "  !  Nat Dis Ang Jbt Isy",
        "   1   0   0  -3   0",
        "!Nat Dis Ang Jbt",                            // the last line
    });
    // Skipped rows leave no gap, so a position in this list is not a phase number once a row has
    // been skipped.
    EXPECT_EQ(tp::phase_jbt_values(lines), (QList<int>{0, 2, -3}));
}

// The expected facets are in alphabetical order, and the comparison is by position, so classify()
// has to return them sorted.
TEST(Classification, RulesOnSmallFiles)
{
    struct C {
        const char* name;
        QStringList lines;
        QStringList facets;
    };
    QStringList restraints = classic("0", "0");
    restraints << QStringLiteral("!  Set of  2 linear restraints:");
    QStringList rigid = classic("1", "3", "2");
    rigid << QStringLiteral("MOLEC 1") << QStringLiteral("! a rigid group");
    QStringList dis = classic("-1", "0");
    dis << QStringLiteral("DIS_MAX 2.5");
    // Both words merely start like the keywords, so this guards against matching a prefix where a
    // whole word is meant.
    QStringList not_rigid = classic("0", "0");
    not_rigid << QStringLiteral("! rigidity of the MOLECULE");
    // Job decides the radiation: 0 gives X-ray, 1 and 3 constant-wavelength neutrons, -1 time of
    // flight, with 3 also turning "Refinement" into "Simulated pattern". Cry 0 gives powder and
    // least squares, while 2 and 3 give single crystal with a Montecarlo search or annealing. The
    // last row shows the default: without any pattern count the file counts as one pattern.
    const QList<C> cases = {
        {"X-ray powder refinement", classic("0", "0"),
         {"Least squares", "One phase", "Powder", "Refinement", "Single pattern", "X-ray"}},
        {"a simulated neutron pattern with a Montecarlo search", classic("3", "2"),
         {"Montecarlo search", "Neutron (constant wavelength)", "One phase", "Simulated pattern",
          "Single crystal / integrated intensities", "Single pattern"}},
        {"restraints by their block", restraints,
         {"Distance restraints", "Least squares", "One phase", "Powder", "Refinement", "Single pattern", "X-ray"}},
        {"rigid bodies and simulated annealing, two phases", rigid,
         {"Neutron (constant wavelength)", "Refinement", "Rigid bodies", "Several phases", "Simulated annealing",
          "Single crystal / integrated intensities", "Single pattern"}},
        {"time of flight with DIS_", dis,
         {"Distance restraints", "Least squares", "Neutron (time of flight)", "One phase", "Powder", "Refinement",
          "Single pattern"}},
        {"words that only begin with MOLEC or rigid", not_rigid,
         {"Least squares", "One phase", "Powder", "Refinement", "Single pattern", "X-ray"}},
        {"nothing stated", L({"COMM x"}), {"Single pattern"}},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tp::classify(c.lines), c.facets);
    }
}

TEST(Classification, SummaryTitleAndCollection)
{
    EXPECT_EQ(tp::summarise(classic("0", "0")), QStringLiteral("1 pattern \u00B7 1 phase \u00B7 Constant wavelength"));
    // The kind of each pattern is read from its own caption line, Lambda1 for constant wavelength
    // and Bkpos for time of flight, and differing kinds are joined by a slash.
    EXPECT_EQ(tp::summarise(L({"NPATT 2", "! Lambda1 Cthm -> Patt# 1", "! Bkpos Iabscor -> Patt# 2"})),
              QStringLiteral("2 patterns \u00B7 0 phases \u00B7 Constant wavelength/Time of flight"));
    // Patterns 1 and 2 are of the same kind and are named once; pattern 3 has no caption line and
    // adds "Not specified".
    EXPECT_EQ(tp::summarise(L({"NPATT 3 1 1 1", "! Lambda1 Cthm -> Patt# 1", "! Lambda1 Cthm -> Patt# 2"})),
              QStringLiteral("3 patterns \u00B7 0 phases \u00B7 Constant wavelength/Not specified"));

    // The empty COMM is passed over, the keyword matches in lower case, runs of blanks and tabs
    // shrink to one blank, and the first COMM with text wins over later ones.
    EXPECT_EQ(tp::title_of(L({"! x", "COMM", "comm   Two\tphases   of  Si ", "COMM later"}), QStringLiteral("fallback")),
              QStringLiteral("Two phases of Si"));
    EXPECT_EQ(tp::title_of(L({"! x", "COMM   "}), QStringLiteral("fallback")), QStringLiteral("fallback"));

    struct C { const char* path; const char* collection; };
    // The leading folder decides, whatever its case and with either slash. "tests.qcf" is a file
    // of that name, not a folder, so it falls to the main examples like an unknown folder does.
    const C cases[] = {
        {"tests/two_phases.qcf", "Test set"},
        {"Tests\\deep\\x.qcf", "Test set"},
        {"restraints/a.qcf", "Restraints & rigid bodies"},
        {"annealing/b.qcf", "Annealing / preferred orientation"},
        {"xray.qcf", "Main examples"},
        {"tests.qcf", "Main examples"},
        {"other/x.qcf", "Main examples"},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tp::collection_of(QString::fromLatin1(c.path)), QString::fromLatin1(c.collection));
    }
}

// Ties the index to the template files: after a change to a template, its summary, title,
// collection and facets in index.json must be brought into line or this test fails.
TEST(Catalogue, ShippedCatalogueAgreesWithItsFiles)
{
    EXPECT_TRUE(QFileInfo(tp::catalogue_dir()).isDir());
    EXPECT_EQ(QFileInfo(tp::index_path()).fileName(), QStringLiteral("index.json"));
    // Holds only if the path has no "." or ".." segments or doubled slashes left in it.
    EXPECT_EQ(tp::index_path(), QDir::cleanPath(tp::index_path()));
    const auto entries = tp::load_index();
    // A lower bound, so templates can be added freely, while an index that fails to load cannot
    // let the loop below pass without checking anything.
    ASSERT_GE(entries.size(), 6);
    QSet<QString> facets_seen;
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name.toStdString());
        const QStringList lines = edit_orvel::core::text::split_lines(tp::read_template(e));
        // Every facet the rules read off the file is listed; the index may add what the rules
        // cannot see (such as a neutron second pattern).
        for (const QString& facet : tp::classify(lines))
            EXPECT_TRUE(e.facets.contains(facet)) << facet.toStdString();
        EXPECT_EQ(e.summary, tp::summarise(lines));
        // The entry's name is the fallback, so a template without a COMM text must be titled by
        // its name in the index.
        EXPECT_EQ(e.title, tp::title_of(lines, e.name));
        EXPECT_EQ(e.collection, tp::collection_of(e.file));
        for (const QString& f : e.facets)
            facets_seen.insert(f);
    }
    // The catalogue offers both layouts and every kind of data.
    for (const char* wanted : {"X-ray", "Neutron (constant wavelength)", "Neutron (time of flight)", "Powder",
                               "Single crystal / integrated intensities", "Joint (several patterns)", "Single pattern",
                               "Several phases", "Profile matching (Le Bail)", "Rietveld (structural model)"})
        EXPECT_TRUE(facets_seen.contains(QString::fromLatin1(wanted))) << wanted;
}

} // namespace test_templates
