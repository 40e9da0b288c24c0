// The link readers against recorded results: every fixture file and two generated files
// read as they were read when the results were recorded, to the last label.
//
// The records live in testdata/links/reference/, each headed by a digest of the text it was
// read from: a file whose text has changed since (or that has no record yet) is not compared.
// After a change that is meant to alter what the readers give, run this suite with
// EDIT_ORVEL_WRITE_LINK_REFERENCE=1 to record them anew, and read the difference before
// committing it.
#include <gtest/gtest.h>

#include "core/codes.h"
#include "core/links.h"
#include "core/text.h"
#include "qcf_generator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTextStream>

namespace test_links_reference {

namespace {

namespace links = edit_orvel::core::links;
namespace codes = edit_orvel::core::codes;

QString opt(const std::optional<int>& v)
{
    return v ? QString::number(*v) : QStringLiteral("-");
}

QString member_text(const links::LinkedParameter& m)
{
    return QStringLiteral("  %1:%2 code=[%3] value=[%4] label=[%5] section=[%6] phase=%7 pattern=%8 block=[%9]")
        .arg(m.line)
        .arg(m.column)
        .arg(m.code_text, m.value_text.value_or(QStringLiteral("-")), m.label, m.section, opt(m.phase),
             opt(m.pattern), m.block);
}

// Where each group's members stand: enough to tell two readings of the same groups apart.
QString positions(const QList<links::LinkGroup>& groups)
{
    QStringList out;
    for (const links::LinkGroup& g : groups) {
        QStringList at;
        for (const links::LinkedParameter& m : g.members)
            at << QStringLiteral("%1:%2").arg(m.line).arg(m.column);
        out << QStringLiteral("%1=%2").arg(opt(g.number), at.join(QLatin1Char(',')));
    }
    return out.join(QLatin1Char(' '));
}

// Everything the link readers and the code map say about a file, as text.
QString reading_of(const QStringList& lines)
{
    QString out;
    QTextStream s(&out);
    const codes::CodeMap map = codes::build_code_map(lines);
    s << "code map:\n";
    for (int line : map.lines_with_codes()) {
        QList<int> at(map.code_positions(line).begin(), map.code_positions(line).end());
        std::sort(at.begin(), at.end());
        QStringList t;
        for (int c : at)
            t << QString::number(c);
        s << "  " << line << ": " << t.join(QLatin1Char(' ')) << "\n";
    }
    const QMap<int, int> numbers = map.parameter_numbers();
    s << "code counts:";
    for (auto it = numbers.begin(); it != numbers.end(); ++it)
        s << " " << it.key() << "x" << it.value() << (map.is_shared(it.key()) ? "s" : "");
    s << "\n";

    s << "slots:\n";
    for (const links::LinkGroup& g : links::list_refinable_slots(lines)) {
        s << opt(g.number) << " " << g.describe() << "\n";
        for (const links::LinkedParameter& m : g.members)
            s << member_text(m) << "\n";
    }
    s << "groups: " << positions(links::find_link_groups(lines)) << "\n";
    s << "linked: " << positions(links::find_link_groups(lines, links::FindOptions{true, false})) << "\n";
    s << "linked with fixed: " << positions(links::find_link_groups(lines, links::FindOptions{true, true})) << "\n";

    s << "numbering: " << links::check_numbering(lines).join(QStringLiteral(" | ")) << "\n";
    s << "declared: " << opt(links::declared_parameter_count(lines)) << " at " << opt(links::declared_count_line(lines))
      << "\n";
    const auto mismatch = links::count_mismatch(lines);
    s << "mismatch: " << (mismatch ? QStringLiteral("%1 vs %2").arg(mismatch->declared).arg(mismatch->actual) : QStringLiteral("-"))
      << "\n";
    s << "next number: " << links::next_parameter_number(lines) << "\n";
    const QMap<int, int> available = links::available_parameters(lines);
    s << "available:";
    for (auto it = available.begin(); it != available.end(); ++it)
        s << " " << it.key() << "x" << it.value();
    s << "\n";
    s << "described:\n";
    for (const auto& [number, text] : links::describe_parameters(lines))
        s << "  " << number << " " << text << "\n";

    const QStringList renumbered = links::renumber_parameters(lines);
    s << "renumbered:\n";
    for (int i = 0; i < renumbered.size(); ++i)
        if (i >= lines.size() || renumbered[i] != lines[i])
            s << "  " << i << ": " << renumbered[i] << "\n";
    return out;
}

QString reference_dir()
{
    return QStringLiteral(EDIT_ORVEL_TESTDATA "/links/reference");
}

bool recording()
{
    return !qEnvironmentVariableIsEmpty("EDIT_ORVEL_WRITE_LINK_REFERENCE");
}

QString read_reference_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void write_file(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(text.toUtf8());
}

QString digest_of(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Compares the reading of `lines` with its record line by line, naming the first line that
// differs. Answers whether it was compared: not when the record was made from another text.
bool expect_recorded(const QString& name, const QStringList& lines, const QString& reading)
{
    const QString path = reference_dir() + QLatin1Char('/') + name + QStringLiteral(".txt");
    const QString head = QStringLiteral("input %1\n").arg(digest_of(lines.join(QLatin1Char('\n'))));
    if (recording()) {
        write_file(path, head + reading);
        return true;
    }
    const QString recorded = read_reference_file(path);
    if (!recorded.startsWith(head))
        return false;
    const QStringList want = recorded.mid(head.size()).split(QLatin1Char('\n'));
    const QStringList got = reading.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < std::min(want.size(), got.size()); ++i) {
        EXPECT_EQ(got[i], want[i]) << name.toStdString() << " line " << i + 1;
        if (got[i] != want[i])
            return true;
    }
    EXPECT_EQ(got.size(), want.size()) << name.toStdString();
    return true;
}

QStringList fixture_files()
{
    QStringList out;
    QDirIterator it(QStringLiteral(EDIT_ORVEL_TESTDATA), {QStringLiteral("*.qcf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(QStringLiteral(EDIT_ORVEL_TESTDATA)).relativeFilePath(it.next());
    std::sort(out.begin(), out.end());
    return out;
}

QStringList lines_of(const QString& relative)
{
    QString text = read_reference_file(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + relative);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

} // namespace

TEST(LinkReference, EveryFixtureReadsAsRecorded)
{
    const QStringList files = fixture_files();
    ASSERT_FALSE(files.isEmpty());
    bool any = false;
    for (const QString& relative : files) {
        SCOPED_TRACE(relative.toStdString());
        QString name = relative;
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        const QStringList lines = lines_of(relative);
        any = expect_recorded(name, lines, reading_of(lines)) || any;
    }
    EXPECT_TRUE(any) << "no fixture has a record made from its present text";
}

// A generated file of two patterns and several phases, small enough to keep its reading
// whole; the large one is kept as a digest of its reading.
TEST(LinkReference, GeneratedFilesReadAsRecorded)
{
    edit_orvel::bench::GeneratorOptions small;
    small.patterns = 2;
    small.phases = 2;
    small.atoms_per_phase = 4;
    small.background_points = 6;
    const QStringList small_file = edit_orvel::bench::generate_qcf(small);
    if (!expect_recorded(QStringLiteral("generated_small"), small_file, reading_of(small_file)))
        GTEST_SKIP() << "the generator writes another file than the one recorded";

    const QStringList large = edit_orvel::bench::generate_qcf_of_size(20000, 1);
    const QString reading = reading_of(large);
    if (!expect_recorded(QStringLiteral("generated_20000.sha256"), large, digest_of(reading) + QLatin1Char('\n')))
        GTEST_SKIP() << "the generator writes another file than the one recorded";
    if (HasFailure()) {
        const QString dump = QDir::temp().filePath(QStringLiteral("links_reading_20000.txt"));
        write_file(dump, reading);
        ADD_FAILURE() << "the large file's reading is in " << dump.toStdString();
    }
}

} // namespace test_links_reference
