// The small optionals of a tree node's record read, compare and travel as std::optional does.
#include "ui/panels/tree_node.h"

#include <QVariant>
#include <gtest/gtest.h>

#include <optional>

using namespace edit_orvel::ui;

namespace {

TEST(SmallOptional, AnIntIsAbsentPresentOrZeroAsAStdOptionalIs)
{
    struct Case {
        std::optional<int> given;
    };
    // Zero and -1 are here because a shortcut that reads either as "nothing" would lose a real
    // line or column number; INT_MAX probes the top edge of the range.
    for (const Case& c : {Case{std::nullopt}, Case{0}, Case{-1}, Case{42}, Case{INT_MAX}}) {
        const OptionalInt small = c.given;
        EXPECT_EQ(small.has_value(), c.given.has_value());
        EXPECT_EQ(std::optional<int>(small), c.given);
        EXPECT_TRUE(small == c.given);
        // No case holds -7, so getting it back can only mean the fallback was used.
        EXPECT_EQ(small.value_or(-7), c.given.value_or(-7));
        if (c.given) {
            EXPECT_EQ(*small, *c.given);
            EXPECT_TRUE(small == *c.given);
            EXPECT_FALSE(small == std::nullopt);
        } else {
            EXPECT_THROW((void)small.value(), std::bad_optional_access);
            EXPECT_FALSE(small == 0) << "an absent int equals no number";
        }
    }
    // With no room for a flag beside the int, absence has to occupy one of the int's own bit
    // patterns, so one int value cannot be stored as present.
    EXPECT_LE(sizeof(OptionalInt), sizeof(int));
}

TEST(SmallOptional, AnEmptyTextIsPresentAndDiffersFromAnAbsentOne)
{
    const OptionalText absent;
    const OptionalText from_null = QString();          // a null string given is an empty text
    const OptionalText empty = QStringLiteral("");
    const OptionalText literal = "links";
    // The outer optional is engaged though the string inside is null, so the conversion must go by
    // has_value() and not by isNull().
    const OptionalText from_optional = std::optional<QString>(QString());
    EXPECT_FALSE(absent.has_value());
    EXPECT_TRUE(from_null.has_value());
    EXPECT_TRUE(from_optional.has_value());
    EXPECT_TRUE(empty.has_value());
    // QString compares a null and an empty string as equal, so this holds whichever of the two is
    // stored.
    EXPECT_EQ(from_null, empty);
    EXPECT_NE(absent, empty);
    EXPECT_TRUE(literal == QLatin1String("links"));
    EXPECT_FALSE(absent == QString()) << "an absent text is not the empty text";
    EXPECT_EQ(std::optional<QString>(absent), std::nullopt);
    EXPECT_EQ(std::optional<QString>(from_null), std::optional<QString>(QString()));
    EXPECT_EQ(literal->size(), 5);

    OptionalText changed = literal;
    changed = std::nullopt;
    EXPECT_FALSE(changed.has_value());
    EXPECT_EQ(*literal, QStringLiteral("links")) << "a copy changed leaves the first alone";
}

TEST(SmallOptional, AListIsSharedAndAnEmptyOneIsPresent)
{
    const OptionalList absent;
    const OptionalList empty = QStringList{};
    const OptionalList some = QStringList{QStringLiteral("links.goto")};
    EXPECT_FALSE(absent.has_value());
    EXPECT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_NE(absent, empty);
    EXPECT_TRUE(some == QStringList{QStringLiteral("links.goto")});
    EXPECT_EQ(absent.value_or(QStringList{QStringLiteral("x")}), QStringList{QStringLiteral("x")});
    EXPECT_EQ(std::optional<QStringList>(absent), std::nullopt);
    const OptionalList copy = some;
    // Compares the addresses of the QStringList objects themselves, which is stricter than two
    // lists sharing their elements.
    EXPECT_EQ(&*copy, &*some) << "copies share one list";
    // At most a pointer's width, so the object has no space for a flag next to a pointer.
    EXPECT_LE(sizeof(OptionalList), sizeof(void*));
}

TEST(SmallOptional, ANodeRecordKeepsEveryFieldThroughAVariant)
{
    TreeNodeData data = TreeNodeData::of(SECTION_ROLE, QStringLiteral("3"), QStringLiteral("links"));
    // Zero, a null string, false and an empty list are the values most easily mistaken for absent;
    // each must come back from the variant as present.
    data.line = 0;
    data.column = 2;
    data.title = QString();
    data.on = false;
    data.disabled = QStringList{};
    data.hidden = QStringList{QStringLiteral("phase.to_rietveld")};
    const TreeNodeData back = QVariant::fromValue(data).value<TreeNodeData>();
    EXPECT_EQ(back, data);
    EXPECT_TRUE(back.title.has_value()) << "an empty title stays present";
    EXPECT_FALSE(back.index.has_value());
    EXPECT_FALSE(back.pattern.has_value());
    EXPECT_TRUE(back.is_hidden(QStringLiteral("phase.to_rietveld")));
    // The disabled list is present but empty, so it greys no key.
    EXPECT_FALSE(back.is_disabled(QStringLiteral("links.goto")));

    TreeNodeData other = back;
    // In `data` the title is present and empty, here it is absent; equality must tell the two
    // apart.
    other.title.reset();
    EXPECT_NE(other, data) << "a title taken away is a change";
}

} // namespace
