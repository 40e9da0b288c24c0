// The two palettes, the preference and the registry of themed widgets.
#include "ui/theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>
#include <QtGlobal>

#include <algorithm>
#include <vector>

namespace edit_orvel::ui::theme {

namespace {

// Turns role names into colours of the light or dark palette and keeps a list of dressed widgets
// so that they can be dressed again. The preference is shared state: scheme() resolves it at each
// call, and color() and number() pick the table column from that, so a colour text obtained
// earlier does not follow a later change. styled(), apply_view_palette() and on_change() record
// their widget in the registry. After set_preference(), refresh() must run for recorded widgets to
// change: it rebuilds stylesheets, then palettes, then runs callbacks, then asks for repaints.
struct RoleValues {
    const char* role;
    const char* light;
    const char* dark;
};

// Every role with its light and dark value; both palettes hold the same roles by construction.
constexpr RoleValues ROLES[] = {
    {"danger", "#B03060", "#F85149"},
    {"text.muted", "#555555", "#8A94A2"},
    {"text.disabled", "#999999", "#6E7681"},
    {"panel.background", "#F1F3F6", "#12161B"},
    {"panel.card", "#FFFFFF", "#1B1F25"},
    {"panel.border", "#D8DEE6", "#2A313A"},
    {"panel.text", "#1B2430", "#E6EAF0"},
    {"panel.text_dim", "#626D7A", "#8A94A2"},
    {"panel.ok", "#1A7F37", "#3FB950"},
    {"panel.warn", "#8A5C00", "#D29922"},
    {"panel.bad", "#CF222E", "#F85149"},
    {"panel.strip", "#F6F8FA", "#1B1F25"},
    {"panel.cell_pending", "#E4E8ED", "#333A43"},
    {"view.background", "#FFFFFF", "#1B1F25"},
    {"view.text", "#000000", "#E6EAF0"},
    {"view.alternate", "#F7F7F7", "#22272E"},
    {"view.selection", "#308CC6", "#2F6FEB"},
    {"view.selection_text", "#FFFFFF", "#FFFFFF"},
    {"structure_tree.selection", "#308CC6", "#3E4A5A"},
    {"structure_tree.selection_text", "#FFFFFF", "#FFFFFF"},
    {"view.window", "#F1F3F6", "#12161B"},
    {"view.button", "#F1F3F6", "#22272E"},
    {"view.disabled_background", "#EFEFEF", "#22272E"},
    {"view.disabled_text", "#BEBEBE", "#565D68"},
    {"view.disabled_selection", "#919191", "#39414B"},
    {"view.button_text", "#000000", "#E6EAF0"},
    {"view.window_text", "#000000", "#E6EAF0"},
    {"editor.background", "#FFFFFF", "#1B1F25"},
    {"editor.text", "#000000", "#E6EAF0"},
    {"editor.current_line", "#E8E8E8", "#383838"},
    {"gutter.background", "#f0f0f0", "#1B1F25"},
    {"gutter.text", "#8a8a8a", "#6E7681"},
    {"gutter.line", "#d8d8d8", "#2A313A"},
    {"gutter.fold_marker", "#5a5a5a", "#8A94A2"},
    {"banner.background", "#fff4ce", "#3A2E10"},
    {"banner.text", "#5c4813", "#E3B341"},
    {"banner.border", "#e0cf94", "#6A5320"},
    {"selection.column", "#3399ff", "#388BFD"},
};

struct NumberValues {
    const char* name;
    int light;
    int dark;
};

constexpr NumberValues NUMBERS[] = {
    {"panel.lit_lightness", 45, 50},
};

// A linear, case-sensitive search. The pointer leads into the constant table, so it stays valid
// for the whole run; null means the role is unknown, which color() turns into a ThemeError.
const RoleValues* find_role(const QString& role)
{
    for (const RoleValues& r : ROLES)
        if (role == QLatin1String(r.role))
            return &r;
    return nullptr;
}

// Handed out by reference so that set_preference() can assign through it. Being a local static, it
// is built at the first call and does not depend on the order in which files initialise their
// globals.
QString& preference_state()
{
    static QString value = QStringLiteral("system");
    return value;
}

// One recorded widget; the QPointer never keeps it alive and empties when it is destroyed.
struct Entry {
    QPointer<QWidget> widget;
    // The bare address, used for comparison and not dereferenced. It outlives the widget, which is
    // how entry_for() notices that an address has been taken over by a new widget.
    const QWidget* identity = nullptr;
    StyleBuilder builder;
    bool view_palette = false;
    QList<Callback> callbacks;
};

std::vector<Entry>& registry()
{
    static std::vector<Entry> entries;
    return entries;
}

// Finds the widget's entry or appends a fresh one, so a widget has one entry however often it is
// dressed. The reference points into a vector that a later append may reallocate: use it at once
// and do not hold it across another call. Callers rule out a null widget first.
Entry& entry_for(QWidget* widget)
{
    auto& entries = registry();
    for (Entry& e : entries) {
        if (e.identity != widget)
            continue;
        // The same address may belong to a new widget after the old one was destroyed:
        // the old entry's builder and callbacks must not carry over to it.
        if (e.widget.data() != widget)
            e = Entry{QPointer<QWidget>(widget), widget, {}, false, {}};
        return e;
    }
    entries.push_back(Entry{QPointer<QWidget>(widget), widget, {}, false, {}});
    return entries.back();
}

} // namespace

// Starts from a copy of the base, so roles not named here keep the caller's colours.
QPalette view_palette(const QPalette& base)
{
    QPalette p = base;
    const auto set_all = [&p](QPalette::ColorRole role, const char* name) {
        const QColor c = color(QString::fromLatin1(name)).qcolor();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(g, role, c);
    };
    set_all(QPalette::Base, "view.background");
    set_all(QPalette::Text, "view.text");
    set_all(QPalette::AlternateBase, "view.alternate");
    set_all(QPalette::Highlight, "view.selection");
    set_all(QPalette::HighlightedText, "view.selection_text");
    set_all(QPalette::Window, "view.window");
    set_all(QPalette::WindowText, "view.window_text");
    set_all(QPalette::Button, "view.button");
    set_all(QPalette::ButtonText, "view.button_text");
    // A field's hint (its placeholder) in the colour of explanatory notes: left unset it
    // is the host's, dark on a dark field.
    set_all(QPalette::PlaceholderText, "text.muted");
    // These must follow the set_all calls, which write the Disabled group too and would otherwise
    // overwrite them. In the dark palette Base ends up as #1B1F25 when active and #22272E when
    // disabled; HighlightedText has no disabled value of its own and keeps the common one.
    const auto set_disabled = [&p](QPalette::ColorRole role, const char* name) {
        p.setColor(QPalette::Disabled, role, color(QString::fromLatin1(name)).qcolor());
    };
    set_disabled(QPalette::Base, "view.disabled_background");
    set_disabled(QPalette::Button, "view.disabled_background");
    set_disabled(QPalette::Window, "view.disabled_background");
    set_disabled(QPalette::Text, "view.disabled_text");
    set_disabled(QPalette::WindowText, "view.disabled_text");
    set_disabled(QPalette::ButtonText, "view.disabled_text");
    set_disabled(QPalette::Highlight, "view.disabled_selection");
    return p;
}

namespace {

// Dynamic property set on descendants whose palette came from apply_view_palette(), to tell it
// from a palette they were given elsewhere.
constexpr const char* INHERITED_MARK = "themeInheritedPalette";

} // namespace

QString system_scheme()
{
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return QStringLiteral("light");
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // An unknown colour scheme counts as light, since the test is for Dark alone.
    if (const QStyleHints* hints = QGuiApplication::styleHints())
        return hints->colorScheme() == Qt::ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light");
    return QStringLiteral("light");
#else
    // This Qt has no colour-scheme hint; the desktop's scheme shows in the application
    // palette the platform hands over (the editor never sets it): light text on a dark
    // window means a dark desktop.
    const QPalette p = QGuiApplication::palette();
    const int window = p.color(QPalette::Active, QPalette::Window).lightness();
    const int text = p.color(QPalette::Active, QPalette::WindowText).lightness();
    // Equal lightness gives light. A window of lightness 30 with text of 230 gives dark.
    return window < text ? QStringLiteral("dark") : QStringLiteral("light");
#endif
}

QString preference()
{
    return preference_state();
}

// The name is checked before the assignment, so a rejected one leaves the earlier preference in
// force. The comparison is case-sensitive: "Dark" throws.
void set_preference(const QString& name)
{
    if (name != QLatin1String("system") && name != QLatin1String("light") && name != QLatin1String("dark"))
        throw ThemeError(QStringLiteral("theme preference must be system, light or dark - not '%1'").arg(name));
    preference_state() = name;
}

// "system" is resolved anew at each call, so a change of the desktop's scheme shows in the next
// colour read, while widgets already dressed wait for refresh().
QString scheme()
{
    const QString& p = preference_state();
    if (p == QLatin1String("system"))
        return system_scheme();
    return p;
}

Colour color(const QString& role)
{
    const RoleValues* found = find_role(role);
    if (!found)
        throw ThemeError(QStringLiteral("no colour named '%1' - the roles are: %2").arg(role, names().join(QStringLiteral(", "))));
    const bool dark = scheme() == QLatin1String("dark");
    // The role travels with the text so that live() can ask again: "panel.ok" is #1A7F37 in the
    // light palette and #3FB950 in the dark one.
    return Colour(QString::fromLatin1(dark ? found->dark : found->light), role);
}

// An absent value and a colour made from plain text pass through unchanged; a role that is not in
// the table throws, as in color().
std::optional<Colour> live(const std::optional<Colour>& value)
{
    if (value && value->has_role())
        return color(value->role());
    return value;
}

int number(const QString& name)
{
    for (const NumberValues& n : NUMBERS)
        if (name == QLatin1String(n.name))
            return scheme() == QLatin1String("dark") ? n.dark : n.light;
    throw ThemeError(QStringLiteral("no themed number named '%1'").arg(name));
}

QStringList names()
{
    QStringList out;
    for (const RoleValues& r : ROLES)
        out << QString::fromLatin1(r.role);
    out.sort();
    return out;
}

// The root's finished palette is given whole to the descendants that qualify, at any depth.
// Applying it again overwrites the same roles, so repeated calls from refresh() do not pile up.
QWidget* apply_view_palette(QWidget* widget)
{
    if (!widget)
        return widget;
    const QPalette p = view_palette(widget->palette());
    widget->setPalette(p);
    const auto descendants = widget->findChildren<QWidget*>();
    for (QWidget* child : descendants) {
        // A child that set its own palette (the editor, a coloured label) keeps it; one that
        // only carries what we gave it before is given the new one.
        if (!child->testAttribute(Qt::WA_SetPalette) || child->property(INHERITED_MARK).toBool()) {
            child->setPalette(p);
            // setPalette() sets WA_SetPalette on the child. Without this mark the next call would
            // take that palette for the child's own and leave it in the old colours.
            child->setProperty(INHERITED_MARK, true);
        }
    }
    entry_for(widget).view_palette = true;
    return widget;
}

QWidget* styled(QWidget* widget, StyleBuilder build)
{
    if (!widget)
        return widget;
    // The builder runs before it is stored, so one that throws here is not recorded, and it must
    // run before the move below empties it. An empty builder clears the stylesheet and replaces
    // any builder stored earlier.
    widget->setStyleSheet(build ? build() : QString());
    entry_for(widget).builder = std::move(build);
    return widget;
}

// Compares the live pointer as well as the address, so a new widget at a destroyed one's address
// is not given the old builder. Unlike entry_for(), it adds nothing to the registry.
StyleBuilder style_builder(const QWidget* widget)
{
    for (const Entry& e : registry())
        if (e.identity == widget && e.widget.data() == widget)
            return e.builder;
    return {};
}

// Callbacks add up and run in the order they were added; the same one registered twice runs twice.
QWidget* on_change(QWidget* widget, Callback callback)
{
    if (widget && callback)
        entry_for(widget).callbacks.append(std::move(callback));
    return widget;
}

void refresh()
{
    auto& entries = registry();
    // Entries of destroyed widgets are dropped here, before the snapshot is taken.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return e.widget.isNull(); }),
                  entries.end());

