// The instrumental-parameter field model: the tables every instrument feature is driven by.
#include "core/instrument_parameters.h"

#include "core/errors.h"
#include "core/irf.h"
#include "core/text.h"

namespace edit_orvel::core::instrument_parameters {

namespace {

// Builds the tables that describe each profile kind as groups of fields, and finds a kind by key,
// by Npr or from a resolution file. field and group are the building blocks, the cw and tof
// functions put them together, and KINDS creates the full list once for all the lookups. A field's
// keyword and index name the place of its value in the .irf file; a field without them has no such
// place. Which keyword feeds a field, and how, is set per kind, so look a field up within its
// kind.
Field field(const char* name, const char* definition, const char* keyword = nullptr, int index = -1,
            const QString& source = QString(), bool inferred = false, QStringList header = {})
{
    Field f;
    f.name = QString::fromUtf8(name);
    f.definition = QString::fromUtf8(definition);
    // Keyword and index are set together or not at all, so the default index of -1 is not stored
    // for a field without a keyword.
    if (keyword) {
        f.irf_keyword = QString::fromLatin1(keyword);
        f.irf_index = index;
    }
    if (!source.isEmpty())
        f.source = source;
    // Without this flag the field keeps the default confidence that Field gives it.
    if (inferred)
        f.confidence = INFERRED;
    f.header_name = std::move(header);
    return f;
}

// Takes the field list by value and moves it in, so a table written in place is not copied again
// here.
Group group(const char* label, const QString& scope, QList<Field> fields)
{
    return Group{QString::fromUtf8(label), scope, std::move(fields)};
}

// CW7 -----------------------------------------------------------------------------------------

Group cw7_wavelength()
{
    // The three WAVE fields take columns 0 to 2 of that keyword. cw4 picks some of these fields by
    // name, so a field renamed here must be renamed there as well, or it silently drops out of
    // that kind.
    return group("Wavelength & geometry", GLOBAL, {
        field("Lambda1", "Primary wavelength, in angstroms.", "WAVE", 0, SUBSTITUTES),
        field("Lambda2", "Secondary wavelength (e.g. Kalpha2), in angstroms.", "WAVE", 1, SUBSTITUTES),
        field("Ratio", "Intensity ratio Lambda2/Lambda1.", "WAVE", 2, SUBSTITUTES),
        field("Bkpos", "Origin of the polynomial background, in 2theta degrees."),
        field("Wdt", "Cut-off of the peak-profile tails, in units of FWHM."),
        field("Cthm", "Monochromator polarization correction.", "CTHM", 0, SUBSTITUTES, true),
        field("muR", "Absorption correction coefficient (cylindrical/flat samples)."),
        field("AsyLim", "2theta limit below which the asymmetry correction applies."),
        field("Rpolarz", "Polarisation factor (synchrotron or transmission geometry)."),
        field("2nd-muR", "Absorption correction coefficient for the second wavelength."),
    });
}

Group cw7_range()
{
    // The middle column is the step, not the end: a THRG row of 10, 0.05, 120 reads as start 10,
    // step 0.05 and end 120.
    return group("Range", GLOBAL, {
        field("Thmin", "Starting 2theta of the calculated pattern, in degrees.", "THRG", 0, INFORMATIVE, true),
        field("Step", "Step size of the calculated pattern, in degrees.", "THRG", 1, INFORMATIVE, true),
        field("Thmax", "Ending 2theta of the calculated pattern, in degrees.", "THRG", 2, INFORMATIVE, true),
    });
}

Group cw7_zero()
{
    // None of these fields has an .irf keyword. "Lambda" is kept apart from Lambda1 and Lambda2
    // and takes nothing from WAVE.
    return group("Zero-shift", GLOBAL, {
        field("Zero", "Zero-point offset: TTrue = TExp - Zero."),
        field("SyCos", "Systematic 2theta shift with cos(theta) dependence (sample displacement)."),
        field("SySin", "Systematic 2theta shift with sin(2theta) dependence (sample transparency)."),
        field("Lambda", "A single refinable wavelength - an alternative to Lambda1/Lambda2, not fed by WAVE."),
    });
}

ProfileKind cw7()
{
    // The values are given by position, so their order must follow the members of ProfileKind. The
    // 7 is the Npr that kind_for_npr compares with. Shape1 reads column 1 of PROF, and no field
    // here uses column 0.
    return ProfileKind{
        QStringLiteral("CW7"), QStringLiteral("Constant wavelength - pseudo-Voigt (Npr=7)"), 1, 7,
        QStringLiteral("keyword"),
        {cw7_wavelength(), cw7_range(), cw7_zero(),
         group("Peak shape", PER_PHASE, {
             field("Shape1", "Profile shape parameter; without effect for Npr 7.", "PROF", 1, SUBSTITUTES),
         }),
         group("Half-width", PER_PHASE, {
             field("U", "Gaussian half-width, tan^2(theta) term.", "UVWXYZ", 0, ADDITIVE),
             field("V", "Gaussian half-width, tan(theta) term.", "UVWXYZ", 1, ADDITIVE),
             field("W", "Gaussian half-width, constant term.", "UVWXYZ", 2, ADDITIVE),
             field("X", "Lorentzian isotropic strain.", "UVWXYZ", 3, ADDITIVE),
             field("Y", "Lorentzian isotropic size.", "UVWXYZ", 4, ADDITIVE),
             field("GauSiz", "Isotropic size of Gaussian character.", "UVWXYZ", 5, ADDITIVE),
             field("LorSiz", "Anisotropic Lorentzian size."),
         }),
         group("Asymmetry", PER_PHASE, {
             field("Asy1", "Asymmetry below AsyLim.", "ASYM", 0, SUBSTITUTES),
             field("Asy2", "Asymmetry below AsyLim.", "ASYM", 1, SUBSTITUTES),
         })},
        {}};
}

ProfileKind cw4()
{
    const Group w = cw7_wavelength();
    Group wavelength{w.label, GLOBAL, {}};
    for (const Field& f : w.fields)
        if (f.name == QLatin1String("Lambda1") || f.name == QLatin1String("Lambda2")
            || f.name == QLatin1String("Ratio") || f.name == QLatin1String("Cthm")) {
            // Works on a copy and clears keyword, index and source together. The confidence is not
            // reset, so Cthm stays marked as inferred although it no longer has a keyword.
            Field plain = f;
            plain.irf_keyword.reset();
            plain.irf_index.reset();
            plain.source.reset();
            wavelength.fields.append(plain);
        }
    // Has the same Npr of 7 as CW7, so the Npr alone cannot tell the two apart.
    return ProfileKind{
        QStringLiteral("CW4"), QStringLiteral("Constant wavelength - tabulated resolution (Res=4)"), 4, 7,
        QStringLiteral("tabulated"),
        {wavelength,
         group("Zero-shift", GLOBAL, {field("Zero", "Zero-point offset: TTrue = TExp - Zero.")}),
         group("Peak shape (unused when Res=4)", PER_PHASE, {
             field("U", "Gaussian half-width, tan^2(theta) term."),
             field("V", "Gaussian half-width, tan(theta) term."),
             field("W", "Gaussian half-width, constant term."),
             field("X", "Lorentzian isotropic strain."),
             field("Y", "Lorentzian isotropic size."),
         })},
        {}};
}

// TOF -----------------------------------------------------------------------------------------

Group tof_background()
{
    // Shared by the three time-of-flight kinds, so a change here reaches TOF9, TOF13 and TOF10.
    return group("Background/geometry", GLOBAL, {
        field("Bkpos", "Origin of the polynomial background, in microseconds."),
        field("Wdt", "Cut-off of the peak-profile tails, in units of FWHM."),
        field("Iabscor", "Absorption-correction option for TOF."),
    });
}

Group tof_range()
{
    // The same start, step, end order as in the constant-wavelength range, but in microseconds and
    // under TOFRG.
    return group("Range", GLOBAL, {
        field("TOF-min", "Starting TOF of the calculated pattern, in microseconds.", "TOFRG", 0, INFORMATIVE),
        field("Step", "Average step of the calculated pattern, in microseconds.", "TOFRG", 1, INFORMATIVE),
        field("TOF-max", "Ending TOF of the calculated pattern, in microseconds.", "TOFRG", 2, INFORMATIVE),
    });
}

Group tof9_zero()
{
    // The fields stand in a different order from the keyword's columns, so the index must be used
    // and not the position in the list. A D2TOF row of a, b, c, d gives Dtt1 = a, Dtt2 = b,
    // Dtt_1overd = c and Zero = d.
    return group("Zero-shift & TOF-vs-d", GLOBAL, {
        // D2TOF is the bank's calibration (Dtt1, Dtt2, Dtt_1overD, Zero): taken as written.
        field("Zero", "Zero-point offset: TOF = Zero + Dtt1*d + Dtt2*d^2 + Dtt_1overd/d.", "D2TOF", 3, SUBSTITUTES),
        field("Dtt1", "TOF-vs-d coefficient: TOF = Zero + Dtt1*d + Dtt2*d^2.", "D2TOF", 0, SUBSTITUTES),
        field("Dtt2", "TOF-vs-d coefficient (quadratic term).", "D2TOF", 1, SUBSTITUTES),
        field("Dtt_1overd", "TOF-vs-d coefficient for the 1/d term.", "D2TOF", 2, SUBSTITUTES),
        field("2ThetaBank", "Detector-bank 2theta angle.", "TWOTH", 0, SUBSTITUTES),
    });
}

Group tof_gaussian()
{
    // The last argument lists the header names of a field where they differ from its own name;
    // Sigma-Q, for one, has both "Sig-Q" and "Xt". Default arguments cannot be skipped in C++, so
    // fields without a keyword spell out nullptr, -1, {} and false to reach it.
    return group("Gaussian width", PER_PHASE, {
        field("Sigma-2", "Gaussian variance, d^4 term.", "SIGMA", 0, ADDITIVE, false, {QStringLiteral("Sig-2")}),
        field("Sigma-1", "Gaussian variance, d^2 term.", "SIGMA", 1, ADDITIVE, false, {QStringLiteral("Sig-1")}),
        field("Sigma-0", "Gaussian variance, constant term.", "SIGMA", 2, ADDITIVE, false, {QStringLiteral("Sig-0")}),
        field("Sigma-Q", "Anisotropic Gaussian extension.", nullptr, -1, {}, false,
              {QStringLiteral("Sig-Q"), QStringLiteral("Xt")}),
        field("Iso-GStrain", "Gaussian strain contribution.", nullptr, -1, {}, false,
              {QStringLiteral("G-Strain"), QStringLiteral("Yt")}),
        field("Iso-GSize", "Gaussian size contribution.", nullptr, -1, {}, false,
              {QStringLiteral("G-Size"), QStringLiteral("Z1")}),
        field("Ani-LSize", "Anisotropic Lorentzian size contribution.", nullptr, -1, {}, false,
              {QStringLiteral("Z0")}),
    });
}

Group tof_lorentzian()
{
    // Columns run from the highest power of d down to the constant: GAMMA column 0 is the d^2 term
    // and column 2 the constant.
    return group("Lorentzian width", PER_PHASE, {
        field("Gamma-2", "Lorentzian FWHM, d^2 term.", "GAMMA", 0, ADDITIVE, false, {QStringLiteral("Gam-2")}),
        field("Gamma-1", "Lorentzian FWHM, d term.", "GAMMA", 1, ADDITIVE, false, {QStringLiteral("Gam-1")}),
        field("Gamma-0", "Lorentzian FWHM, constant term.", "GAMMA", 2, ADDITIVE, false, {QStringLiteral("Gam-0")}),
        field("Iso-LorStrain", "Lorentzian strain contribution.", nullptr, -1, {}, false, {QStringLiteral("LStr")}),
        field("Iso-LorSize", "Lorentzian size contribution.", nullptr, -1, {}, false, {QStringLiteral("LSiz")}),
    });
}

ProfileKind tof9()
{
    // ALFBE alternates between the two constants, so alph0, beta0, alph1 and beta1 are columns 0,
    // 1, 2 and 3. alphQ and betaQ have no column and no keyword.
    return ProfileKind{
        QStringLiteral("TOF9"), QStringLiteral("Time of flight - pseudo-Voigt (Npr=9)"), 5, 9, QStringLiteral("tof"),
        {tof_background(), tof_range(), tof9_zero(), tof_gaussian(), tof_lorentzian(),
         group("Rise/decay constants", PER_PHASE, {
             field("alph0", "Fast decay, constant term.", "ALFBE", 0, ADDITIVE),
             field("beta0", "Slow decay, constant term.", "ALFBE", 1, ADDITIVE),
             field("alph1", "Fast decay, 1/d term.", "ALFBE", 2, ADDITIVE),
             field("beta1", "Slow decay, 1/d^4 term.", "ALFBE", 3, ADDITIVE),
             field("alphQ", "Fast decay, 1/sqrt(d) term."),
             field("betaQ", "Slow decay, 1/d^2 term."),
         })},
        {}};
}

ProfileKind tof13()
{
    // Differs from TOF9 only in the last group: kappa stands in for beta1, and there are no alphQ
    // and betaQ fields.
    return ProfileKind{
        QStringLiteral("TOF13"), QStringLiteral("Time of flight - Ikeda-Carpenter * pseudo-Voigt (Npr=13)"), 5, 13,
        QStringLiteral("tof"),
        {tof_background(), tof_range(), tof9_zero(), tof_gaussian(), tof_lorentzian(),
         group("Rise/decay constants", PER_PHASE, {
             field("alph0", "Fast decay, constant term.", "ALFBE", 0, ADDITIVE),
             field("beta0", "Slow decay, constant term.", "ALFBE", 1, ADDITIVE),
             field("alph1", "Fast decay, 1/d term.", "ALFBE", 2, ADDITIVE),
             // The Ikeda-Carpenter mixing coefficient takes beta1's column.
             field("kappa", "Ikeda-Carpenter mixing coefficient.", "ALFBE", 3, ADDITIVE, true,
                   {QStringLiteral("beta1")}),
         })},
        {}};
}

ProfileKind tof10()
{
    // Does not use tof9_zero, because the same names behave differently here: Zero has no keyword,
    // and Dtt1 is additive where TOF9 substitutes it. The epithermal and thermal keywords differ
    // in one letter, D2TOF against D2TOT and ALFBE against ALFBT, so a slip between them would
    // feed the wrong branch.
    return ProfileKind{
        QStringLiteral("TOF10"), QStringLiteral("Time of flight - dual thermal/epithermal (Npr=10)"), 6, 10,
        QStringLiteral("tof"),
        {tof_background(), tof_range(),
         group("Zero-shift & TOF-vs-d (epithermal)", GLOBAL, {
             field("Zero", "Epithermal zero-point offset (Z0e). Refined directly."),
             field("Dtt1", "Epithermal TOF-vs-d coefficient (D1e).", "D2TOF", 0, ADDITIVE),
         }),
         group("Thermal/epithermal cross-over", GLOBAL, {
             field("Zerot", "Thermal zero-point offset (Z0t). No .irf keyword covers it; refined directly."),
             field("Dtt1t", "Thermal TOF-vs-d coefficient (D1t).", "D2TOT", 0, ADDITIVE),
             field("Dtt2t", "Thermal-branch coefficient (At).", "D2TOT", 1, ADDITIVE),
             field("x-cross", "Cross-over position between thermal and epithermal components (Tcross).", "D2TOT", 2,
                   ADDITIVE),
             field("Width", "Cross-over width (wcross).", "D2TOT", 3, ADDITIVE),
         }),
         tof_gaussian(), tof_lorentzian(),
         group("Rise/decay constants (epithermal)", PER_PHASE, {
             field("alph0", "Epithermal fast decay, constant term.", "ALFBE", 0, ADDITIVE),
             field("beta0", "Epithermal slow decay, constant term.", "ALFBE", 1, ADDITIVE),
             field("alph1", "Epithermal fast decay, 1/d term.", "ALFBE", 2, ADDITIVE),
             field("beta1", "Epithermal slow decay, 1/d^4 term.", "ALFBE", 3, ADDITIVE),
         }),
         group("Rise/decay constants (thermal)", PER_PHASE, {
             field("alph0t", "Thermal fast decay, constant term.", "ALFBT", 0, ADDITIVE),
             field("beta0t", "Thermal slow decay, constant term.", "ALFBT", 1, ADDITIVE),
             field("alph1t", "Thermal fast decay, 1/d term.", "ALFBT", 2, ADDITIVE),
             field("beta1t", "Thermal slow decay, 1/d^4 term.", "ALFBT", 3, ADDITIVE),
         })},
        {}};
}

} // namespace

const QList<ProfileKind>& KINDS()
{
    // Built on the first call and kept until the program ends, so the pointers and references
    // given out by the lookups below stay valid. The order counts: CW7 must come before CW4, since
    // a search by Npr stops at the first match.
    static const QList<ProfileKind> kinds = {cw7(), cw4(), tof9(), tof13(), tof10()};
    return kinds;
}

// The key must match exactly, letter case included; an unknown key gives nullptr. get is the
// variant for callers that take a missing kind as an error.
const ProfileKind* find(const QString& key)
{
    for (const ProfileKind& k : KINDS())
        if (k.key == key)
            return &k;
    return nullptr;
}

const ProfileKind& get(const QString& key)
{
    if (const ProfileKind* k = find(key))
        return *k;
    throw OutOfRangeError(QStringLiteral("no resolution-function kind %1").arg(key));
}

// Returns the first kind with this Npr. For 7 that is CW7, so CW4 is reached only by its key. An
// Npr in no table gives nullptr.
const ProfileKind* kind_for_npr(int npr)
{
    for (const ProfileKind& k : KINDS())
        if (k.npr == npr)
            return &k;
    return nullptr;
}

// Copies the fields in group order, so CW7 gives 10 + 3 + 4 + 1 + 7 + 2 = 27 of them. The group's
// label and scope are not carried along, and a field added to an early group shifts the positions
// of all later ones.
QList<Field> all_fields(const ProfileKind& kind)
{
    QList<Field> out;
    for (const Group& g : kind.groups)
        out.append(g.fields);
    return out;
}

// Three cases end in nullptr: the file gives no profile number, the number does not convert to an
// int, or no kind has that Npr. A file with profile number 7 gives CW7, not CW4.
const ProfileKind* for_irf(const irf::IrfFile& file)
{
    const std::optional<double> number = irf::profile_number(file);
    const std::optional<int> npr = number ? text::checked_int(*number) : std::nullopt;
    return npr ? kind_for_npr(*npr) : nullptr;
}

} // namespace edit_orvel::core::instrument_parameters
