// The application icon (a light and a dark set) and the toolbar masks tinted in theme colours.
#pragma once

#include "ui/theme.h"

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <optional>

class QObject;

namespace edit_orvel::ui::icons {

// The mask sizes of every toolbar icon, in pixels.
inline const QList<int> TOOLBAR_SIZES = {16, 24, 32, 48};

// The folder "icons" of the resource folder "resources", and its "toolbar" sub-folder.
QString icons_dir();
QString toolbar_dir();

// Every "app-" file (light desktop) or "app-dark-" file (dark desktop) of the icons folder;
// the desktop decides, not the editor's theme, since the system draws this icon itself.
QIcon app_icon();
// The mask image at `path` filled with `colour` through its alpha; empty when unreadable.
QPixmap tinted(const QString& path, const QColor& colour);
// A toolbar icon with a normal pixmap in `colour` (default "panel.text") and a disabled one
// in "panel.text_dim", for each size whose mask exists.
QIcon toolbar_icon(const QString& name, const std::optional<theme::Colour>& colour = std::nullopt);
// Gives a button or an action the toolbar icon and gives it again after every theme change.
QObject* set_toolbar_icon(QObject* target, const QString& name, const std::optional<theme::Colour>& colour = std::nullopt);
// Whether the 16-pixel mask of that name exists.
bool has_toolbar_icon(const QString& name);

} // namespace edit_orvel::ui::icons
