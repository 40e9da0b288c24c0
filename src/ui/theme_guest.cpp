// The guest stylesheet: the host application's rules answered in the editor's own colours.
#include "ui/theme.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>

#include <array>

namespace edit_orvel::ui::theme {

namespace {

// Answers a host application's stylesheet with one that uses the same selectors but the theme's
// own values. read_host_rules() reduces the text to selectors and property names and drops the
// host's values; declarations() decides which properties to answer for a selector, from its type
// and state, and value_for() supplies each value through hex(). guest_stylesheet() drives this and
// writes general rules before the answers to the host's rules. While it runs, a ColourCache it
// owns is shared with hex() through a file-wide pointer.
const QSet<QString>& field_types()
{
    static const QSet<QString> set{
        QStringLiteral("QLineEdit"),     QStringLiteral("QTextEdit"),        QStringLiteral("QPlainTextEdit"),
        QStringLiteral("QTextBrowser"),  QStringLiteral("QAbstractSpinBox"), QStringLiteral("QSpinBox"),
        QStringLiteral("QDoubleSpinBox"), QStringLiteral("QDateEdit"),       QStringLiteral("QTimeEdit"),
        QStringLiteral("QDateTimeEdit"), QStringLiteral("QComboBox"),        QStringLiteral("QAbstractItemView"),
        QStringLiteral("QListView"),     QStringLiteral("QListWidget"),      QStringLiteral("QTableView"),
        QStringLiteral("QTableWidget"),  QStringLiteral("QTreeView"),        QStringLiteral("QTreeWidget"),
        QStringLiteral("QColumnView"),
    };
    return set;
}

// All of these are in field_types() too. Being listed here as well gives a type a padding
// declaration in its plain rule and keeps it from counting as an item view.
const QSet<QString>& input_types()
{
    static const QSet<QString> set{QStringLiteral("QLineEdit"), QStringLiteral("QAbstractSpinBox"), QStringLiteral("QSpinBox"),
                                   QStringLiteral("QDoubleSpinBox"), QStringLiteral("QDateEdit"), QStringLiteral("QTimeEdit"),
                                   QStringLiteral("QDateTimeEdit")};
    return set;
}

// Works by subtraction: a type added to field_types() counts as an item view unless it is also put
// in input_types() or in the set below. QTreeView is one, QComboBox is not.
bool is_item_view(const QString& type)
{
    static const QSet<QString> text_like{QStringLiteral("QTextEdit"), QStringLiteral("QPlainTextEdit"),
                                         QStringLiteral("QTextBrowser"), QStringLiteral("QComboBox")};
    return field_types().contains(type) && !input_types().contains(type) && !text_like.contains(type);
}

// Headers and tabs are here because they take the button colours, including the alternate
// background when hovered or pressed.
const QSet<QString>& button_types()
{
    static const QSet<QString> set{QStringLiteral("QAbstractButton"), QStringLiteral("QPushButton"), QStringLiteral("QToolButton"),
                                   QStringLiteral("QHeaderView"), QStringLiteral("QTabBar"), QStringLiteral("QTabWidget")};
    return set;
}

// Types that get an opaque window background. A type found in none of the sets, such as QLabel,
// gets a transparent one.
const QSet<QString>& popup_types()
{
    static const QSet<QString> set{QStringLiteral("QMenu"), QStringLiteral("QDialog"), QStringLiteral("QMessageBox"),
                                   QStringLiteral("QMainWindow"), QStringLiteral("QToolTip")};
    return set;
}

// The names that declarations() folds into a single border declaration: the four general ones plus
// four for each side, such as border-top-color. A name outside the set, such as border-radius, has
// no value in value_for() and is left out.
const QSet<QString>& border_properties()
{
    static const QSet<QString> set = [] {
        QSet<QString> out{QStringLiteral("border"), QStringLiteral("border-color"), QStringLiteral("border-style"),
                          QStringLiteral("border-width")};
        for (const char* side : {"top", "right", "bottom", "left"}) {
            const QString base = QStringLiteral("border-") + QLatin1String(side);
            out << base << base + QStringLiteral("-color") << base + QStringLiteral("-style") << base + QStringLiteral("-width");
        }
        return out;
    }();
    return set;
}

// Selectors keep their spelling; properties are lower-cased names without values.
struct HostRule {
    QStringList selectors;
    QStringList properties;
};

QList<HostRule> read_host_rules(const QString& stylesheet)
{
    // Comments first, across lines: a brace inside one must not open or close a rule.
    QString text;
    text.reserve(stylesheet.size());
    qsizetype i = 0;
    const qsizetype n = stylesheet.size();
    while (i < n) {
        if (i + 1 < n && stylesheet[i] == QLatin1Char('/') && stylesheet[i + 1] == QLatin1Char('*')) {
            const qsizetype end = stylesheet.indexOf(QLatin1String("*/"), i + 2);
            // A comment that is never closed swallows the rest of the text.
            if (end < 0)
                break;
            i = end + 2;
            continue;
        }
        text.append(stylesheet[i]);
        ++i;
    }

    QList<HostRule> rules;
    // Where the selector text of the next rule begins; it moves past each closing brace.
    qsizetype run_start = 0;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar ch = text[k];
        if (ch == QLatin1Char('}')) {
            run_start = k + 1;
            continue;
        }
        if (ch != QLatin1Char('{'))
            continue;
        const qsizetype close = text.indexOf(QLatin1Char('}'), k + 1);
        const qsizetype reopen = text.indexOf(QLatin1Char('{'), k + 1);
        // A last rule without its closing brace is dropped; the rules read so far are kept.
        if (close < 0)
            break;
        // With "a { b { c: d } }" the first brace finds another opening one before the closing
        // one, so reading restarts after it and yields selector b with property c. The final brace
        // just resets the start of the run.
        if (reopen >= 0 && reopen < close) {
            // A body that holds a brace is no rule of ours; the run starts again inside it.
            run_start = k + 1;
            continue;
        }
        HostRule rule;
        // A rule with several selectors is split at the commas, because type and state are worked
        // out for each selector by itself.
        for (const QString& part : QStringView(text).mid(run_start, k - run_start).toString().split(QLatin1Char(','))) {
            const QString selector = part.trimmed();
            if (!selector.isEmpty())
                rule.selectors << selector;
        }
        for (const QString& declaration : QStringView(text).mid(k + 1, close - k - 1).toString().split(QLatin1Char(';'))) {
            // The text before the first colon is the name, so colons inside a value do no harm.
            // The piece after a closing semicolon is empty and is skipped.
            const QString name = declaration.section(QLatin1Char(':'), 0, 0).trimmed().toLower();
            if (!name.isEmpty())
                rule.properties << name;
        }
        rules << rule;
        // The loop's own increment steps over the closing brace, so the branch for that brace is
        // not reached and the start of the run has to be moved here.
        k = close;
        run_start = close + 1;
    }
    return rules;
}

// The Qt type a selector begins with: the identifier at its start.
QString type_of(const QString& selector)
{
    qsizetype i = 0;
    while (i < selector.size() && selector[i].isSpace())
        ++i;
    const qsizetype start = i;
    // "QTreeView::item:hover" gives QTreeView and "QDialog QLabel" gives QDialog. A selector that
    // starts with another sign, such as "#name" or "*", gives an empty type, which declarations()
    // treats as Kind::window.
    if (i < selector.size() && (selector[i].isLetter() || selector[i] == QLatin1Char('_'))) {
        while (i < selector.size() && (selector[i].isLetterOrNumber() || selector[i] == QLatin1Char('_')))
            ++i;
        return selector.mid(start, i - start);
    }
    return {};
}

enum class Kind { field, button, popup, window };

// The order of this list decides, not the order in the selector: "::item:disabled:selected" counts
// as selected, and ":hover:pressed" as pressed. Checked is reported as selected so that both take
// the selection colours. Other states, such as ":focus", and negated ones, such as ":!selected",
// give an empty state.
QString state_of(const QString& selector)
{
    for (const char* state : {"selected", "checked", "pressed", "hover", "disabled"})
        if (selector.contains(QLatin1Char(':') + QLatin1String(state)))
            return QLatin1String(state) == QLatin1String("checked") ? QStringLiteral("selected") : QString::fromLatin1(state);
    return {};
}

// The colours of the guest_stylesheet call under way, each role looked up once: a large
// host stylesheet asks for the same few roles thousands of times.
QHash<QByteArray, QString>* active_colours = nullptr;

// Ties the cache to a scope: the pointer is cleared when the object goes, also when color()
// throws, so hex() cannot reach a dead table. Copying is barred because the copy's end would clear
// the pointer while the first object is still in use.
struct ColourCache {
    QHash<QByteArray, QString> colours;
    ColourCache() { active_colours = &colours; }
    ~ColourCache() { active_colours = nullptr; }
    ColourCache(const ColourCache&) = delete;
    ColourCache& operator=(const ColourCache&) = delete;
};

// Without an active cache this is a plain color() lookup. With one, a role keeps the value of its
// first lookup, so the palette must not change during the call.
QString hex(const char* role)
{
    if (!active_colours)
        return color(QString::fromLatin1(role)).value();
    // Wraps the literal without copying it, so a lookup that hits allocates nothing for the key;
    // the insertion below makes a copy that the table owns.
    const QByteArray key = QByteArray::fromRawData(role, qsizetype(qstrlen(role)));
    const auto known = active_colours->constFind(key);
    if (known != active_colours->constEnd())
        return *known;
    const QString value = color(QString::fromLatin1(role)).value();
    active_colours->insert(QByteArray(role), value);
    return value;
}

// An empty result means the property has no answer, and declarations() leaves it out. The state is
// tested before the kind, so a selected button and a selected field get the same selection
// colours.
QString value_for(const QString& name, const QString& state, Kind kind, bool item_selector)
{
    if (name == QLatin1String("color")) {
        if (state == QLatin1String("selected"))
            return hex("view.selection_text");
        if (state == QLatin1String("disabled"))
            return hex("view.disabled_text");
        switch (kind) {
        case Kind::field: return hex("view.text");
        case Kind::button: return hex("view.button_text");
        default: return hex("view.window_text");
        }
    }
    if (name == QLatin1String("background-color")) {
        if (state == QLatin1String("selected"))
            return hex("view.selection");
        // A disabled item stays see-through, so the view's own background shows behind it, while a
        // disabled widget gets a solid colour.
        if (state == QLatin1String("disabled"))
            return item_selector ? QStringLiteral("transparent") : hex("view.disabled_background");
        if (state == QLatin1String("hover") && kind == Kind::field)
            return QStringLiteral("transparent");
        if ((state == QLatin1String("hover") || state == QLatin1String("pressed")) && kind == Kind::button)
            return hex("view.alternate");
        switch (kind) {
        case Kind::popup: return hex("view.window");
        case Kind::window: return QStringLiteral("transparent");
        case Kind::field: return hex("view.background");
        case Kind::button: return hex("view.button");
        }
    }
    if (name == QLatin1String("selection-background-color"))
        return hex("view.selection");
    if (name == QLatin1String("selection-color"))
        return hex("view.selection_text");
    if (name == QLatin1String("alternate-background-color"))
        return hex("view.alternate");
    if (name == QLatin1String("gridline-color"))
        return hex("panel.border");
    if (name == QLatin1String("font-weight") || name == QLatin1String("font-style"))
        return QStringLiteral("normal");
    // The host's amount is replaced: "QLineEdit { padding: 8px }" is answered with 2px 1px, while
    // the same property under ":hover" gets no answer.
    if (name == QLatin1String("padding"))
        return state.isEmpty() ? QStringLiteral("2px 1px") : QString();
    return {};
}

// Collects property names first and turns them into declarations afterwards, so defaults and the
// host's names go through the same mapping. The result can be empty, which the caller has to
// check.
QStringList declarations(const QString& selector, const QStringList& host_properties)
{
    const QString state = state_of(selector);
    const QString type = type_of(selector);
    const Kind kind = field_types().contains(type) ? Kind::field
                      : button_types().contains(type) ? Kind::button
                      : popup_types().contains(type) ? Kind::popup
                                                     : Kind::window;
    const bool item_selector = selector.contains(QLatin1String("::item"));

    QStringList names;
    // A plain rule gets both background and text colour even if the host set just one, so the pair
    // fits together. In the light palette "QLabel { color: red }" becomes "background-color:
    // transparent; color: #000000".
    if (state.isEmpty() && !item_selector) {
        if (is_item_view(type))
            names << QStringLiteral("background-color") << QStringLiteral("alternate-background-color") << QStringLiteral("color");
        else
            names << QStringLiteral("background-color") << QStringLiteral("color");
        names << host_properties;
        if (input_types().contains(type))
            names << QStringLiteral("padding");
    } else if (host_properties.contains(QLatin1String("color")) || host_properties.contains(QLatin1String("background"))
               || host_properties.contains(QLatin1String("background-color"))) {
        // A state or item rule that touches either colour gets both, for the same reason.
        names << host_properties << QStringLiteral("background-color") << QStringLiteral("color");
    } else {
        // A state or item rule without colours answers just what it lists: "QTreeView::item {
        // height: 20px }" yields nothing.
        names << host_properties;
    }

    QStringList out;
    bool border_done = false;
    for (QString name : names) {
        QString declaration;
        if (border_properties().contains(name)) {
            // The first border name writes the line for the whole rule; further ones would repeat
            // it.
            if (border_done)
                continue;
            border_done = true;
            declaration = QStringLiteral("border: 1px solid ") + hex("panel.border");
        } else {
            // Mapped before the lookup because value_for() knows the long name alone. A host rule
            // with both spellings then yields equal declarations, and the check below keeps one.
            if (name == QLatin1String("background"))
                name = QStringLiteral("background-color");
            const QString value = value_for(name, state, kind, item_selector);
            if (value.isEmpty())
                continue;
            declaration = name + QStringLiteral(": ") + value;
        }
        if (!out.contains(declaration))
            out << declaration;
    }
    return out;
}

// The closing semicolon is always written, so an empty list would give a stray "; " body; callers
// pass at least one declaration.
QString rule(const QString& selector, const QStringList& declarations)
{
    return selector + QStringLiteral(" { ") + declarations.join(QStringLiteral("; ")) + QStringLiteral("; }");
}

} // namespace

