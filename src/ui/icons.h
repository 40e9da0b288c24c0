// The application icon (a light and a dark set) and the toolbar masks tinted in theme colours.
#pragma once

#include "ui/theme.h"

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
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
// Its images are decoded the first time it is drawn.
QIcon app_icon();
// Has the images of the application icon decoded on a pool thread from now on, so that the
// icon is ready when the window is first shown. Once the application object exists.
void prepare_app_icon();
// An icon of every image in `files`, which are read only when it is first drawn or asked its
// sizes; with `on_pool` they are decoded on a pool thread from now on. None without files.
QIcon icon_decoded_aside(const QStringList& files, bool on_pool);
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
