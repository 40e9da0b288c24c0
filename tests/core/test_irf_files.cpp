// Resolution files written from a control file, the installation's catalogue and the personal library.
#include <gtest/gtest.h>

#include "fixture_lines.h"
#include "qt_printers.h"

#include "core/instrument_parameters.h"
#include "core/instrument_qcf.h"
#include "core/irf.h"
#include "core/irf_catalogue.h"
#include "core/irf_library.h"
#include "core/irf_writer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace test_irf_files {

namespace ip = edit_orvel::core::instrument_parameters;
namespace iq = edit_orvel::core::instrument_qcf;
namespace irf = edit_orvel::core::irf;
namespace cat = edit_orvel::core::irf_catalogue;
namespace lib = edit_orvel::core::irf_library;
namespace wr = edit_orvel::core::irf_writer;
using fixture_lines::line_of;

namespace {

// Each call returns a list of its own, so a test may remove or rewrite rows without changing what
// the next call gives.
QStringList classic_irf_lines()
{
    return fixture_lines::read_fixture(QStringLiteral("instrument/classic_cw7.qcf"));
}

// The parent folders are made first because QFile::open does not create them. ASSERT_TRUE needs a
// void function and leaves only this helper, so after a failed open the calling test still runs
// on. The file closes as f goes out of scope, so the bytes can be read back once this returns.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A file that cannot be opened gives an empty array, just as an empty file does, so the
// comparisons below are made against contents that are not empty.
QByteArray read_file(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ResolutionFileWriter, WritesTheCw7LayoutThatReadsBackToTheSameFields)
{
    const ip::ProfileKind& cw7 = ip::get(QStringLiteral("CW7"));
    // This has to stop the test on failure, since first() on the next line needs a list with an
    // element.
    ASSERT_EQ(wr::writable_kinds().size(), 1);
    EXPECT_EQ(wr::writable_kinds().first()->key, "CW7");

    // The title is padded on purpose: the blanks at both ends must be gone from the first line of
    // the result.
    const QString text = wr::write(classic_irf_lines(), cw7, 1, 1, QStringLiteral("  Si standard  "));
    const QStringList lines = text.split(QLatin1Char('\n'));
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(lines[0], "! Si standard ireso    1");
    EXPECT_EQ(lines[1], "! To be used with IRESO=1 in Tessorak.2k (version > 2.4)");
    // The second and third values are right-aligned in 12 columns, and each keeps its own number
    // of decimals: 1.544390 has four blanks before it, 0.50000 has five.
    EXPECT_EQ(lines[3], "WAVE      1.540560    1.544390     0.50000");
    EXPECT_EQ(lines[5], "PROF             7     0.40000         0.0         0.0");
    EXPECT_EQ(lines[13], "    0.020000   -0.030000    0.011000    0.001000    0.040000    0.000000");
    // Without a title argument the header falls back to a fixed text.
    EXPECT_EQ(wr::write(classic_irf_lines(), cw7).split('\n')[0], "! Instrumental resolution function ireso    1");

    // Read back: the written values are the control file's own tokens, and the file applies.
    const irf::IrfFile back = irf::parse(text);
    const iq::FieldValues qcf = iq::read_fields(classic_irf_lines(), cw7, 1, 1);
    // Values are compared as strings, so a writer that turned 0.50000 into 0.5 would fail here
    // although the number is the same.
    EXPECT_EQ(*back.values_of("WAVE"), QStringList({qcf["Lambda1"], qcf["Lambda2"], qcf["Ratio"]}));
    EXPECT_EQ(*back.values_of("ASYM"), QStringList({qcf["Asy1"], qcf["Asy2"]}));
    EXPECT_EQ(*back.values_of("THRG"), QStringList({qcf["Thmin"], qcf["Step"], qcf["Thmax"]}));
    EXPECT_EQ(*back.values_of("CTHM"), QStringList({qcf["Cthm"], qcf["Rpolarz"]}));
    ASSERT_NE(irf::find_kind(back), nullptr);
    const auto [applied, report] = iq::apply_irf(classic_irf_lines(), back, QStringLiteral("/lib/si.irf"));
    // Thmin, Step, Thmax and Rpolarz are in the written file too, yet they are not reported as
    // substituted.
    EXPECT_EQ(report.substituted, QStringList({"Lambda1", "Lambda2", "Ratio", "Cthm", "Shape1", "Asy1", "Asy2"}));
    (void)applied;
}

TEST(ResolutionFileWriter, LongValuesStaySeparatedAndMissingFieldsAreNamed)
{
    const ip::ProfileKind& cw7 = ip::get(QStringLiteral("CW7"));
    // 1.5405600000 is 12 characters long and fills a whole column of the WAVE row. With padding
    // alone the two wavelengths would run together and be read back as one token.
    QStringList wide = iq::write_fields(classic_irf_lines(), cw7, {{"Lambda1", "1.5405600000"}, {"Lambda2", "1.5443900000"}});
    const irf::IrfFile back = irf::parse(wr::write(wide, cw7));
    EXPECT_EQ(*back.values_of("WAVE"), QStringList({"1.5405600000", "1.5443900000", "0.50000"}));

    QStringList no_range = classic_irf_lines();
    no_range.removeAt(line_of(no_range, "!NCY"));
    // A try block is used instead of EXPECT_THROW because the list of missing names and the
    // message are checked as well. ADD_FAILURE covers the case where nothing is thrown.
    try {
        wr::write(no_range, cw7);
        ADD_FAILURE() << "written without a range row";
    } catch (const wr::MissingFields& e) {
        // The rows under the range header moved up, so Thmin, Step and Thmax are not read.
        EXPECT_TRUE(e.missing.contains("Thmin") && e.missing.contains("Step") && e.missing.contains("Thmax"));
        EXPECT_TRUE(e.message().startsWith("This .qcf does not carry: "));
    }
    EXPECT_THROW(wr::write(classic_irf_lines(), ip::get(QStringLiteral("TOF9"))), wr::MissingFields);
}

TEST(ResolutionFileCatalogue, WalksTheTreeAndClassifiesEveryFile)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString top = root.filePath(QStringLiteral("IRF_Files"));
    // This file has no .irf suffix and must not appear in the listing at all, not even as a
    // problem entry.
    write_file(top + "/readme", "not a resolution file\n");
    write_file(top + "/top.irf", "! Top-level file\nPROF 7\nWAVE 1.5\n");
    // The upper-case suffix must still be found. The title loses the exclamation mark and the
    // blanks around the text but keeps the #.
    write_file(top + "/Zeta/b.IRF", "!   # A neutron bank  \nPROF 10\nD2TOF 1 2\n");
    write_file(top + "/alpha/a.irf", "2theta  fwhm\n10.0 0.1\n");
    // Blank lines and an empty "!" line give no title, so the first line with text, PROF 12,
    // becomes the title. The facility is the folder directly above the file, inner, and not alpha
    // further up.
    write_file(top + "/alpha/deep/inner/c.irf", "\n\n!  \nPROF 12\n");
    write_file(top + "/alpha/B.irf", "\n   \n");

