// The batch window that turns chosen CIF files into control files, one row per file.
#pragma once

#include "tools/conversions.h"
#include "ui/dialogs/dialog_kit.h"
#include "ui/theme.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

Q_DECLARE_METATYPE(edit_orvel::tools::conversion_lib::Result)

namespace edit_orvel::ui {

namespace panel {
class Chip;
class StatCard;
} // namespace panel

// One chosen input: its box, name, detail and state chip.
class FileRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int DETAIL_WIDTH = 260;

    explicit FileRow(const QString& path, QWidget* parent = nullptr);
    // The row has an output and its box is ticked.
    bool wanted() const;
    // Restyles the chip in place: its text and colour role, and the detail text.
    void set_state(const QString& state, const QString& colour_role, const QString& detail);
    QString state() const;
    QString state_role() const { return state_role_; }

    QString path;
    std::optional<QString> output;
    QString reason;
    QCheckBox* show = nullptr;
    QLabel* name = nullptr;
    QLabel* detail = nullptr;
    panel::Chip* chip = nullptr;

private:
    QString state_role_;
};

// Converts the paths one by one, or all in one call, off the interface thread. It owns
// copies of everything it uses, so it may outlive the window that started it.
class ConversionWorker : public QThread {
    Q_OBJECT
public:
    using One = std::function<tools::conversion_lib::Result(const QString& path)>;
    using All = std::function<tools::conversion_lib::Result(const QStringList& paths)>;

    // Rows in `refused` are answered with their result and never converted.
    ConversionWorker(QStringList paths, One one, All all, QMap<int, tools::conversion_lib::Result> refused);
    void stop() { stop_ = true; }

Q_SIGNALS:
    void one_done(int index, const edit_orvel::tools::conversion_lib::Result& result);
    void all_done();

protected:
    void run() override;

private:
    QStringList paths_;
    One one_;
    All all_;
    QMap<int, tools::conversion_lib::Result> refused_;
    std::atomic<bool> stop_{false};
};

// What the window asks of its owner before it writes over files that exist.
struct OutputGuards {
    // The paths exist and will be written over; answers whether that may happen.
    std::function<bool(const QStringList& existing)> confirm_overwrite;
    // The path is open in a tab with unsaved changes.
    std::function<bool(const QString& path)> open_with_changes;
};

class QcfCreationDialog : public ThemedDialog {
    Q_OBJECT
public:
    using OneConverter = tools::conversions::OneConverter;
    using CombinedConverter = tools::conversions::CombinedConverter;

    QcfCreationDialog(const QString& title, const QStringList& paths, OneConverter convert, QWidget* parent = nullptr,
                      bool job_options = false, CombinedConverter combine_convert = {});
    ~QcfCreationDialog() override;

    void set_output_guards(OutputGuards guards) { guards_ = std::move(guards); }
    // Begins a run of the whole list; nothing while one is going on.
    void start();
    bool running() const { return running_; }
    std::optional<tools::conversion_lib::ConvertOptions> options() const;
    int created() const;
    QStringList paths_to_open() const;
    // The chips of the outcome row, in order.
    QList<panel::Chip*> outcome_chips() const;

    QList<FileRow*> rows;
    panel::StatCard* status_card = nullptr;
    panel::StatCard* files_card = nullptr;
    panel::StatCard* created_card = nullptr;
    QPushButton* show_all_button = nullptr;
    QPushButton* show_none_button = nullptr;
    QWidget* options_card = nullptr;
    QComboBox* job_combo = nullptr;
    QCheckBox* single_crystal_box = nullptr;
    QCheckBox* calculate_box = nullptr;
    QLabel* wavelength_label = nullptr;
    QDoubleSpinBox* wavelength_box = nullptr;
    QCheckBox* combine_box = nullptr;
    QDialogButtonBox* buttons = nullptr;
    QPushButton* convert_again_button = nullptr;
    QPushButton* reject_button = nullptr;
    QPushButton* open_button = nullptr;

public Q_SLOTS:
    // While converting: Stop (the file in flight finishes, no other starts). Otherwise closes.
    void reject() override;

Q_SIGNALS:
    // The run ended and the window shows its outcome.
    void run_finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _set_running(bool on);
    void _on_one_done(int index, const tools::conversion_lib::Result& result);
    void _on_all_done();
    void _options_changed();
    void _update_wavelength_visibility();
    void _clear_chips();
    void _add_chip(const QString& text, const QString& role);
    void _show_created();
    // The colour role of the outcome: ok when every file (or the combined one) was made, warn
    // when some were, bad when none.
    QString _outcome_role() const;
    void _stop_worker();
    bool _combined() const;
    QString _combined_output() const;

    OneConverter convert_;
    CombinedConverter combine_convert_;
    OutputGuards guards_;
    bool running_ = false;
    bool combined_run_ = false;
    QPointer<ConversionWorker> worker_;
    QHBoxLayout* chips_layout_ = nullptr;
    QList<panel::Chip*> chips_;
    // Outputs that exist and that this window may write over: confirmed or made by it.
    QSet<QString> may_overwrite_;
};

} // namespace edit_orvel::ui
