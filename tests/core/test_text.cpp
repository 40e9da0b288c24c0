// The tokenizer and line matcher shared by every format module.
#include <gtest/gtest.h>

#include "core/text.h"

namespace test_text {

namespace text = edit_orvel::core::text;

// The no-break space separates tokens like a blank or tab does.
TEST(Text, TokensSplitAtAnyWhitespace)
{
    EXPECT_EQ(text::tokens(QStringLiteral(" a\tb\u00a0c  d ")), (QStringList{"a", "b", "c", "d"}));
    const auto spans = text::token_spans(QStringLiteral("  ab c"));
    ASSERT_EQ(spans.size(), 2);
    // A span is a start and a length: in "  ab c" the token "ab" starts at 2 and is 2 long, and
    // "c" starts at 5.
    EXPECT_EQ(spans[0], (text::TokenSpan{2, 2}));
    EXPECT_EQ(spans[1], (text::TokenSpan{5, 1}));
    EXPECT_EQ(text::token_at(QStringLiteral("a b c"), 2), QStringLiteral("c"));
    // An index past the last token gives an empty result, so callers need not count the tokens
    // first.
    EXPECT_TRUE(text::token_at(QStringLiteral("a b c"), 3).isEmpty());
}

// The lines of a text as a split at line feeds gives them, empty and null ones alike.
TEST(Text, SplitLinesReadsAsASplitAtLineFeeds)
{
    const QString cases[] = {QString(), QStringLiteral(""), QStringLiteral("one"), QStringLiteral("\n"),
                             QStringLiteral("a\nb"), QStringLiteral("a\n\nb\n"), QStringLiteral("\r\na\r\n"),
                             QStringLiteral("\n\n\n")};
    // The variable hides the namespace alias of the same name, but a lookup before "::" ignores
    // variables, so text::split_lines still resolves.
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        const QStringList expected = text.split(QLatin1Char('\n'));
        const QStringList lines = text::split_lines(text);
        // Fatal, so that the loop below can index both lists with the same i. Comparing alone is
        // not enough, as QString treats null and empty as equal; hence the separate isNull()
        // check.
        ASSERT_EQ(lines, expected);
        for (qsizetype i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].isNull(), expected[i].isNull()) << i;
    }
}

TEST(Text, LinePatternIsAnchoredCaseInsensitiveWithFlexibleBlanks)
{
    // A blank in the pattern stands for one or more whitespace characters, so a tab matches and
    // "forPHASE" does not. The match starts at the first character left after stripping and may
    // end before the line does, as with ": 1".
    const auto re = text::line_pattern(QStringLiteral("!\\s*Data for PHASE number"));
    EXPECT_TRUE(text::matches_stripped(re, QStringLiteral("   !data   FOR\tphase number: 1")));
    EXPECT_TRUE(text::matches_stripped(re, QStringLiteral("!Data for PHASE number")));
    EXPECT_FALSE(text::matches_stripped(re, QStringLiteral("x !Data for PHASE number")));
    EXPECT_FALSE(text::matches_stripped(re, QStringLiteral("!Data forPHASE number")));
}

// A banner needs five dashes or more and must start in the first column, with only blanks after
// it; a bare bang may be indented.
TEST(Text, BannersAndBareBangs)
{
    EXPECT_TRUE(text::is_banner(QStringLiteral("!-----")));
    EXPECT_TRUE(text::is_banner(QStringLiteral("!----------   ")));
    EXPECT_FALSE(text::is_banner(QStringLiteral("!----")));
    EXPECT_FALSE(text::is_banner(QStringLiteral("!------ x")));
    EXPECT_FALSE(text::is_banner(QStringLiteral(" !------")));
    EXPECT_TRUE(text::is_bare_bang(QStringLiteral("  !  ")));
    EXPECT_FALSE(text::is_bare_bang(QStringLiteral("! x")));
}

TEST(Text, Numbers)
{
    for (const char* yes : {"1.", ".5", "-3", "1e5", "1.5E-03", "+0.00"})
        EXPECT_TRUE(text::is_number_text(QString::fromLatin1(yes))) << yes;
    // A "D" exponent, a decimal comma and the names of non-finite values are all refused, as is an
    // exponent without digits.
    for (const char* no : {"1D3", "nan", "1,5", "", ".", "-", "1e", "inf", "0x10"})
        EXPECT_FALSE(text::is_number_text(QString::fromLatin1(no))) << no;
    EXPECT_EQ(text::parse_int(QStringLiteral("-12")), -12);
    // parse_int() takes no decimal point even for a whole value; truncated_int() below is the
    // reader that does.
    EXPECT_EQ(text::parse_int(QStringLiteral("1.0")), std::nullopt);
    // Well-formed, but too large for a double, so it gives no value instead of infinity.
    EXPECT_EQ(text::parse_number(QStringLiteral("1e999")), std::nullopt);
}

TEST(TextWholeNumbers, CheckedAndTruncatedReads)
{
    struct Case { const char* token; std::optional<int> expected; };
    // Fractions are cut towards zero, so -2.5 gives -2, and the exponent is applied first:
    // 30.00E-1 is 3. One past the largest int gives no value instead of wrapping round. The
    // smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"3", 3}, {"3.", 3}, {"3.9", 3}, {"-2.5", -2}, {"30.00E-1", 3},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt}, {"3.0E+10", std::nullopt}, {"-1E300", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt}, {"1,5", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text::truncated_int(QString::fromLatin1(c.token)), c.expected) << c.token;
    // NaN has no whole part, so it must be caught before any conversion to int, which would be
    // undefined.
    EXPECT_EQ(text::checked_int(std::nan("")), std::nullopt);
}

