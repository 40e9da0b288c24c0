// The control files the stand-in conversion library writes, one phase per CIF.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace edit_orvel::conversion_library {

struct Atom {
    QString label;
    QString type;
    QString x, y, z;
    QString biso;
    QString occ;
};

struct Phase {
    QString name;
    QStringList cell;      // a, b, c, alpha, beta, gamma
    QString space_group;
    QList<Atom> atoms;
    QString occupancy_note;  // how the atoms' Occ were written, for the log
};

// The job asked for: 0 X-ray, 1 neutron constant wavelength, -1 neutron time of flight.
struct Job {
    int code = 0;
    bool single_crystal = false;
    bool calculate = false;
    // The Job value written: 2, 3 or -3 for a calculation instead of 0, 1 or -1.
    int written() const;
};

// The structure of a CIF's text as a phase; throws with the reader's message when it cannot.
Phase phase_from_cif(const QString& text, const QString& fallback_name);
// A classic single-pattern control file with the phases in order; `sources` are the input
// names as given, for the header comment.
QString control_file(const QStringList& sources, const QList<Phase>& phases, const Job& job);

} // namespace edit_orvel::conversion_library
