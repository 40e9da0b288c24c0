// The main window's actions, menus, toolbar, view commands and theme choice.
#include "ui/main_window.h"

#include "core/app_version.h"
#include "core/manual.h"
#include "ui/icons.h"
#include "ui/prompter.h"
#include "ui/qcf_editor.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace edit_orvel::ui {

// Builds an action owned by the window without placing it in any menu or toolbar; the caller does
// that, so one action can sit in both. The drawn icon is used when a name is given and the icon
// set has it, otherwise the style's standard pixmap. With `danger` the drawn icon takes the
// theme's danger colour; the standard pixmap has no such tint.
QAction* MainWindow::_tool(QStyle::StandardPixmap pixmap, const QString& label, std::function<void()> slot, const QString& tooltip,
                           const QString& icon, bool danger)
{
    auto* action = new QAction(label, this);
    action->setToolTip(tooltip);
    // The slot is copied into the connection, so it outlives the caller's temporary. An empty
    // function is allowed and makes the trigger do nothing; calling an empty std::function would
    // throw.
    connect(action, &QAction::triggered, this, [slot] {
        if (slot)
            slot();
    });
    if (!icon.isEmpty() && icons::has_toolbar_icon(icon))
        icons::set_toolbar_icon(action, icon, danger ? std::optional<theme::Colour>(theme::color(QStringLiteral("danger"))) : std::nullopt);
    else
        action->setIcon(style()->standardIcon(pixmap));
    return action;
}

// Works for a menu bar or for a menu that gets a submenu; any other parent gives null, which
// callers here do not expect. The new menu is filed in `menus` under its title without ampersands,
// so "Open &Recent" is found as "Open Recent".
QMenu* MainWindow::_menu(QWidget* parent, const QString& title)
{
    QMenu* menu = nullptr;
    if (auto* bar = qobject_cast<QMenuBar*>(parent))
        menu = bar->addMenu(title);
    else if (auto* up = qobject_cast<QMenu*>(parent))
        menu = up->addMenu(title);
    if (menu)
        menus.insert(QString(title).remove(QLatin1Char('&')), menu);
    return menu;
}

namespace {

// The platform's keys of a role, then each of `keys` it lacks: some platforms give Save As no
// key at all, and Redo only one of the two that users' hands know.
void add_missing_keys(QAction* action, std::initializer_list<QKeySequence> keys)
{
    // Starts from the keys the action already has, so the platform's own first key stays first and
    // is the one shown beside the menu entry. A key the platform already gave is not added twice,
    // which Qt would otherwise treat as a needless extra binding.
    QList<QKeySequence> shortcuts = action->shortcuts();
    for (const QKeySequence& key : keys)
        if (!shortcuts.contains(key))
            shortcuts.append(key);
    action->setShortcuts(shortcuts);
}

} // namespace

// Creates the action, connects it and appends it to `menu`, which may also be the menu bar itself.
// An empty shortcut leaves the action without a key, and an empty slot is allowed for a caller
// that makes its own connection.
QAction* MainWindow::_add(QWidget* menu, const QString& title, std::function<void()> slot, const QKeySequence& shortcut)
{
    auto* action = new QAction(title, this);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [slot] {
        if (slot)
            slot();
    });
    menu->addAction(action);
    return action;
}

// Takes the standard role rather than one key sequence, since setShortcuts with a role binds each
// key the platform lists for it, while a QKeySequence made from the role would hold just the
// primary one. The three-argument call goes to the other overload, so creation and connection stay
// in one place.
QAction* MainWindow::_add(QWidget* menu, const QString& title, std::function<void()> slot, QKeySequence::StandardKey shortcut)
{
    QAction* action = _add(menu, title, std::move(slot));
    action->setShortcuts(shortcut);
    return action;
}

