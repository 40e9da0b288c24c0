// The personal resolution-file library: byte-for-byte copies in a per-user folder and their
// descriptions in "index.json" beside them.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace edit_orvel::core::irf {
struct IrfFile;
}

namespace edit_orvel::core::irf_library {

inline const QString INDEX_FILENAME = QStringLiteral("index.json");

// One file of the library, one record of the index.
struct LibraryEntry {
    QString entry_id;          // "id"
    QString label;
    QString filename;          // the copy's name inside the library folder
    QString instrument_type = QStringLiteral("Unknown");
    QString suggested_type = QStringLiteral("Unknown");
    QString source_path;
    double added = 0.0;        // seconds since 1970-01-01 UTC
    QString notes;

    // The suggested type is known and differs from the type it is filed under.
    bool type_mismatch() const;
    bool operator==(const LibraryEntry&) const = default;
};

// The environment values the default folder is computed from.
struct Environment {
    bool windows = false;
    QString appdata;        // "APPDATA"
    QString xdg_data_home;  // "XDG_DATA_HOME"
    QString home;           // the user's home folder
};
// The process's own environment.
Environment current_environment();
// The default library folder for an environment.
QString default_library_path(const Environment& env);

// A library on one folder, loaded when made.
class IrfLibrary {
public:
    // On `folder`, or on the default folder of the process's environment.
    explicit IrfLibrary(const std::optional<QString>& folder = std::nullopt);

    QString folder;
    QList<LibraryEntry> entries;
    QList<QPair<QString, QString>> defaults;   // instrument type -> entry id, in file order

    QString index_path() const;
    // Reads the index; an index that cannot be read or parsed gives an empty library, and
    // a record without "id" or "filename" throws OutOfRangeError.
    void load();
    // Writes the index (the folder made when missing). An index that could not be read when
    // loaded is first kept beside it as "index.json.unreadable" (a free name), so that a save
    // never wipes out descriptions it could not understand. Throws irf::FileError.
    void save();
    // Copies a file into the library and records it; the index is saved at once. Throws
    // irf::FileError when the source cannot be read or copied or the index cannot be written.
    LibraryEntry add_file(const QString& source_path, const std::optional<QString>& label = std::nullopt,
                          const std::optional<QString>& instrument_type = std::nullopt, const QString& notes = QString());

    // The entry with that id, or nothing.
    const LibraryEntry* find(const QString& entry_id) const;
    // The entries filed under one instrument type.
    QList<LibraryEntry> entries_of_type(const QString& instrument_type) const;
    // The copy's path; throws InvalidRequestError for a file name that would leave the folder.
    QString path_of(const LibraryEntry& entry) const;

    // The JSON text of the index as save() writes it.
    QString index_text() const;

    // The parsed contents of an entry's copy. Throws irf::FileError when it cannot be read,
    // InvalidRequestError for a file name that would leave the folder.
    irf::IrfFile parsed(const LibraryEntry& entry) const;
    // The default entry of an instrument type, or nothing (also when its id names no entry).
    const LibraryEntry* default_for(const QString& instrument_type) const;
    // Each of these changes one entry and saves the index at once; an id that names no entry
    // throws OutOfRangeError and changes nothing. Saving throws irf::FileError.
    void reclassify(const QString& entry_id, const QString& instrument_type);
    void rename(const QString& entry_id, const QString& label);
    // The entry and its copy removed, and every default that named it cleared. A copy that
    // cannot be deleted throws irf::FileError and leaves the index as it was.
    void remove(const QString& entry_id);
    // The default of an instrument type set to an entry, or cleared with nothing.
    void set_default(const QString& instrument_type, const std::optional<QString>& entry_id);

private:
    qsizetype index_of(const QString& entry_id) const;
    // Saves; on failure the entries and defaults are put back as they were and the error rethrown.
    void save_or_restore(const QList<LibraryEntry>& old_entries, const QList<QPair<QString, QString>>& old_defaults);

    bool index_unreadable_ = false;
};

} // namespace edit_orvel::core::irf_library
