// The main window's two side-by-side views: moving and dragging tabs between them.
#include "ui/main_window.h"

#include "ui/qcf_editor.h"
#include "ui/widgets/tab_bar.h"

#include <QSplitter>
#include <QTabWidget>

namespace edit_orvel::ui {

void MainWindow::move_current_tab_to_other_view()
{
    QTabWidget* source = _active_tabs ? _active_tabs.data() : tabs;
    QcfEditor* editor = current_editor();
    if (!editor)
        return;
    QTabWidget* target = nullptr;
    if (source == tabs) {
        if (!tabs2) {
            tabs2 = _make_tab_view();
            view_splitter->addWidget(tabs2);
            const int half = std::max(1, view_splitter->width() / 2);
            view_splitter->setSizes({half, half});
        }
        target = tabs2;
    } else {
        target = tabs;
    }
    _move_tab_to(source, source->indexOf(editor), target);
}

void MainWindow::_on_tab_moved_to_other_bar(ItalicTabBar* source_bar, int index, ItalicTabBar* target_bar)
{
    QTabWidget* source = nullptr;
    QTabWidget* target = nullptr;
    for (QTabWidget* view : _all_tab_widgets()) {
        if (view->tabBar() == source_bar)
            source = view;
        if (view->tabBar() == target_bar)
            target = view;
    }
    if (!source || !target || source == target)
        return;
    _move_tab_to(source, index, target);
}

void MainWindow::_move_tab_to(QTabWidget* source, int index, QTabWidget* target)
{
    auto* editor = qobject_cast<QcfEditor*>(source ? source->widget(index) : nullptr);
    if (!editor || !target || source == target)
        return;
    const QString text = source->tabText(index);
    const QString tooltip = source->tabToolTip(index);

    // The target is the active view before the tab arrives, so that the panels refreshed
    // by its current-tab change already see the moved document as the current one.
    _active_tabs = target;
    source->removeTab(index);
    const int at = target->addTab(editor, text);
    target->setTabToolTip(at, tooltip);
    // The italics come from the document's own flag, like the "*" carried in the text.
    if (auto* bar = qobject_cast<ItalicTabBar*>(target->tabBar()))
        bar->set_italic(at, editor->document()->isModified());
    target->setCurrentIndex(at);
    _active_tabs = target;
    editor->show();
    editor->setFocus();

    if (source == tabs2.data())
        _collapse_empty_view();
    // The tree lists documents in view order, which has just changed.
    _on_current_tab_changed(target, target->currentIndex());
}

} // namespace edit_orvel::ui