    // Work on a snapshot: builders and callbacks may dress new widgets (which appends to
    // the registry) or destroy old ones while we walk.
    struct Item {
        // Still a guarded pointer in the snapshot: it empties if an earlier builder or callback
        // destroys the widget, which is why each pass tests it again.
        QPointer<QWidget> widget;
        StyleBuilder builder;
        bool view_palette;
        QList<Callback> callbacks;
    };
    std::vector<Item> items;
    items.reserve(entries.size());
    for (const Entry& e : entries)
        items.push_back(Item{e.widget, e.builder, e.view_palette, e.callbacks});

    // Separate passes over all items, so that callbacks run when the stylesheets and palettes are
    // already in the new colours and can adjust them. A standard exception from one builder is
    // logged and the rest still run.
    for (const Item& item : items) {
        if (!item.widget || !item.builder)
            continue;
        try {
            item.widget->setStyleSheet(item.builder());
        } catch (const std::exception& e) {
            qWarning("theme: a stylesheet builder failed: %s", e.what());
        }
    }
    for (const Item& item : items)
        if (item.widget && item.view_palette)
            apply_view_palette(item.widget);
    for (const Item& item : items) {
        for (const Callback& callback : item.callbacks) {
            // Tested before each callback, since the one before it may have destroyed the widget.
            if (!item.widget)
                break;
            try {
                callback();
            } catch (const std::exception& e) {
                qWarning("theme: a theme callback failed: %s", e.what());
            }
        }
    }
    // Each window is listed once, however many recorded widgets it holds. Its descendants are then
    // updated whether recorded or not, which reaches widgets that read theme colours while
    // painting.
    QList<QWidget*> windows;
    for (const Item& item : items) {
        if (!item.widget)
            continue;
        QWidget* window = item.widget->window();
        if (!windows.contains(window))
            windows.append(window);
    }
    for (QWidget* window : windows) {
        window->update();
        const auto children = window->findChildren<QWidget*>();
        for (QWidget* child : children)
            child->update();
    }
}

} // namespace edit_orvel::ui::theme
