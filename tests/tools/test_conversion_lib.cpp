// The conversion library's interface, against the stand-in library this project builds.
#include "core/atoms.h"
#include "core/cell_parameters.h"
#include "core/single_crystal.h"
#include "core/structure.h"
#include "core/text.h"
#include "tools/conversion_lib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace test_conversion_lib {

namespace lib = edit_orvel::tools::conversion_lib;
namespace core = edit_orvel::core;

namespace {

// Converts CIF fixtures through the library wrapper and reads the written .qcf back with the
// editor's own core readers, so the checks see the file as the editor would. The tests that need
// no converted file cover the choice of a failure's reason and the form of the names handed over.
// The others copy a CIF into a temporary folder of their own, call one of the convert functions,
// and then look at the result's status, reason and output and at what was left in the folder.
// Output goes beside the input unless a path is given, so working on copies keeps the test data
// unchanged.
QString fixture(const QString& name)
{
    return QDir(QStringLiteral(EDIT_ORVEL_TESTDATA "/cif")).filePath(name);
}

// An unreadable file gives an empty list, so a missing output shows up in the caller's
// expectations. Latin-1 maps each byte to one character, so decoding cannot fail.
QStringList lines_of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return core::text::split_lines(QString::fromLatin1(file.readAll()));
}

// The whole-number token `column` of the row under the classic main header.
QString main_row_token(const QStringList& lines, int column)
{
    // The bound leaves out a header on the last line, which has no row under it; the empty text
    // then returned matches none of the expected tokens.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QLatin1String("!Job Npr")))
            return core::text::token_at(lines[i + 1], column).toString();
    return {};
}

// GoogleTest makes a new object for each test, so each has an empty folder that is removed with
// it. A fatal failure in SetUp keeps the test body from running.
class ConversionLibTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib::available()) << "the stand-in library is built with the tests: " << lib::library_path().toStdString();
        ASSERT_TRUE(dir.isValid());
    }
    // Copies a fixture into the test's folder, under `as` if given, which may name a subfolder.
    // QFile::copy neither creates folders nor replaces an existing file, so the folder is made
    // first and names within one test must differ.
    QString copy(const QString& name, const QString& as = QString())
    {
        const QString target = dir.filePath(as.isEmpty() ? name : as);
        QDir().mkpath(QFileInfo(target).absolutePath());
        EXPECT_TRUE(QFile::copy(fixture(name), target));
        return target;
    }
    QTemporaryDir dir;
};

} // namespace

TEST(ConversionReason, LastErrorLineElseTheCodesPhrase)
{
    // Of two error lines the later one counts, in either letter case, and its trailing "::" is
    // dropped; an error line without text leaves "ERROR:" itself. With no error line the status is
    // looked up in the table the result carries, and a status without a phrase there, such as 0 or
    // 42, gives an empty reason.
    const struct {
        const char* messages;
        int status;
        bool magnetic;
        const char* reason;
    } cases[] = {
        {" Reading Si.cif\n => ERROR: cannot read the cell\n\n", 1, false, "cannot read the cell"},
        {" => ERROR: first\n => error:  second :: \n", 1, false, "second"},
        {"=> ERROR:\n", 1, false, "ERROR:"},
        {" nothing useful\n", 3, false, "the .qcf could not be written"},
        {"", 2, true, "the superspace group could not be built"},
        {"", 0, false, ""},
        {"", 42, false, ""},
    };
    for (const auto& c : cases) {
        // The result is put together by hand, so no conversion runs; the last field decides which
        // table of phrases is used.
        const lib::Result r{QString(), std::nullopt, c.status, QString::fromLatin1(c.messages),
                            c.magnetic ? lib::MCIF_REASONS() : lib::REASONS()};
        EXPECT_EQ(r.reason(), QString::fromLatin1(c.reason)) << c.messages;
        // This holds for the row with status 0 too, since a result without an output is no
        // success.
        EXPECT_FALSE(r.ok());
    }
}

TEST(ConversionNames, SeenFromTheWorkingFolder)
{
    // A file below the folder gets a relative name and one outside keeps its full path. The last
    // row starts with "/d/" as text but lies in /e, so ".." has to be resolved before the two are
    // compared.
    const struct {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"/d/Si.cif", "/d", "Si.cif"},
        {"/d/sub/Si.cif", "/d", "sub/Si.cif"},
        {"/e/Si.cif", "/d", "/e/Si.cif"},
        {"/d/../e/Si.cif", "/d", "/e/Si.cif"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib::name_seen_from(QString::fromLatin1(c.path), QString::fromLatin1(c.folder)), QString::fromLatin1(c.name)) << c.path;
}

