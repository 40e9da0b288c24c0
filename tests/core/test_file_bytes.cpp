// The byte-level readers under the pattern files: numbers exact to the last bit, fields
// and lines of every line-end kind.
#include <gtest/gtest.h>

#include "core/file_bytes.h"

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace test_file_bytes {

namespace fb = edit_orvel::core::file_bytes;

// Runs one table through parse_double. The value is compared exactly, and only for accepted texts,
// so nothing is fixed about what v holds after a refusal.
TEST(FileBytesNumbers, NotationAndRefusals)
{
    struct Case {
        const char* text;
        bool number;
        double value;
    };
    // Digits may be missing on one side of the point but not on both, and an exponent mark needs
    // digits after it. Some refused texts, such as "nan" and "0x10", are ones strtod would take.
    // "1e400" is well formed but beyond the range of a double, so it is refused rather than turned
    // into infinity.
    const Case cases[] = {
        {"1", true, 1},           {"-2.5", true, -2.5},  {"+.5", true, 0.5},     {"3.", true, 3},
        {"1e3", true, 1000},      {"1.5E-2", true, 0.015}, {"-0", true, -0.0},  {"007", true, 7},
        {"", false, 0},           {".", false, 0},       {"-", false, 0},        {"1e", false, 0},
        {"1e+", false, 0},        {"nan", false, 0},     {"inf", false, 0},      {"1D3", false, 0},
        {"******", false, 0},     {"1,5", false, 0},     {"0x10", false, 0},     {"1.2.3", false, 0},
        {"1e400", false, 0},      {"12 3", false, 0},
    };
    for (const Case& c : cases) {
        double v = 0;
        EXPECT_EQ(fb::parse_double(c.text, v), c.number) << c.text;
        if (c.number) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    EXPECT_EQ(fb::integer("-12"), -12);
    EXPECT_EQ(fb::integer("99999999999"), std::nullopt);
    EXPECT_EQ(fb::integer("1.0"), std::nullopt);
    // A number with a fraction is cut to its whole part here, where integer() refuses one. 3e10 is
    // a valid number too, but 30000000000 does not fit a 32-bit int.
    EXPECT_EQ(fb::truncated_int("3.7"), 3);
    EXPECT_EQ(fb::truncated_int("3e10"), std::nullopt);
}

TEST(FileBytesNumbers, CorrectlyRoundedLikeTheCLibrary)
{
    // Short plain decimals take the fast path, long and exponent forms the other; both
    // must give the double strtod gives, bit for bit.
    std::mt19937_64 rng(12345);
    // Hard cases: 9007199254740993 is 2^53 + 1, halfway between two doubles, and the e308 and
    // e-324 texts lie at the ends of the double range.
    std::vector<std::string> texts = {"0.1", "0.3", "9007199254740993", "123456789012345678901234",
                                      "1.7976931348623157e308", "2.2250738585072014e-308", "4.9e-324",
                                      "0.000000000000000000000123456", "1234567890.123456789"};
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + int(rng() % 20);
        std::string s = (rng() % 2) ? "-" : "";
        for (int d = 0; d < digits; ++d)
            s += char('0' + rng() % 10);
        // Counted from the end, so the point never lands before the sign: "-123" with dot 2
        // becomes "-1.23", with 0 "-123." and with 3 "-.123".
        const int dot = int(rng() % (digits + 1));
        s.insert(s.end() - dot, '.');
        if (rng() % 4 == 0)
            s.append("e").append(std::to_string(int(rng() % 60) - 30));
        texts.push_back(s);
    }
    for (const std::string& s : texts) {
        double v = 0;
        ASSERT_TRUE(fb::parse_double(s, v)) << s;
        EXPECT_EQ(v, std::strtod(s.c_str(), nullptr)) << s;
    }
}

TEST(FileBytesLines, EveryLineEnd)
{
    auto split = [](const char* text) {
        std::vector<std::string> out;
        fb::LineReader r{std::string_view(text)};
        std::string_view line;
        while (r.next(line))
            out.emplace_back(line);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(split(""), V{});
    // A line end closes a line and does not open another, so a text ending in one gives no extra
    // empty line.
    EXPECT_EQ(split("\n"), V{""});
    EXPECT_EQ(split("a\nb"), (V{"a", "b"}));
    EXPECT_EQ(split("a\r\nb\r\n"), (V{"a", "b"}));
    EXPECT_EQ(split("a\rb\r\rc"), (V{"a", "b", "", "c"}));
    EXPECT_EQ(split("a\n\r\nb"), (V{"a", "", "b"}));
    // Columns count from 1 and include both ends. An end past the text is clipped, and a start
    // past it gives an empty field.
    EXPECT_EQ(fb::columns("abcdefgh", 3, 5), "cde");
    EXPECT_EQ(fb::columns("abc", 2, 10), "bc");
    EXPECT_EQ(fb::columns("abc", 5, 10), "");
}

} // namespace test_file_bytes