TEST(TextComments, BeforeCommentAndHeaderWords)
{
    // The blanks before the bang are kept, so columns in the returned part still agree with the
    // line.
    EXPECT_EQ(text::before_comment(u"  1 2 3 ! note"), QStringView(u"  1 2 3 "));
    EXPECT_EQ(text::before_comment(u"1 2 3"), QStringView(u"1 2 3"));
    EXPECT_EQ(text::header_words(u"  !  Nat Dis Ang"), (QStringList{"Nat", "Dis", "Ang"}));
    EXPECT_EQ(text::header_words(u"!!Nat Dis"), (QStringList{"Nat", "Dis"}));
    EXPECT_TRUE(text::header_words(u"!").isEmpty());
}

// An edit is a position, a number of lines to remove and the lines to insert. Positions refer to
// the original list, so callers need not adjust them for earlier edits or sort them.
TEST(TextEdits, ApplyEditsInOnePassKeepingInsertOrder)
{
    const QStringList lines{"a", "b", "c", "d"};
    const QStringList out = text::apply_edits(lines, {
        {3, 1, {"D"}},
        {1, 0, {"x"}},
        {1, 0, {"y"}},
        {0, 1, {}},
    });
    // "a" goes, "x" and "y" enter before "b" in the order given, and "d" at position 3 becomes
    // "D", although that edit is listed first.
    EXPECT_EQ(out, (QStringList{"x", "y", "b", "c", "D"}));
    EXPECT_EQ(text::apply_edits(lines, {}), lines);
}

// The fast prefix test answers as the case-insensitive startsWith does, also where a letter
// past ASCII folds to an ASCII one.
TEST(TextWords, StartsWithWordAsCaseInsensitiveStartsWith)
{
    const struct {
        const char16_t* text;
        const char* word;
        bool starts;
    } cases[] = {
        {u"Data for PHASE", "data", true},
        {u"DATA", "data", true},
        {u"dat", "data", false},
        {u"", "data", false},
        {u"2Theta/TOF", "2theta", true},
        {u"2Th1/TOF1", "2theta", false},
        {u"cod_x", "cod_", true},
        {u"Zode", "code", false},
        {u"\u212alj 1 2", "klj", true},       // Kelvin sign folds to k
        {u"\u017fet of 2", "set", true},      // long s folds to s
        {u"\u00e9t", "et", false},
        {u"s\u00e9t", "set", false},
    };
    for (const auto& c : cases) {
        const QString t = QString::fromUtf16(c.text);
        SCOPED_TRACE(t.toStdString() + " / " + c.word);
        // The table fixes the expected answers and the next check compares with Qt itself, so
        // neither a wrong row nor a difference from startsWith can pass unnoticed.
        EXPECT_EQ(text::starts_with_word(t, QLatin1String(c.word)), c.starts);
        EXPECT_EQ(text::starts_with_word(t, QLatin1String(c.word)), t.startsWith(QLatin1String(c.word), Qt::CaseInsensitive));
    }
}

TEST(TextWords, CommentOpensWithLooksAtTheFirstWordAfterTheBang)
{
    // Only one bang is skipped, so in "!! Job" the second one stands where the word should begin.
    // Without a leading bang the line does not count, even if the word matches.
    const struct {
        const char16_t* line;
        const char* word;
        bool opens;
    } cases[] = {
        {u"!Job Npr Nph Nba", "job", true},
        {u"   !  JOB Npr Nba", "job", true},
        {u"!\tjob", "job", true},
        {u"!Jobs are listed", "job", true}, // a prefix, as the patterns after it decide
        {u"! Npr Job", "job", false},
        {u"Job Npr", "job", false},
        {u"!", "job", false},
        {u"!   ", "job", false},
        {u"!! Job", "job", false},
        {u"!2Theta/TOF/E(Kev)   Background  for Pattern#  1", "2theta", true},
        {u"! Additional background coefficients/codes", "additional", true},
        {u"!  Nat Dis Ang Pr1 Pr2 Pr3 Jbt", "nat", true},
    };
    for (const auto& c : cases) {
        const QString t = QString::fromUtf16(c.line);
        SCOPED_TRACE(t.toStdString() + " / " + c.word);
        EXPECT_EQ(text::comment_opens_with(t, QLatin1String(c.word)), c.opens);
    }
}

// Stripping takes off what Qt counts as whitespace, the rarer kinds as well as blanks and tabs,
// and nothing else.
TEST(Text, StrippingTakesOffEveryKindOfWhitespaceAndNothingElse)
{
    // The range reaches past U+3000, the ideographic space, which is the last whitespace character
    // in Unicode.
    for (char16_t u = 0; u < 0x3100; ++u) {
        const QChar c(u);
        const QString line = QString(c) + QStringLiteral("x") + QString(c);
        SCOPED_TRACE(int(u));
        const QString kept = c.isSpace() ? QStringLiteral("x") : line;
        // Fatal, so a fault stops at the first character concerned instead of being reported for
        // thousands. QChar::isSpace() supplies the expected result, and one x between two copies
        // shows each side being stripped or kept on its own.
        ASSERT_EQ(text::trimmed(line).toString(), kept);
        ASSERT_EQ(text::left_stripped(line).toString(), c.isSpace() ? QStringLiteral("x") + QString(c) : line);
        ASSERT_EQ(text::right_stripped(line).toString(), c.isSpace() ? QString(c) + QStringLiteral("x") : line);
    }
    EXPECT_TRUE(text::trimmed(QStringLiteral(" \t\r\n\u00a0 ")).isEmpty());
    EXPECT_TRUE(text::left_stripped(QStringView()).isEmpty());
}

} // namespace test_text