TEST(ConversionNames, PackedSlotsAndNamesTheLibraryCannotTake)
{
    const QByteArray packed = lib::pack_names({QStringLiteral("a.cif"), QStringLiteral("\u00E9.cif")});
    // Each name fills a slot of fixed size, so the second one starts at PATH_SLOT whatever the
    // length of the first.
    ASSERT_EQ(packed.size(), 2 * lib::PATH_SLOT);
    // QByteArray made from a plain pointer stops at the first zero byte, which leaves the padding
    // out of the comparison.
    EXPECT_EQ(QByteArray(packed.constData()), QByteArray("a.cif"));
    // The accented letter is the single byte E9 of Latin-1, not the two bytes of UTF-8.
    EXPECT_EQ(QByteArray(packed.constData() + lib::PATH_SLOT), QByteArray("\xE9.cif"));
    EXPECT_EQ(packed.at(lib::PATH_SLOT - 1), '\0');

    EXPECT_EQ(lib::unusable_name(QStringLiteral("caf\u00E9.cif")), std::nullopt);
    // The length limit from both sides: 511 characters are accepted and 512 refused.
    EXPECT_EQ(lib::unusable_name(QString(511, QLatin1Char('x'))), std::nullopt);
    EXPECT_TRUE(lib::unusable_name(QString(512, QLatin1Char('x'))).has_value());
    // The euro sign has no byte in Latin-1, unlike the accented letter above.
    EXPECT_TRUE(lib::unusable_name(QStringLiteral("Ni\u20AC.cif")).has_value());
}

TEST_F(ConversionLibTest, ConvertsBesideTheInputAFileTheEditorReadsBack)
{
    const QString input = copy(QStringLiteral("Al2O3.cif"));
    // The working folder belongs to the whole process, so a call that changes it for the library
    // has to put it back, or later relative paths would resolve elsewhere.
    const QString before = QDir::currentPath();
    const lib::Result result = lib::convert(input);
    EXPECT_EQ(QDir::currentPath(), before);
    // Fatal, because the output is dereferenced further down.
    ASSERT_TRUE(result.ok()) << result.messages.toStdString();
    EXPECT_EQ(result.output, dir.filePath("Al2O3.qcf"));
    EXPECT_EQ(result.source, input);
    // The library ran in the input's folder and was handed the bare names.
    EXPECT_TRUE(result.messages.contains(QStringLiteral("Working folder: ") + QDir(dir.path()).canonicalPath())
                || result.messages.contains(QStringLiteral("Working folder: ") + dir.path()))
        << result.messages.toStdString();
    EXPECT_TRUE(result.messages.contains(QStringLiteral(" Reading Al2O3.cif")));

    const QStringList lines = lines_of(*result.output);
    EXPECT_TRUE(lines.contains(QStringLiteral("! Made from: Al2O3.cif")));
    ASSERT_EQ(core::structure::phase_sections(lines).size(), 1);
    EXPECT_EQ(core::structure::declared_phase_count(lines), 1);
    const QList<core::cell_parameters::CellBlock> cells = core::cell_parameters::find_cell_blocks(lines, 1);
    ASSERT_EQ(cells.size(), 1);
    // The values are compared as text, so the number of decimals counts: "4.759" would not match.
    EXPECT_EQ(cells.first().values(lines), (QStringList{"4.7590", "4.7590", "12.9910", "90", "90", "120"}));
    EXPECT_TRUE(lines.contains(QStringLiteral("R -3 c                   <--Space group symbol")));
    EXPECT_EQ(main_row_token(lines, 0), QStringLiteral("0"));
}

