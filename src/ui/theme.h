// Colours by role name in a light and a dark palette, and the registry that re-dresses widgets.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

class QWidget;

namespace edit_orvel::ui::theme {

// A colour text "#RRGGBB" that remembers the role it was read for, so that a stylesheet
// rebuilt after a theme change can ask for the same role again (see `live`).
class Colour {
public:
    Colour() = default;
    Colour(const QString& value) : value_(value) {}          // NOLINT: a plain colour text
    Colour(const char* value) : value_(QString::fromLatin1(value)) {} // NOLINT
    Colour(QString value, QString role) : value_(std::move(value)), role_(std::move(role)) {}

    const QString& value() const { return value_; }
    const QString& role() const { return role_; }
    bool has_role() const { return !role_.isEmpty(); }
    bool is_empty() const { return value_.isEmpty(); }
    QColor qcolor() const { return QColor(value_); }
    operator QString() const { return value_; } // NOLINT: stylesheets take colours as text

    bool operator==(const Colour& other) const { return value_.compare(other.value_, Qt::CaseInsensitive) == 0; }

private:
    QString value_;
    QString role_;
};

// A role, number or preference that the theme does not know; a programming error.
class ThemeError : public std::invalid_argument {
public:
    explicit ThemeError(const QString& message) : std::invalid_argument(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

using StyleBuilder = std::function<QString()>;
using Callback = std::function<void()>;

// "dark" when the desktop reports a dark colour scheme, "light" otherwise (also without
// an application object).
QString system_scheme();
// What the user asked for: "system", "light" or "dark".
QString preference();
// Chooses the palette; nothing on screen changes until refresh(). Throws ThemeError for
// any other name.
void set_preference(const QString& name);
// The palette in force, "light" or "dark".
QString scheme();
// The role's colour in the palette in force. Throws ThemeError for an unknown role.
Colour color(const QString& role);
// A role-carrying colour read again by its role; anything else unchanged.
std::optional<Colour> live(const std::optional<Colour>& value);
// A themed number (not a colour) of the palette in force. Throws ThemeError.
int number(const QString& name);
// Every role name, sorted.
QStringList names();

// The palette built from the view roles over `base` (what apply_view_palette sets).
QPalette view_palette(const QPalette& base);

// Gives the widget a palette built from the view roles (and its descendants that carry no
// palette of their own) and records it for refresh().
QWidget* apply_view_palette(QWidget* widget);
// Sets the widget's stylesheet to build() now and again at every refresh().
QWidget* styled(QWidget* widget, StyleBuilder build);
// The builder stored for the widget, or an empty function.
StyleBuilder style_builder(const QWidget* widget);
// Runs the callback at every refresh() for as long as the widget exists.
QWidget* on_change(QWidget* widget, Callback callback);
// Re-dresses every recorded widget in the palette now in force.
void refresh();

// Rules for a window inside a host application that answer the host's application
// stylesheet rule for rule in the palette in force (colours only; the host's geometry stays).
// Never empty: the check box and radio button colours always come first.
QString guest_stylesheet(const QString& host_stylesheet);

// Typed conveniences so that callers keep their widget's own type.
template <class W>
W* styled_as(W* widget, StyleBuilder build)
{
    styled(widget, std::move(build));
    return widget;
}

} // namespace edit_orvel::ui::theme
