// The functions every end-of-file constraint block offers under its own namespace (box_limits,
// restraints): its count column kept in step with its entries, and the parameters in use.
#pragma once

#include "core/constraint_blocks.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

// Declares them in a block's namespace; `Entry` is the block's record.
#define EDIT_ORVEL_CONSTRAINT_FAMILY(Entry)                                                             \
    /* The count column set to `count`; unchanged without the column. */                              \
    QStringList set_count(const QStringList& lines, int count);                                         \
    std::optional<int> declared_count(const QStringList& lines);                                        \
    /* 0-based index of the line that holds the count's value (not its header), or nothing. */        \
    std::optional<int> declared_count_line(const QStringList& lines);                                   \
    /* Nothing without the column or when the declared count matches the readable entries. */         \
    std::optional<CountMismatch> count_mismatch(const QStringList& lines);                              \
    /* Parameter number -> number of codes using it, read from the current text. */                   \
    QMap<int, int> available_parameters(const QStringList& lines);                                      \
    /* (parameter number, description) ascending by number. */                                        \
    QList<QPair<int, QString>> describe_parameters(const QStringList& lines);                           \
    /* Problems of an entry, in the user's words; empty when it can be written as it is. */           \
    QStringList validate(const Entry& entry, const QStringList& lines);                                 \
    /* The same against the parameter numbers in use (available_parameters), read once for many. */   \
    QStringList validate(const Entry& entry, const QMap<int, int>& available)

// Defines them in the block's source, from its CountColumn `column`; the source includes
// core/links.h, which reads the parameters.
#define EDIT_ORVEL_CONSTRAINT_FAMILY_DEFINITIONS(Entry, column)                                         \
    QStringList set_count(const QStringList& lines, int count)                                          \
    {                                                                                                   \
        return ::edit_orvel::core::constraint_blocks::set_count(lines, column, count);                  \
    }                                                                                                   \
    std::optional<int> declared_count(const QStringList& lines)                                         \
    {                                                                                                   \
        return ::edit_orvel::core::constraint_blocks::declared_count(lines, column);                    \
    }                                                                                                   \
    std::optional<int> declared_count_line(const QStringList& lines)                                    \
    {                                                                                                   \
        return ::edit_orvel::core::constraint_blocks::declared_count_line(lines, column);               \
    }                                                                                                   \
    std::optional<CountMismatch> count_mismatch(const QStringList& lines)                               \
    {                                                                                                   \
        return ::edit_orvel::core::constraint_blocks::count_mismatch(lines, column);                    \
    }                                                                                                   \
    QMap<int, int> available_parameters(const QStringList& lines)                                       \
    {                                                                                                   \
        return ::edit_orvel::core::links::available_parameters(lines);                                  \
    }                                                                                                   \
    QList<QPair<int, QString>> describe_parameters(const QStringList& lines)                            \
    {                                                                                                   \
        return ::edit_orvel::core::links::describe_parameters(lines);                                   \
    }                                                                                                   \
    QStringList validate(const Entry& entry, const QStringList& lines)                                  \
    {                                                                                                   \
        return validate(entry, available_parameters(lines));                                            \
    }                                                                                                   \
    static_assert(true, "")