TEST_F(ConversionLibTest, JobAndIntensitiesReachTheFileWritten)
{
    // The job written depends on both `job` and `calculate`: NEUTRON_TOF gives -1 without
    // calculation and -3 with it. The single-crystal choice shows in Cry and leaves the XRAY job
    // at 0.
    const struct {
        int job;
        bool single_crystal;
        bool calculate;
        const char* job_written;
        const char* cry;
    } cases[] = {
        {lib::XRAY, false, false, "0", "0"},
        {lib::NEUTRON_CW, false, true, "3", "0"},
        {lib::NEUTRON_TOF, false, true, "-3", "0"},
        {lib::NEUTRON_TOF, false, false, "-1", "0"},
        {lib::XRAY, true, false, "0", "1"},
    };
    // The rows convert one copy to one output name, so each call replaces the file of the row
    // before, and its lines have to be read before the next call.
    const QString input = copy(QStringLiteral("Si.cif"));
    for (const auto& c : cases) {
        lib::ConvertOptions options;
        options.job = c.job;
        options.single_crystal = c.single_crystal;
        options.calculate = c.calculate;
        const lib::Result result = lib::convert(input, std::nullopt, options);
        ASSERT_TRUE(result.ok()) << result.messages.toStdString();
        const QStringList lines = lines_of(*result.output);
        EXPECT_EQ(main_row_token(lines, 0), QString::fromLatin1(c.job_written)) << c.job;
        EXPECT_EQ(core::single_crystal::read_cry(lines), QString::fromLatin1(c.cry).toInt()) << c.job;
    }
}

TEST_F(ConversionLibTest, ASingleCrystalCalculationGetsItsWavelengthOnlyWhenOneIsGiven)
{
    const QString input = copy(QStringLiteral("Si.cif"));
    lib::ConvertOptions options;
    options.single_crystal = true;
    options.calculate = true;
    // Zero stands for no wavelength given: the file then keeps Cry 1 and gets no trailer, although
    // a calculation was asked for.
    options.wavelength = 0.0;
    lib::Result result = lib::convert(input, std::nullopt, options);
    ASSERT_TRUE(result.ok());
    QStringList lines = lines_of(*result.output);
    EXPECT_EQ(core::single_crystal::read_cry(lines), 1);
    EXPECT_FALSE(core::single_crystal::has_calculation_trailer(lines));

    // Only the wavelength changes from the first call, so the change of Cry from 1 to 4 and the
    // added trailer come from it alone.
    options.wavelength = 1.5406;
    result = lib::convert(input, std::nullopt, options);
    ASSERT_TRUE(result.ok());
    lines = lines_of(*result.output);
    EXPECT_EQ(core::single_crystal::read_cry(lines), 4);
    // The trailer has to be the very last three lines; anything written after it would shift the
    // slice and fail the comparison.
    EXPECT_EQ(lines.mid(lines.size() - 3), core::single_crystal::build_calculation_trailer(1.5406));
}

// A single-crystal file holds, in each phase, the block of scale factors, extinction and
// cell for its pattern, where a powder file has the profile block.
TEST_F(ConversionLibTest, ASingleCrystalFileHoldsTheSingleCrystalBlockInPlaceOfTheProfileBlock)
{
    const struct {
        const char* name;
        bool calculate;
        const char* sc1_code;
    } cases[] = {
        {"refinement", false, "11.00"},
        {"calculation", true, "0.00"},
    };
    const QString input = copy(QStringLiteral("Al2O3.cif"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lib::ConvertOptions options;
        options.single_crystal = true;
        options.calculate = c.calculate;
        // Set to zero so that the calculation row gets no trailer and both rows can be held to the
        // same expectations.
        options.wavelength = 0.0;
        const lib::Result result = lib::convert(input, std::nullopt, options);
        ASSERT_TRUE(result.ok()) << result.messages.toStdString();
        const QStringList lines = lines_of(*result.output);

        // The whole file is searched, not just the first phase, and lines are trimmed first so
        // that an indented header is found as well.
        for (const QString& line : lines)
            EXPECT_FALSE(core::structure::PROFILE_HEADER_RE.match(core::text::trimmed(line)).hasMatch()) << line.toStdString();
        const QList<core::single_crystal::SingleCrystalBlock> blocks = core::single_crystal::find_blocks(lines, 1);
        ASSERT_EQ(blocks.size(), 1);
        const core::single_crystal::SingleCrystalBlock& block = blocks.first();
        EXPECT_EQ(block.pattern, 1);
        // value(0) gives an empty text when the list is empty, so a missing scale fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(block.scales(lines).value(0), QStringLiteral("0.1000"));
        EXPECT_EQ(block.scale_codes(lines).value(0), QString::fromLatin1(c.sc1_code));
        EXPECT_EQ(block.extinction_model(lines), QStringLiteral("0"));

        // Line by line the block as the editor writes a fresh one with the phase's cell,
        // but for the scale's refinement code.
        const QStringList cell{"4.7590", "4.7590", "12.9910", "90", "90", "120"};
        QStringList expected = core::single_crystal::new_block(1, cell);
        // mid() stops at the end of the file, so a block cut short gives fewer lines and is caught
        // by the size check before the removals below.
        QStringList written = lines.mid(block.header_line, expected.size());
        ASSERT_EQ(written.size(), expected.size());
        // The codes line is counted from the block's header: with the header at 40 and the codes
        // at 43, entry 3 goes from both lists, which keeps the remaining lines paired.
        written.removeAt(block.scale_codes_line - block.header_line);
        expected.removeAt(block.scale_codes_line - block.header_line);
        EXPECT_EQ(written, expected);
        const QList<core::cell_parameters::CellBlock> cells = core::cell_parameters::find_cell_blocks(lines, 1);
        ASSERT_EQ(cells.size(), 1);
        EXPECT_EQ(cells.first().values(lines), cell);
    }
}

TEST_F(ConversionLibTest, FailuresCarryTheConvertersReasonAndNoOutput)
{
    const QString broken = copy(QStringLiteral("missing_cell.cif"));
    lib::Result result = lib::convert(broken);
    EXPECT_EQ(result.status, lib::IMPORT_ERROR);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.output, std::nullopt);
    EXPECT_TRUE(result.reason().contains(QStringLiteral("No cell parameters found"))) << result.reason().toStdString();
    // A refused conversion must not leave a partial file behind that could be taken for a result.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing_cell.qcf")));

    const QString input = copy(QStringLiteral("Si.cif"));
    // The output's folder does not exist and the call is not expected to create it, so this input,
    // which converts elsewhere, fails at writing.
    result = lib::convert(input, dir.filePath("no_such_folder/Si.qcf"));
    EXPECT_EQ(result.status, lib::OPEN_ERROR);
    EXPECT_TRUE(result.reason().startsWith(QStringLiteral("cannot write"))) << result.reason().toStdString();
}