// Makes the actions that the menus and the toolbar share. It has to run before _build_menus and
// _build_toolbar, because both insert these pointers as they find them. Sharing one QAction means
// that enabling or disabling it shows in both places at once.
void MainWindow::_build_run_actions()
{
    refine_action = _tool(QStyle::SP_MediaPlay, QStringLiteral("&Run Tessorak"), [this] { refine_current(); },
                          QStringLiteral("Run Tessorak on the current file"), QStringLiteral("run"));
    sequential_refinement_action =
        _tool(QStyle::SP_MediaSeekForward, QStringLiteral("&Sequential"), [this] { sequential_refinement(); },
              QStringLiteral("Refine a numbered series of data files in turn, starting from the current .qcf"), QStringLiteral("sequential"));
    strategy_action = _tool(QStyle::SP_FileDialogDetailedView, QStringLiteral("&Strategy"), [this] { edit_refinement_strategy(); },
                            QStringLiteral("Define which parameters refine at each step of a staged refinement - applies to both Run "
                                           "Tessorak and Sequential"),
                            QStringLiteral("strategy"));
    kill_tsk9_action = _tool(QStyle::SP_MessageBoxCritical, QStringLiteral("Kill tsk9"), [this] { kill_stray_tsk9(); },
                             QStringLiteral("Force-close every running tsk9.exe process on this machine. Only use this if a refinement "
                                            "is stuck and not responding - it will not ask tsk9 nicely, and it reaches every tsk9.exe "
                                            "running, not just one this window started."),
                             QStringLiteral("kill"), true);
}

