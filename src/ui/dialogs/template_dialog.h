// The window that picks a catalogue template by facets and a search text.
#pragma once

#include "core/templates.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace edit_orvel::ui {

class TemplateDialog : public ThemedDialog {
    Q_OBJECT
public:
    // Without entries the dialog reads the catalogue itself.
    explicit TemplateDialog(std::optional<QList<core::templates::TemplateEntry>> entries = std::nullopt, QWidget* parent = nullptr);

    // The labels of the ticked boxes, in the vocabulary's order.
    QStringList selected_facets() const;
    // The entry of the current list item, or nothing.
    std::optional<core::templates::TemplateEntry> selected_template() const;
    // Re-reads the ticks and the search text and refills the list.
    void refresh();

    QLineEdit* search = nullptr;
    QMap<QString, QCheckBox*> facet_boxes;
    QLabel* count_label = nullptr;
    QListWidget* list = nullptr;
    QLabel* detail = nullptr;
    QDialogButtonBox* buttons = nullptr;
    QPushButton* use_button = nullptr;

protected:
    // The search field hands the list its arrow and page keys, so that the keyboard picks an
    // entry without leaving the field, and Return then opens that entry.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _current_changed();
    // The facet column as wide as its boxes with a scroll bar beside them.
    void _fit_facets();

    QList<core::templates::TemplateEntry> entries_;
    QList<core::templates::TemplateEntry> shown_;
};

// The two lines a catalogue entry is listed with.
QString template_item_text(const core::templates::TemplateEntry& entry);

} // namespace edit_orvel::ui
