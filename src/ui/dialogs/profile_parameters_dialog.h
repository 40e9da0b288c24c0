// The "Edit profile parameters" dialog of one phase: one pattern's powder profile block or
// single-crystal scale and extinction block at a time, read back through result accessors.
#pragma once

#include "core/instrument_parameters.h"
#include "core/profile_parameters.h"
#include "core/single_crystal.h"
#include "ui/dialogs/dialog_kit.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QTabWidget;
class QWidget;

namespace edit_orvel::ui {

class ProfileParametersDialog : public ThemedDialog {
    Q_OBJECT
public:
    ProfileParametersDialog(const QStringList& lines, int phase_number, std::optional<int> pattern, const QString& title,
                            QWidget* parent = nullptr);

    // One value field and its Refine box (none for a field without a code).
    struct FieldEdit {
        QLineEdit* value = nullptr;
        QCheckBox* refine = nullptr;
        QString file_text;  // the text the page was built with
        QString file_code;  // the code the page was built with, as written
    };
    // A group's fields in the order they stand on the page.
    using Group = QList<QPair<QString, FieldEdit>>;
    using Values = QMap<QString, QString>;

    // --- results: the page showing at OK; codes are drawn from `counter` ------------------------
    int result_pattern() const { return pattern_; }
    bool result_is_single_crystal() const { return single_crystal_; }
    std::optional<core::single_crystal::SingleCrystalBlock> result_crystal_block() const;
    std::optional<int> result_extinction_model() const;
    std::optional<QPair<QStringList, QStringList>> result_scales(qint64& counter) const;
    std::optional<QPair<QStringList, QStringList>> result_extinctions(qint64& counter) const;
    std::optional<core::profile_parameters::ProfileRow> result_scale_row() const;
    std::optional<core::profile_parameters::ProfileRow> result_orientation_row() const;
    std::optional<core::profile_parameters::ProfileRow> result_size_row() const;
    // The powder page's whole block as the dialog read it; none on a single-crystal page.
    const std::optional<core::profile_parameters::ProfileBlock>& result_block() const { return block_; }
    Values result_field_values() const;
    // (name, code) in the order the counter hands numbers out.
    QList<QPair<QString, QString>> result_codes(qint64& counter) const;
    std::optional<int> result_strain_model() const;
    std::optional<int> result_str_flag() const;
    std::optional<QPair<QString, QString>> result_lorentzian_values(qint64& counter) const;
    std::optional<int> result_npr() const;
    std::optional<QString> result_tof_kind() const;
    Values result_tof_field_values() const;
    Values result_tof_codes(qint64& counter) const;

    // The page's profile function, strain model and Str as the file gives them.
    struct FileState {
        std::optional<int> npr, strain_model, str;
    };
    const FileState& file_state() const { return file_state_; }
    // Where the write-back's numbering starts: the next free parameter number of the lines
    // the dialog was built from (read once, when it opens).
    qint64 first_free_number() const { return first_free_number_; }

    void accept() override;

    // --- what tests and the write-back look at ------------------------------------------------------
    QComboBox* start_from = nullptr;
    QTabWidget* tabs = nullptr;
    QFrame* scale_card = nullptr;
    QFrame* orientation_card = nullptr;
    QFrame* shape_card = nullptr;
    QLabel* strain_note = nullptr;
    QLabel* size_note = nullptr;
    QLabel* orientation_note = nullptr;
    QLabel* shape_note = nullptr;
    QLabel* error = nullptr;
    QComboBox* strain_combo = nullptr;
    QComboBox* size_combo = nullptr;
    QComboBox* npr_combo = nullptr;
    QComboBox* tof_npr_combo = nullptr;
    QComboBox* ext_model_combo = nullptr;
    QCheckBox* family_box = nullptr;
    std::optional<FieldEdit> xi;
    Group scale_group, strain_group, orientation_group, shape_group, tof_group;
    bool strain_editable = false;

    // The field of a name in any group, or nothing.
    const FieldEdit* field(const QString& name) const;

private:
    void _build(int pattern);
    void _build_powder(const core::profile_parameters::ProfileBlock& block);
    void _build_crystal(const core::single_crystal::SingleCrystalBlock& block);
    void _clear();
    void _build_strain_rows(bool laue, std::optional<int> model, bool from_file);
    void _build_laue_grid(int laue_class, bool from_file);
    void _canned_model_chosen();
    void _apply_shape_enabling();
    void _build_tof_rows(const QString& kind_key);
    void _apply_extinction_enabling();

    FieldEdit _field_widget(QWidget* parent, const QString& name, const QString& value, const std::optional<QString>& code);
    QWidget* _field_row(QFormLayout* form, const QString& name, const QString& value, const std::optional<QString>& code,
                        Group* group, QList<QWidget*>* tracked, const QString& label = {});
    QWidget* _compact_row(QFormLayout* form, const QList<std::tuple<QString, QString, std::optional<QString>>>& fields,
                          Group* group, QList<QWidget*>* tracked);
    QComboBox* _combo_row(QFormLayout* form, const QString& label, const QList<QPair<QString, int>>& items,
                          std::optional<int> current, QList<QWidget*>* tracked);
    static void _remove_rows(QFormLayout* form, QList<QWidget*>& rows);

    QStringList lines_;
    int phase_number_ = 1;
    QMap<int, core::profile_parameters::ProfileBlock> powder_;
    QMap<int, core::single_crystal::SingleCrystalBlock> crystal_;
    QList<int> patterns_;

    int pattern_ = 0;
    bool single_crystal_ = false;
    std::optional<core::single_crystal::SingleCrystalBlock> crystal_block_;
    std::optional<core::profile_parameters::ProfileBlock> block_;
    bool laue_family_ = false;
    bool tof_ = false;
    QString tof_kind_;
    QString strain_selector_;  // "Strain-Model" or "Strain-Mode"
    FileState file_state_;
    qint64 first_free_number_ = 1;

    QFormLayout* scale_form_ = nullptr;
    QFormLayout* orientation_form_ = nullptr;
    QFormLayout* shape_form_ = nullptr;
    QList<QWidget*> strain_rows_;   // the strain combo and fields
    QList<QWidget*> laue_rows_;     // the Laue grid alone
    QList<QWidget*> tof_rows_;
};

} // namespace edit_orvel::ui