QString guest_stylesheet(const QString& host_stylesheet)
{
    // Has to exist before the first hex() call below and last to the end of the function.
    const ColourCache cache;
    QStringList rules;
    // Among rules of equal specificity the later one wins in a Qt stylesheet. Hence the order
    // here: these basics, then the defaults for field types, then the answers to the host's own
    // rules.
    rules << rule(QStringLiteral("QCheckBox, QRadioButton"), {QStringLiteral("color: ") + hex("view.window_text")});
    rules << rule(QStringLiteral("QCheckBox:disabled, QRadioButton:disabled"), {QStringLiteral("color: ") + hex("view.disabled_text")});

    const QList<HostRule> host = read_host_rules(host_stylesheet);
    // Field types the host mentions in any selector, once each, in order of first mention. A lone
    // "QTreeView::item:hover" rule is enough for QTreeView to get its full base rule.
    QStringList fields;
    for (const HostRule& r : host)
        for (const QString& selector : r.selectors) {
            const QString type = type_of(selector);
            if (field_types().contains(type) && !fields.contains(type))
                fields << type;
        }
    for (const QString& type : fields) {
        // With no host properties this yields the defaults alone: background and text colour, plus
        // the alternate background for item views or padding for input fields.
        rules << rule(type, declarations(type, {}));
        if (is_item_view(type)) {
            rules << rule(type + QStringLiteral("::item:disabled"), {QStringLiteral("background-color: ") + hex("view.disabled_background"),
                                                                      QStringLiteral("color: ") + hex("view.disabled_text")});
            rules << rule(type + QStringLiteral("::item:disabled:alternate"),
                          {QStringLiteral("background-color: ") + hex("view.alternate")});
        }
    }
    for (const HostRule& r : host)
        for (const QString& selector : r.selectors) {
            // One rule is written per selector, so a host rule for "QLabel, QLineEdit:hover" is
            // answered by up to two. Selectors with nothing to answer are skipped.
            const QStringList answer = declarations(selector, r.properties);
            if (!answer.isEmpty())
                rules << rule(selector, answer);
        }
    return rules.join(QLatin1Char('\n'));
}

} // namespace edit_orvel::ui::theme