TEST_F(ConversionLibTest, OnlyNumbersReachTheAtomLinesAndOccIsWrittenAsTheProgramReadsIt)
{
    // A coordinate that is no finite number refuses the conversion, naming the atom.
    QFile bad(dir.filePath("bad.cif"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Only the y of the second atom is unreadable, so the reason has to pick out both the right
    // atom and the right coordinate.
    bad.write("data_x\n_symmetry_space_group_name_H-M 'P m -3 m'\n_cell_length_a 5\n_cell_length_b 5\n"
              "_cell_length_c 5\n_cell_angle_alpha 90\n_cell_angle_beta 90\n_cell_angle_gamma 90\n"
              "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
              "Na1 0 0 0\nCl1 0.5 ******** 0.5\n");
    // Closing writes out what is still buffered, before the library opens the file by name.
    bad.close();
    lib::Result result = lib::convert(bad.fileName());
    EXPECT_EQ(result.status, lib::IMPORT_ERROR);
    EXPECT_TRUE(result.reason().contains(QStringLiteral("Atom Cl1: its y \"********\" is not a number.")))
        << result.reason().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("bad.qcf")));

    const QString input = copy(QStringLiteral("forsterite_pbnm.cif"));
    result = lib::convert(input);
    ASSERT_TRUE(result.ok()) << result.messages.toStdString();
    EXPECT_TRUE(result.messages.contains(QStringLiteral("Occ is the CIF's occupancy x site multiplicity / 8")))
        << result.messages.toStdString();
    const QList<core::atoms::Atom> atoms = core::atoms::find_atoms(lines_of(*result.output), 1);
    ASSERT_EQ(atoms.size(), 6);
    // With the divisor 8 from the message, a full site of multiplicity 4 gives 4 / 8 = 0.5 and one
    // of multiplicity 8 gives 8 / 8 = 1.
    EXPECT_EQ(atoms[0].occ, QStringLiteral("0.50000"));   // Mg1 at 4a
    EXPECT_EQ(atoms[5].occ, QStringLiteral("1.00000"));   // O3 in the general position
}