// Fills the menu bar from left to right in the order of the calls. The dock widgets and the shared
// run actions must exist by now: the View menu dereferences three docks, and the QCF menu inserts
// strategy_action and refine_action.
void MainWindow::_build_menus()
{
    QMenuBar* bar = menuBar();
    theme::styled(bar, [] { return panel::menu_style(); });

    QMenu* file = _menu(bar, QStringLiteral("&File"));
    _add(file, QStringLiteral("&New"), [this] { new_blank_file(); }, QKeySequence::New);
    _add(file, QStringLiteral("&Open..."), [this] { open_dialog(); }, QKeySequence::Open);
    // The member is set before the rebuild, which fills the submenu from the recent list.
    recent_menu = _menu(file, QStringLiteral("Open &Recent"));
    _rebuild_recent_menu();
    file->addSeparator();
    _add(file, QStringLiteral("&Save"), [this] { save_current(); }, QKeySequence::Save);
    add_missing_keys(_add(file, QStringLiteral("Save &As..."), [this] { save_current_as(); }, QKeySequence::SaveAs),
                     {QKeySequence(QStringLiteral("Ctrl+Shift+S"))});
    file->addSeparator();
    _add(file, QStringLiteral("E&xit"), [this] { close(); }, QKeySequence::Quit);

    QMenu* edit = _menu(bar, QStringLiteral("&Edit"));
    _add(edit, QStringLiteral("&Undo"), [this] { _on_editor(QStringLiteral("undo")); }, QKeySequence::Undo);
    add_missing_keys(_add(edit, QStringLiteral("&Redo"), [this] { _on_editor(QStringLiteral("redo")); }, QKeySequence::Redo),
                     {QKeySequence(QStringLiteral("Ctrl+Shift+Z")), QKeySequence(QStringLiteral("Ctrl+Y"))});
    edit->addSeparator();
    _add(edit, QStringLiteral("Cu&t"), [this] { _on_editor(QStringLiteral("cut")); }, QKeySequence::Cut);
    _add(edit, QStringLiteral("&Copy"), [this] { _on_editor(QStringLiteral("copy")); }, QKeySequence::Copy);
    _add(edit, QStringLiteral("&Paste"), [this] { _on_editor(QStringLiteral("paste")); }, QKeySequence::Paste);
    edit->addSeparator();
    _add(edit, QStringLiteral("&Find..."), [this] { _open_find_dialog(); }, QKeySequence::Find);
    QAction* replace = _add(edit, QStringLiteral("R&eplace..."), [this] { _open_replace_dialog(); }, QKeySequence::Replace);
    // Most Linux desktops give Replace no key at all; Ctrl+H is what other editors use.
    if (replace->shortcuts().isEmpty())
        replace->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    _add(edit, QStringLiteral("Find &Next"), [this] { _find_next_or_open(false); }, QKeySequence::FindNext);
    _add(edit, QStringLiteral("Find Pre&vious"), [this] { _find_next_or_open(true); }, QKeySequence::FindPrevious);
    edit->addSeparator();
    // Created with no slot because _add's connection drops the checked state. The separate
    // connection below receives it as `on`. It listens to triggered, not toggled, so a setChecked
    // made from code does not call toggle_column_mode again.
    column_mode_action = _add(edit, QStringLiteral("Co&lumn Selection Mode"), nullptr);
    column_mode_action->setCheckable(true);
    column_mode_action->setStatusTip(QStringLiteral("While on, an ordinary drag selects a column - Alt+drag always does, on or off"));
    connect(column_mode_action, &QAction::triggered, this, [this](bool on) { toggle_column_mode(on); });

    QMenu* view = _menu(bar, QStringLiteral("&View"));
    view->addAction(tree_dock->toggleViewAction());
    view->addAction(history_dock->toggleViewAction());
    view->addAction(prf_dock->toggleViewAction());
    view->addSeparator();
    _add(view, QStringLiteral("&Move to Other View"), [this] { move_current_tab_to_other_view(); }, QKeySequence(QStringLiteral("Ctrl+Shift+M")));
    view->addSeparator();
    _add(view, QStringLiteral("&Fold all sections"), [this] { fold_all(); }, QKeySequence(QStringLiteral("Ctrl+Shift+[")));
    _add(view, QStringLiteral("&Unfold all"), [this] { unfold_all(); }, QKeySequence(QStringLiteral("Ctrl+Shift+]")));
    view->addSeparator();
    _add(view, QStringLiteral("Zoom &in"), [this] { _zoom(1); }, QKeySequence::ZoomIn);
    _add(view, QStringLiteral("Zoom &out"), [this] { _zoom(-1); }, QKeySequence::ZoomOut);
    _add(view, QStringLiteral("&Reset zoom"), [this] { _reset_zoom(); }, QKeySequence(QStringLiteral("Ctrl+0")));
    view->addSeparator();
    show_all_action = _add(view, QStringLiteral("Show &whole file"), [this] { show_whole_file(); }, QKeySequence(QStringLiteral("Ctrl+Shift+A")));
    // Starts disabled, as a newly built window has no narrowed view to widen.
    show_all_action->setEnabled(false);
    view->addSeparator();
    _build_theme_menu(view);

    QMenu* create = _menu(bar, QStringLiteral("&Create"));
    // The key is copied into the lambda, since the loop's reference is gone long before the entry
    // is clicked. The toolbar runs over the same list, so a conversion added there appears in both
    // places.
    for (const ShippedConversion& conversion : shipped_conversions())
        _add(create, conversion.title, [this, key = conversion.key] { run_conversion(key); });
    create->addSeparator();
    _add(create, QStringLiteral("New QCF from &template..."), [this] { new_from_template(); });
    create->addSeparator();
    _add(create, QStringLiteral("Combine into multi-p&hase..."), [this] { combine_multiphase(); });
    _add(create, QStringLiteral("Combine into multi-&pattern..."), [this] { combine_into_multi_pattern(); });

    QMenu* qcf = _menu(bar, QStringLiteral("&QCF"));
    check_action = _add(qcf, QStringLiteral("&Check this file"), [this] { _check_current_file(); });
    _add(qcf, QStringLiteral("Refinement s&ummary"), [this] { _show_refinement_summary(); });
    _add(qcf, QStringLiteral("&Linear restraints..."), [this] { _edit_restraints_of_current(); });
    _add(qcf, QStringLiteral("&Box limits..."), [this] { _edit_box_limits_of_current(); });
    qcf->addSeparator();
    qcf->addAction(strategy_action);
    qcf->addAction(refine_action);
    _add(qcf, QStringLiteral("Se&quential refinement..."), [this] { sequential_refinement(); });
    _add(qcf, QStringLiteral("Show refinement &window"), [this] { show_run_window(); }, QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    _add(qcf, QStringLiteral("Locate &Tessorak installation..."), [this] { locate_tessorak(); });

    // Added to the bar itself, not to a menu, so it is a direct command in the menu bar that opens
    // its dialog on one click.
    edit_results_action = _add(bar, QStringLiteral("Edit &Results"), [this] { edit_results_dialog(); });

    QMenu* help = _menu(bar, QStringLiteral("&Help"));
    _add(help, QStringLiteral("&About"), [this] { _about(); });

    // Runs last so that each menu made through _menu, submenus such as Theme and Open Recent
    // included, already has its entries. A menu added below this loop would miss its mnemonics.
    // as_const keeps the loop from detaching the shared container.
    for (QMenu* menu : std::as_const(menus))
        panel::give_mnemonics(menu);
}

void MainWindow::_build_toolbar()
{
    toolbar = new QToolBar(QStringLiteral("Main"), this);
    // QMainWindow's saveState and restoreState identify a toolbar by its object name, so changing
    // this string would lose the placement kept under the old one.
    toolbar->setObjectName(QStringLiteral("main_toolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->setMovable(false);
    // The style's icon size is for the usual font; a larger font in force makes them larger too.
    const int icon = panel::scaled(toolbar->style()->pixelMetric(QStyle::PM_ToolBarIconSize, nullptr, toolbar));
    toolbar->setIconSize(QSize(icon, icon));
    panel::hold_toolbar_margins(toolbar, QMargins(0, 0, 0, 0));
    theme::styled(toolbar, [] { return panel::toolbar_style(); });
    addToolBar(Qt::TopToolBarArea, toolbar);

    toolbar->addAction(_tool(QStyle::SP_FileIcon, QStringLiteral("New"), [this] { new_blank_file(); }, QStringLiteral("New .qcf file"),
                             QStringLiteral("new-file")));
    toolbar->addAction(_tool(QStyle::SP_DialogOpenButton, QStringLiteral("Open"), [this] { open_dialog(); }, QStringLiteral("Open a file"),
                             QStringLiteral("open")));
    toolbar->addAction(_tool(QStyle::SP_DialogSaveButton, QStringLiteral("Save"), [this] { save_current(); },
                             QStringLiteral("Save the current file"), QStringLiteral("save")));
    toolbar->addSeparator();
    for (const ShippedConversion& conversion : shipped_conversions()) {
        // "From CIF..." reads "CIF to QCF": the first word after "From ", without the dots.
        QString name = conversion.title;
        if (name.startsWith(QLatin1String("From ")))
            name = name.mid(5);
        // The dots go before the first word is cut, or "CIF..." would keep them. Traced through:
        // "From CIF file..." becomes "CIF file...", then "CIF file", then "CIF", and the button
        // reads "CIF to QCF". A title without "From " simply gives its own first word.
        while (name.endsWith(QLatin1Char('.')))
            name.chop(1);
        name = name.section(QLatin1Char(' '), 0, 0);
        toolbar->addAction(_tool(QStyle::SP_ArrowRight, QStringLiteral("%1 to QCF").arg(name),
                                 [this, key = conversion.key] { run_conversion(key); },
                                 conversion.description.isEmpty() ? conversion.title : conversion.description, QStringLiteral("convert")));
    }
    toolbar->addAction(_tool(QStyle::SP_FileDialogNewFolder, QStringLiteral("Template"), [this] { new_from_template(); },
                             QStringLiteral("Start a new .qcf from a template"), QStringLiteral("template")));
    toolbar->addSeparator();
    toolbar->addAction(strategy_action);
    toolbar->addAction(refine_action);
    toolbar->addAction(sequential_refinement_action);
    toolbar->addSeparator();
    toolbar->addAction(kill_tsk9_action);
    // The button exists only once the action has been added, so this must follow addAction. The
    // toolbar's own style puts text beside the icon; this one button shows the icon alone, and its
    // tooltip carries the explanation.
    if (auto* kill = qobject_cast<QToolButton*>(toolbar->widgetForAction(kill_tsk9_action)))
        kill->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// The exclusive group lets one theme be checked at a time. Each action is also filed in
// theme_actions under its choice name, which is how set_theme finds the entry to check when the
// change did not come from this menu.
QMenu* MainWindow::_build_theme_menu(QMenu* parent)
{
    QMenu* menu = _menu(parent, QStringLiteral("&Theme"));
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (const auto& [name, label] : THEME_CHOICES) {
        // `name = name` makes a real copy for the lambda; the structured binding refers to the
        // table's element and plain capture of one is not accepted by every C++ standard.
        QAction* action = _add(menu, label, [this, name = name] { set_theme(name); });
        action->setCheckable(true);
        action->setChecked(name == theme::preference());
        group->addAction(action);
        theme_actions.insert(name, action);
    }
    return menu;
}

void MainWindow::set_theme(const QString& name)
{
    // The preference is tried first. A name the theme module refuses throws here, and the early
    // return then leaves the stored setting and the running look as they were, with just a warning
    // in the log.
    try {
        theme::set_preference(name);
    } catch (const theme::ThemeError& e) {
        qWarning("%s", e.what());
        return;
    }
    settings->setValue(QStringLiteral("theme/preference"), name);
    // setChecked does not emit triggered, so this cannot call set_theme again. value() gives null
    // for a name without a menu entry, and the check is then skipped.
    if (QAction* action = theme_actions.value(name))
        action->setChecked(true);
    theme::refresh();
    // The message uses the menu's label without its ampersand and in lower case, so "&Dark" would
    // read "dark"; a name missing from the table is shown as it is.
    QString label = name;
    for (const auto& [choice, text] : THEME_CHOICES)
        if (choice == name)
            label = QString(text).remove(QLatin1Char('&')).toLower();
    _status(QStringLiteral("Theme set to %1.").arg(label), 4000);
}

void MainWindow::_desktop_scheme_changed()
{
    // The window icon follows the desktop whatever the editor's own preference.
    setWindowIcon(icons::app_icon());
    // A fixed light or dark choice does not depend on the desktop, so repainting is left out for
    // it.
    if (theme::preference() == QLatin1String("system"))
        theme::refresh();
}

void MainWindow::_retheme_window()
{
    _refresh_tree();
}

// Marks the strategy button with a dynamic property that a style sheet can select on, true when
// the current tab carries a refinement strategy. It may be called before the toolbar is built or
// with no tab open; the first returns at once, the second counts as no strategy.
void MainWindow::_sync_strategy_indicator()
{
    if (!toolbar || !strategy_action)
        return;
    QWidget* button = toolbar->widgetForAction(strategy_action);
    if (!button)
        return;
    QcfEditor* editor = current_editor();
    const bool has = editor && editor->refinement_strategy;
    // An unset property also reads as false, so isValid is asked as well: without it the first
    // call for a tab with no strategy would return before the property was ever set. Later calls
    // with the same state skip the costly repolish.
    if (button->property("hasStrategy").toBool() == has && button->property("hasStrategy").isValid())
        return;
    button->setProperty("hasStrategy", has);
    // Qt does not re-evaluate property selectors when a property changes. Unpolish followed by
    // polish makes the style sheet match the button afresh.
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

// Finds the editor when the command fires, not when the menu is built, so one entry serves
// whichever tab is current. With no tab open, or with a word not listed here, nothing happens.
void MainWindow::_on_editor(const QString& operation)
{
    QcfEditor* editor = current_editor();
    if (!editor)
        return;
    if (operation == QLatin1String("undo"))
        editor->undo();
    else if (operation == QLatin1String("redo"))
        editor->redo();
    else if (operation == QLatin1String("cut"))
        editor->cut();
    else if (operation == QLatin1String("copy"))
        editor->copy();
    else if (operation == QLatin1String("paste"))
        editor->paste();
}

void MainWindow::_zoom(int steps)
{
    if (QcfEditor* editor = current_editor())
        editor->zoom_by(steps);
}

void MainWindow::_reset_zoom()
{
    if (QcfEditor* editor = current_editor())
        editor->reset_zoom();
}

void MainWindow::_about()
{
    // The box shows rich text, so the version string and the link are HTML-escaped before they go
    // in. The manual's path is percent-encoded first, which keeps spaces and quotes from ending
    // the href early.
    QString text = QStringLiteral("<p><b>Edit Orvel - Tessorak QCF Editor</b><br>%1</p>"
                                  "<p>An editor for the control files of the Tessorak refinement program.</p>")
                       .arg(core::app_version::display_version().toHtmlEscaped());
    // The link only when the manual is there to open.
    if (core::manual::available())
        text += QStringLiteral("<p><a href=\"%1\">User manual</a></p>")
                    .arg(QUrl::fromLocalFile(core::manual::path()).toString(QUrl::FullyEncoded).toHtmlEscaped());
    _prompter->information(this, QStringLiteral("About"), text);
}

void MainWindow::_not_yet()
{
    _status(QStringLiteral("Not implemented yet"), 3000);
}

} // namespace edit_orvel::ui
