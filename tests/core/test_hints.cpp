// The keyword dictionary: the hints grammar, case-free lookup, loading and the shipped file.
#include <gtest/gtest.h>

#include "core/highlighting.h"
#include "core/hints.h"
#include "core/resources.h"

#include <QFile>
#include <QTemporaryDir>

namespace test_hints {

namespace hints = edit_orvel::core::hints;

namespace {

// Feeds small dictionaries to the hints parser and the file loader and checks the keywords, texts
// and order that come out. SMALL is the shared sample, with roughly one case of the grammar per
// entry; the entry test and the line-ending test both parse it from memory. The load tests write
// their own files into a temporary folder. The last test calls load() without a path, so it passes
// only where the shipped dictionary can be found.
const char* SMALL =
    "# The header comment of the file\n"
    "text before the first entry is ignored\n"
    "@Npr = Profile function number\n"
    "   the second line, indented   \n"
    "     the third line\n"
    "# a comment inside an entry is dropped\n"
    "@Other\n"
    "\n"
    "first line of other\n"
    "@Empty =\n"
    "  @Spaced   =   after the sign  \n"
    "@Ext-Model = a = sign in the text\n";

TEST(HintsParse, ReadsEntriesOfTheGrammar)
{
    const hints::Hints h = hints::parse(QString::fromUtf8(SMALL));
    EXPECT_EQ(h.size(), 5);
    // The blank after "=" goes, continuation lines keep their indentation but lose trailing
    // blanks, and the "#" line leaves no empty line behind. The fallback "?" turns a missing
    // keyword into a plain mismatch.
    EXPECT_EQ(h.get("Npr").value_or("?"), "Profile function number\n   the second line, indented\n     the third line");
    // An "@" line without "=" starts empty; the blank line before the text is stripped.
    EXPECT_EQ(h.get("Other").value_or("?"), "first line of other");
    // An entry without any text is still added.
    ASSERT_TRUE(h.get("Empty").has_value());
    // The assertion above ends the test first if the entry is absent, because -> on an empty
    // optional is undefined behaviour.
    EXPECT_TRUE(h.get("Empty")->isEmpty());
    EXPECT_EQ(h.get("Spaced").value_or("?"), "after the sign");
    // Only the first "=" separates keyword and text.
    EXPECT_EQ(h.get("ext-model").value_or("?"), "a = sign in the text");
    // "text" opens the line that stands before the first "@", which must not turn into an entry.
    EXPECT_FALSE(h.get("text").has_value());
}

TEST(HintsParse, LooksUpWithoutCaseAndShowsTheFirstWrittenForm)
{
    const hints::Hints h = hints::parse("@Cell = first\n@CELL = second\n");
    EXPECT_EQ(h.size(), 1);
    // A repeated keyword replaces the text but keeps the spelling met first, so the one entry
    // holds "second" under the name "Cell".
    EXPECT_EQ(h.get("cell").value_or("?"), "second");
    EXPECT_EQ(h.original_spelling("cElL"), "Cell");
    EXPECT_TRUE(h.contains("CELL"));
    EXPECT_FALSE(h.contains("cells"));
    EXPECT_EQ(h.original_spelling("unknown"), "unknown");
}

TEST(HintsParse, EveryLineEndingGivesTheSameDictionary)
{
    const QString lf = QString::fromUtf8(SMALL);
    QString crlf = lf;
    crlf.replace("\n", "\r\n");
    QString cr = lf;
    cr.replace("\n", "\r");
    const hints::Hints a = hints::parse(lf);
    for (const QString& text : {crlf, cr}) {
        const hints::Hints b = hints::parse(text);
        // Equal keyword lists rule out extra entries in b, which the loop over a's keywords alone
        // would not notice.
        EXPECT_EQ(b.keywords(), a.keywords());
        for (const QString& k : a.keywords())
            EXPECT_EQ(b.get(k), a.get(k)) << k.toStdString();
    }
}

TEST(HintsParse, KeywordsAreOrderedByTheirLowerCasedKeys)
{
    // The map itself sorts capitals first (Alpha, Zt, b, beta), so the expected order can only
    // come from comparing lower-cased keys.
    const hints::Hints h(QMap<QString, QString>{{"b", "x"}, {"Alpha", "y"}, {"Zt", "z"}, {"beta", "w"}});
    EXPECT_EQ(h.keywords(), (QStringList{"Alpha", "b", "beta", "Zt"}));
}

TEST(HintsLoad, MissingOrUnreadableFileGivesAnEmptyDictionary)
{
    QTemporaryDir dir;
    EXPECT_EQ(hints::load(dir.filePath("missing.txt")).size(), 0);
    EXPECT_EQ(hints::load(dir.path()).size(), 0); // a folder is no file
}

TEST(HintsLoad, ReadsAFileAsUtf8WithBadBytesReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("h.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The first entry holds a valid two-byte UTF-8 letter. The byte ff cannot occur in UTF-8 and
    // must come back as U+FFFD, the bytes ef bf bd expected below.
    f.write("@Beta = \xce\xb2 angle\r\n@Bad = x\xff y\r\n");
    // Closing flushes the buffer, without which load() could find an incomplete file.
    f.close();
    const hints::Hints h = hints::load(path);
    EXPECT_EQ(h.get("beta").value_or("?"), QString::fromUtf8("\xce\xb2 angle"));
    EXPECT_EQ(h.get("bad").value_or("?"), QString::fromUtf8("x\xef\xbf\xbd y"));
}

// The shipped dictionary defines every command keyword and the header words of the rows
// a control file carries, each with real text.
TEST(ShippedHints, DefineEveryNamedKeyword)
{
    const hints::Hints h = hints::load();
    ASSERT_GT(h.size(), 0) << "the hints file is not found";
    QStringList required;
    // The list is taken from the highlighter, so a command added there fails this test until the
    // dictionary defines it.
    for (const QString& w : edit_orvel::core::highlighting::autocomplete_words())
        if (!w.endsWith('_'))
            required << w;
    required << "Commands";
    // Main rows of both layouts, pattern rows, phase, atom, profile, background and
    // constraint rows.
    required << QStringList{"Job", "Npr", "Nph", "Nba", "Nex", "Nsc", "Nor", "Dum", "Iwg", "Ilo", "Ias", "Res",
                            "Ste", "Nre", "Cry", "Uni", "Cor", "Opt", "Aut", "Anm", "Int", "Ipr", "Ppl", "Ioc",
                            "Mat", "Qcf", "Ls1", "Ls2", "Ls3", "Prf", "Ins", "Rpa", "Sym", "Hkl", "Fou", "Sho",
                            "Ana", "NCY", "Eps", "R_at", "R_an", "R_pr", "R_gl", "Lambda1", "Lambda2", "Ratio",
                            "Bkpos", "Wdt", "Cthm", "muR", "AsyLim", "Rpolarz", "Iabscor", "Zero", "Sycos",
                            "Sysin", "Nat", "Dis", "Ang", "Pr1", "Pr2", "Pr3", "Jbt", "Irf", "Isy", "Str",
                            "Furth", "ATZ", "Nvk", "More", "Atom", "Typ", "X", "Y", "Z", "Biso", "Occ",
                            "Scale", "Shape1", "Bov", "Str1", "Str2", "Str3", "Strain-Model", "U", "V", "W",
                            "Size-Model", "Asy1", "Asy2", "Asy3", "Asy4", "Background", "2Theta", "NLI",
                            "NPATT", "W_PAT", "Jtyp", "Contributions", "Limits", "NUMPAR", "restraints",
                            "Sc1", "Ext1", "Ext-Model"};
    for (const QString& w : required) {
        // Asserting here stops before get(w) is dereferenced for a missing word; the 15 characters
        // below are the measure of real text.
        ASSERT_TRUE(h.contains(w)) << w.toStdString();
        EXPECT_GE(h.get(w)->size(), 15) << w.toStdString();
    }
}

} // namespace

} // namespace test_hints