    const QList<cat::CatalogueEntry> entries = cat::read_folder(top);
    QStringList seen;
    // Each entry is flattened to one string, so a single comparison covers order, facility, kind,
    // problem and title. A null kind shows as "-", and an empty problem leaves two blanks before
    // the title.
    for (const auto& e : entries)
        seen << e.facility + "/" + e.name() + " [" + (e.kind ? e.kind->key : QStringLiteral("-")) + "] " + e.problem
                    + " (" + e.title + ")";
    // The order ignores case, by facility and then by name: inner comes before IRF_Files, and
    // a.irf before B.irf. A case-sensitive sort would put IRF_Files and Zeta ahead of alpha.
    EXPECT_EQ(seen, QStringList({
        "alpha/a.irf [-] its layout is a tabulated table, which this editor does not read yet (2theta  fwhm)",
        "alpha/B.irf [-] its layout is a tabulated table, which this editor does not read yet ()",
        "inner/c.irf [-] its resolution kind is not one this editor knows how to write into a .qcf (PROF 12)",
        "IRF_Files/top.irf [CW7]  (Top-level file)",
        "Zeta/b.IRF [TOF10]  (# A neutron bank)",
    }));
    EXPECT_EQ(cat::facilities(entries), QStringList({"alpha", "inner", "IRF_Files", "Zeta"}));
    // No folder, or a path that names a file, gives an empty list and not an exception.
    EXPECT_TRUE(cat::read_folder(std::nullopt).isEmpty());
    EXPECT_TRUE(cat::read_folder(top + "/readme").isEmpty());
    // A single missing file is also reported through the entry's problem text, so a caller checks
    // usable() and needs no catch.
    const cat::CatalogueEntry missing = cat::read_entry(top + "/nothing.irf");
    EXPECT_TRUE(missing.problem.startsWith("cannot be read: "));
    EXPECT_FALSE(missing.usable());
}