TEST_F(ConversionLibTest, AnOlderFileDoesNotPassForTheCallsWork)
{
    const QString input = copy(QStringLiteral("Si.cif"));
    // An earlier file lies at the very path the conversion would write to, so its mere existence
    // proves nothing about the call.
    QFile stale(dir.filePath("Si.qcf"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("COMM my own refined file\n");
    stale.close();
    qputenv("EDIT_ORVEL_CONV_SUCCEED_WITHOUT_WRITING", "1");
    const lib::Result result = lib::convert(input);
    qunsetenv("EDIT_ORVEL_CONV_SUCCEED_WITHOUT_WRITING");
    // The library's own status stays 0; the missing output is what makes the result a failure.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::nullopt);
    EXPECT_FALSE(result.ok());
}

TEST_F(ConversionLibTest, NamesOutsideLatin1NeverReachTheLibrary)
{
    const QString input = copy(QStringLiteral("Si.cif"), QStringLiteral("Ni\u20AC.cif"));
    // Qt writes a character outside Latin-1 as "?", so a name handed over unchecked would become
    // Ni?.cif. This file exists and is a valid CIF of another substance, so that such a slip would
    // convert it and leave the Ni?.qcf looked for below.
    QFile decoy(dir.filePath("Ni?.cif"));
    ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
    decoy.write(lines_of(fixture("CeO2.cif")).join(QLatin1Char('\n')).toLatin1());
    decoy.close();
    const lib::Result result = lib::convert(input);
    EXPECT_FALSE(result.ok());
    EXPECT_TRUE(result.reason().contains(QStringLiteral("outside Latin-1"))) << result.reason().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Ni?.qcf")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Ni\u20AC.qcf")));
}

TEST_F(ConversionLibTest, CombinedCallTakesOnePhasePerInputAndAtMostSixteen)
{
    QStringList inputs;
    const QStringList names{"Si.cif", "CeO2.cif", "Al2O3.cif"};
    // Three fixtures are used in turn to make 17 inputs; the two-digit prefix, p00 to p16, keeps
    // the copies' names apart.
    for (int i = 0; i < 17; ++i)
        inputs << copy(names[i % 3], QStringLiteral("sub/p%1_%2").arg(i, 2, 10, QLatin1Char('0')).arg(names[i % 3]));
    const lib::Result result = lib::convert_combined(inputs, dir.filePath("multiphase.qcf"));
    ASSERT_TRUE(result.ok()) << result.messages.toStdString();
    // The source names just the first 16 inputs, in their order; the seventeenth is left out
    // without making the call fail.
    EXPECT_EQ(result.source, inputs.mid(0, 16).join(QStringLiteral(", ")));
    const QStringList lines = lines_of(dir.filePath("multiphase.qcf"));
    EXPECT_EQ(core::structure::phase_sections(lines).size(), 16);
    EXPECT_EQ(core::structure::declared_phase_count(lines), 16);
    // Inputs below the output's folder are handed over by their relative names.
    EXPECT_TRUE(result.messages.contains(QStringLiteral(" Reading sub/p00_Si.cif")));
    EXPECT_FALSE(result.messages.contains(QStringLiteral("p16_")));
    // Phase 3 comes from p02_Al2O3.cif, whose sixth cell value is 120, so this checks that phases
    // follow the order of the inputs.
    EXPECT_EQ(core::cell_parameters::find_cell_blocks(lines, 3).first().values(lines).at(5), QStringLiteral("120"));

    const lib::Result none = lib::convert_combined({}, dir.filePath("empty.qcf"));
    EXPECT_EQ(none.status, lib::IMPORT_ERROR);
    EXPECT_EQ(none.source, QString());
    // The message has the form of the library's own error lines, so reason() finds its text in the
    // same way.
    EXPECT_EQ(none.messages, QStringLiteral(" => ERROR: no files given"));
    EXPECT_EQ(none.reason(), QStringLiteral("no files given"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("empty.qcf")));
}

TEST_F(ConversionLibTest, MagneticConversionRefusesWithItsReadError)
{
    // An ordinary CIF under a magnetic file's name, so the refusal comes from the content and not
    // from the extension.
    const QString input = copy(QStringLiteral("Si.cif"), QStringLiteral("Si.mcif"));
    const lib::Result result = lib::convert_mcif(input);
    EXPECT_EQ(result.status, lib::MCIF_READ_ERROR);
    // The result carries the magnetic table, so that a status without an error line would get its
    // phrase from there and not from REASONS.
    EXPECT_EQ(result.reasons, lib::MCIF_REASONS());
    EXPECT_TRUE(result.reason().contains(QStringLiteral("magnetic model"))) << result.reason().toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Si.qcf")));
}

} // namespace test_conversion_lib