TEST(ResolutionFileLibrary, DefaultFolderFollowsThePlatformAndEnvironment)
{
    // The environment is passed in as a value, so the Windows and the other rules are both tested
    // on any platform. An empty string counts as unset, and the path then falls back to the home
    // folder in the last field.
    struct Case {
        const char* name;
        lib::Environment env;
        const char* folder;
    } cases[] = {
        {"windows", {true, "C:/Users/a/AppData/Roaming", "", "C:/Users/a"}, "C:/Users/a/AppData/Roaming/TessorakEditor/irf"},
        {"windows_no_appdata", {true, "", "", "C:/Users/a"}, "C:/Users/a/TessorakEditor/irf"},
        {"xdg", {false, "", "/data/x", "/home/a"}, "/data/x/tessorak-editor/irf"},
        {"home", {false, "", "", "/home/a"}, "/home/a/.local/share/tessorak-editor/irf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lib::default_library_path(c.env), QString::fromUtf8(c.folder)) << c.name;
}

TEST(ResolutionFileLibrary, AddedFilesGetFreeNamesIdsAndAnIndexInFileOrder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString source = root.filePath("src/standard.irf");
    // The CR LF line ends would expose a newline conversion during the copy, which the byte
    // comparison below looks for.
    const QByteArray bytes = "Title\r\nPROF 7\r\nWAVE 1.5406\r\n";
    write_file(source, bytes);
    const QString folder = root.filePath("library");

    lib::IrfLibrary library(folder);
    const lib::LibraryEntry first = library.add_file(source);
    // The id is made from the label when one is given, with each blank and bracket turned into an
    // underscore: "Si (NBS) 2023" becomes Si__NBS__2023. The file name still comes from the source
    // and gets _2 because standard.irf is taken.
    const lib::LibraryEntry second = library.add_file(source, QStringLiteral("Si (NBS) 2023"), QStringLiteral("TOF"),
                                                      QStringLiteral("Süd"));
    const lib::LibraryEntry third = library.add_file(source);
    EXPECT_EQ(first.filename, "standard.irf");
    EXPECT_EQ(first.entry_id, "standard");
    EXPECT_EQ(first.instrument_type, "CW");
    EXPECT_EQ(second.filename, "standard_2.irf");
    EXPECT_EQ(second.entry_id, "Si__NBS__2023");
    // The file holds PROF 7, which was classed as CW above, so the given TOF is stored but
    // flagged, not refused.
    EXPECT_TRUE(second.type_mismatch());
    // Ids and file names are numbered separately: the id standard_2 is still free although the
    // second entry already uses standard_2.irf.
    EXPECT_EQ(third.entry_id, "standard_2");
    EXPECT_EQ(read_file(folder + "/standard_2.irf"), bytes);   // byte for byte

    const QByteArray index = read_file(folder + "/index.json");
    // The text is compared directly because key order matters here. QJsonObject keeps its keys
    // sorted, which would put defaults before entries.
    EXPECT_TRUE(index.startsWith("{\n  \"entries\": [\n    {\n      \"id\": \"standard\",\n      \"label\": \"standard\","));
    EXPECT_TRUE(index.endsWith("\n  ],\n  \"defaults\": {}\n}"));
    EXPECT_TRUE(index.contains("\"notes\": \"S\\u00fcd\""));
    EXPECT_FALSE(QJsonDocument::fromJson(index).isNull());

    lib::IrfLibrary reloaded(folder);
    EXPECT_EQ(reloaded.entries, library.entries);
    EXPECT_EQ(reloaded.path_of(reloaded.entries[1]), QDir(folder).filePath("standard_2.irf"));
    // The file name is changed on a copy, so the loaded library keeps its valid entry while
    // path_of is given one that climbs out of the folder.
    lib::LibraryEntry escaping = reloaded.entries[0];
    escaping.filename = QStringLiteral("../outside.irf");
    EXPECT_THROW(reloaded.path_of(escaping), edit_orvel::core::InvalidRequestError);
}

TEST(ResolutionFileLibrary, AnUnreadableIndexIsKeptBeforeItIsOverwritten)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath("library");
    // The array and the objects are never closed, so this is not valid JSON.
    const QByteArray broken = "{\"entries\": [ {\"id\": \"old\", \"filename\": \"old.irf\"";
    write_file(folder + "/index.json", broken);
    write_file(root.filePath("new.irf"), "PROF 7\n");

    lib::IrfLibrary library(folder);
    // Loading a broken index does not throw but starts an empty library. The old bytes are put
    // aside once add_file writes a new index.
    EXPECT_TRUE(library.entries.isEmpty());
    library.add_file(root.filePath("new.irf"));
    EXPECT_EQ(read_file(folder + "/index.json.unreadable"), broken);
    EXPECT_EQ(lib::IrfLibrary(folder).entries.size(), 1);

    // This index is valid JSON, but its entry lacks an id. That is an error on loading, unlike the
    // broken text above. The braces in the next line matter: IrfLibrary(folder) as a statement
    // would declare a variable called folder.
    write_file(folder + "/index.json", "{\"entries\": [{\"label\": \"no id\"}], \"defaults\": {}}");
    EXPECT_THROW(lib::IrfLibrary{folder}, edit_orvel::core::OutOfRangeError);
    EXPECT_THROW(library.add_file(root.filePath("absent.irf")), irf::FileError);
}

TEST(ResolutionFileLibrary, RenameReclassifyRemoveAndDefaultsAreSavedAtOnce)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath("library");
    write_file(root.filePath("a.irf"), "PROF 7\nWAVE 1.5406\n");
    write_file(root.filePath("b.irf"), "PROF 7\nWAVE 1.5406\n");
    lib::IrfLibrary library(folder);
    const lib::LibraryEntry a = library.add_file(root.filePath("a.irf"));
    const lib::LibraryEntry b = library.add_file(root.filePath("b.irf"));

    library.rename(a.entry_id, QStringLiteral("Silicon 2024"));
    library.reclassify(a.entry_id, QStringLiteral("TOF"));
    library.set_default(QStringLiteral("CW"), b.entry_id);
    library.set_default(QStringLiteral("TOF"), a.entry_id);
    {
        // A second library reads the index from disk, which shows that each call above saved its
        // change without a separate save step.
        const lib::IrfLibrary reloaded(folder);
        ASSERT_NE(reloaded.find("a"), nullptr);   // the id stays across a rename
        EXPECT_EQ(reloaded.find("a")->label, "Silicon 2024");
        EXPECT_EQ(reloaded.find("a")->instrument_type, "TOF");
        // Reclassifying changes only the recorded type. The copied file still says PROF 7, so the
        // entry now counts as mismatched.
        EXPECT_TRUE(reloaded.find("a")->type_mismatch());
        ASSERT_NE(reloaded.default_for("CW"), nullptr);
        EXPECT_EQ(reloaded.default_for("CW")->entry_id, "b");
        EXPECT_EQ(reloaded.parsed(*reloaded.find("b")).get_number("WAVE"), 1.5406);
    }

    // Unknown ids are refused and change nothing.
    const QByteArray before = read_file(folder + "/index.json");
    EXPECT_THROW(library.rename("nobody", "x"), edit_orvel::core::OutOfRangeError);
    EXPECT_THROW(library.reclassify("nobody", "CW"), edit_orvel::core::OutOfRangeError);
    EXPECT_THROW(library.remove("nobody"), edit_orvel::core::OutOfRangeError);
    EXPECT_THROW(library.set_default("CW", QStringLiteral("nobody")), edit_orvel::core::OutOfRangeError);
    // Comparing the whole index shows that none of the four refused calls wrote a partial change.
    EXPECT_EQ(read_file(folder + "/index.json"), before);

    // Removing deletes the copy and clears the defaults that named the entry; the other stays.
    library.remove(b.entry_id);
    EXPECT_FALSE(QFile::exists(folder + "/b.irf"));
    EXPECT_TRUE(QFile::exists(folder + "/a.irf"));
    const lib::IrfLibrary after(folder);
    EXPECT_EQ(after.entries.size(), 1);
    // Entry b was the CW default and goes with it, while the TOF default names a and must survive.
    EXPECT_EQ(after.default_for("CW"), nullptr);
    ASSERT_NE(after.default_for("TOF"), nullptr);

    // Passing nullopt removes the default for that type, so the map ends up empty and keeps no
    // blank value.
    library.set_default(QStringLiteral("TOF"), std::nullopt);
    EXPECT_TRUE(lib::IrfLibrary(folder).defaults.isEmpty());
}

TEST(ResolutionFileLibrary, RemovingAnEntryWhoseFileNameLeavesTheFolderDeletesNothing)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString folder = root.filePath("library");
    write_file(root.filePath("victim.irf"), "PROF 7\n");
    // The entry has only an id and a file name, and it loads even though the name points outside
    // the folder. The refusal comes when the path is needed, in remove.
    write_file(folder + "/index.json",
               "{\"entries\": [{\"id\": \"x\", \"filename\": \"../victim.irf\"}], \"defaults\": {}}");
    lib::IrfLibrary library(folder);
    EXPECT_THROW(library.remove("x"), edit_orvel::core::InvalidRequestError);
    EXPECT_TRUE(QFile::exists(root.filePath("victim.irf")));
    // The entry must still be listed, so the path is checked before the list is changed as well as
    // before a file is deleted.
    EXPECT_EQ(library.entries.size(), 1);
}

} // namespace test_irf_files
