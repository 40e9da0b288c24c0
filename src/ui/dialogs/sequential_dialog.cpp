// The sequential refinement set-up dialog.
#include "ui/dialogs/sequential_dialog.h"

#include "ui/prompter.h"
#include "ui/theme.h"
#include "ui/widgets/panel_kit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace edit_orvel::ui {

namespace seq = core::sequential_refinement;

namespace {

// Collects the folder, file code, extension, number range and save options of a sequential run and
// hands them out as one config. The constructor seeds the fields from the control file's path,
// browse and detect_files write into those same fields, and result_config reads them back, so the
// widgets themselves hold the settings. Pressing OK goes through accept, which closes the window
// only when the chosen folder resolves to the control file's own folder. The small helpers at the
// top build the labels and input fields in the theme's style.
QString colour(const char* role)
{
    return theme::color(QString::fromLatin1(role)).value();
}

// The style goes in as a callable, not as finished text, so the colour is looked up when the
// callable runs. It captures nothing and so depends on no local that ends with this call.
QLabel* dim_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    theme::styled(label, [] { return QStringLiteral("border:0; background:transparent; color:%1;").arg(colour("panel.text_dim")); });
    return label;
}

QLabel* text_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    theme::styled(label, [] { return QStringLiteral("border:0; background:transparent; color:%1;").arg(colour("panel.text")); });
    return label;
}

QLineEdit* line_edit(const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit(text, parent);
    theme::styled(edit, [] { return panel::text_style(); });
    return edit;
}

QSpinBox* number_box(QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    // A QSpinBox stops at 99 unless told otherwise and clamps what setValue gives it, so without
    // this range a detected number such as 150 would turn into 99.
    box->setRange(0, 999999);
    box->setValue(0);
    theme::styled(box, [] { return panel::spin_style(); });
    return box;
}

// The extension as shown in messages: without its leading dots, "dat" when that leaves nothing.
QString shown_extension(const QString& typed)
{
    return seq::normalised_extension(typed);
}

// Brings a folder to one comparable spelling: symbolic links and ".." are resolved when it exists.
// canonicalFilePath answers an empty text for a missing path, so then the absolute path is only
// tidied: a missing "/data/a/../b" becomes "/data/b". A relative path is taken from the process's
// working directory.
QString canonical_folder(const QString& folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

// The strategy_steps value is used only while building, for the intro text and the state of the
// save boxes. It is not stored, so result_config cannot tell which kind of run was set up.
SequentialRefinementDialog::SequentialRefinementDialog(const QString& path, QWidget* parent, int strategy_steps) : ThemedDialog(parent)
{
    const QFileInfo info(path);
    // For "/data/run.qcf" this is "/data". It fills the folder field at first and stays the
    // reference that accept compares with, whatever is typed later.
    control_folder_ = info.absolutePath();
    // Drops only the last suffix: "run.v2.qcf" gives "run.v2", which also becomes the first
    // proposal for the data code.
    const QString stem = info.completeBaseName();
    setObjectName(QStringLiteral("sequential_setup"));
    setWindowTitle(QStringLiteral("Sequential refinement - %1").arg(info.fileName()));
    resize(panel::opening_size(520, 420));
    theme::styled(this, [] {
        return QStringLiteral("QDialog#sequential_setup { background:%1; }").arg(colour("panel.background"));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    const QString road = strategy_steps > 0
        ? QStringLiteral("run by the editor through this tab's %1-step refinement strategy, one run of tsk9 per step and file "
                         "(not tsk9's own built-in sequential mode).")
              .arg(strategy_steps)
        : QStringLiteral("tsk9's own built-in sequential mode.");
    // Both texts go in through one arg call, which replaces the markers in a single pass. With
    // chained calls a stem that itself contains "%2" would have the second text put inside it.
    QLabel* intro = dim_label(QStringLiteral("Refines \u201c%1\u201d in turn against every numbered data file found, each result feeding the next "
                                             "file's starting point - %2")
                                  .arg(stem, road),
                              this);
    intro_label = intro;
    intro->setWordWrap(true);
    // The stem comes from a file name, and a label left to detect its format could render tag-like
    // characters in it as markup.
    intro->setTextFormat(Qt::PlainText);
    layout->addWidget(intro);

    // The files.
    QFrame* files_card = panel::card(QStringLiteral("sequential_files_card"), panel::PANEL_RADIUS, this);
    auto* grid = new QGridLayout(files_card);
    grid->setContentsMargins(panel::PANEL_MARGINS);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->addWidget(text_label(QStringLiteral("Data folder"), files_card), 0, 0);
    // Starts as the control file's own folder, so a user who leaves it alone passes the check in
    // accept.
    folder_edit = line_edit(control_folder_, files_card);
    browse_button = panel::flat_button(QStringLiteral("Browse..."), std::nullopt, std::nullopt, files_card);
    auto* folder_row = new QHBoxLayout;
    folder_row->addWidget(folder_edit, 1);
    folder_row->addWidget(browse_button);
    grid->addLayout(folder_row, 0, 1);

    grid->addWidget(text_label(QStringLiteral("Data code"), files_card), 1, 0);
    code_edit = line_edit(stem, files_card);
    code_edit->setToolTip(QStringLiteral("Common prefix of the data files - \"codedat\" in tsk9's own \"codedat<number>.<extension>\" naming."));
    extension_edit = line_edit(QStringLiteral("dat"), files_card);
    extension_edit->setMaximumWidth(panel::scaled(60));
    auto* code_row = new QHBoxLayout;
    code_row->addWidget(code_edit, 1);
    code_row->addWidget(text_label(QStringLiteral("Extension"), files_card));
    code_row->addWidget(extension_edit);
    grid->addLayout(code_row, 1, 1);

    grid->addWidget(text_label(QStringLiteral("From"), files_card), 2, 0);
    from_spin = number_box(files_card);
    to_spin = number_box(files_card);
    detect_button = panel::flat_button(QStringLiteral("Detect files"), std::nullopt, std::nullopt, files_card);
    detect_button->setToolTip(
        QStringLiteral("Looks in the data folder for \"<code><number>.<extension>\" files and fills the range in from what it finds."));
    auto* range_row = new QHBoxLayout;
    range_row->addWidget(from_spin);
    range_row->addWidget(text_label(QStringLiteral("to"), files_card));
    range_row->addWidget(to_spin);
    range_row->addStretch(1);
    range_row->addWidget(detect_button);
    grid->addLayout(range_row, 2, 1);

    // Stays empty until detect_files reports into it. Plain text again, because the message
    // repeats what was typed into the code and extension fields.
    status_label = dim_label(QString(), files_card);
    status_label->setTextFormat(Qt::PlainText);
    status_label->setWordWrap(true);
    grid->addWidget(status_label, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(files_card);

    // What to keep of each file.
    QFrame* save_card = panel::card(QStringLiteral("sequential_save_card"), panel::PANEL_RADIUS, this);
    auto* save_layout = new QVBoxLayout(save_card);
    save_layout->setContentsMargins(panel::PANEL_MARGINS);
    save_layout->setSpacing(6);
    save_layout->addWidget(dim_label(QStringLiteral("Save, per file:"), save_card));
    prf_box = panel::check_box(QStringLiteral("Profile (.prf)"), save_card);
    hkl_box = panel::check_box(QStringLiteral("Reflections (.hkl)"), save_card);
    extra_box = panel::check_box(QStringLiteral("Microstructure (.mic/.str/.siz)"), save_card);
    dis_box = panel::check_box(QStringLiteral("Distances/angles (.dis)"), save_card);
    calc_box = panel::check_box(QStringLiteral("Calculated surface (.calc)"), save_card);
    // The profile is the one output kept by default; the strategy branch below takes this tick
    // away again.
    prf_box->setChecked(true);
    for (QCheckBox* box : {prf_box, hkl_box, extra_box, dis_box, calc_box}) {
        theme::styled(box, [] { return panel::check_style() + QStringLiteral("\nQCheckBox { color:%1; background:transparent; }").arg(colour("panel.text")); });
        save_layout->addWidget(box);
    }
    if (strategy_steps > 0) {
        // The editor's own runs write the control file's usual outputs beside it, each file's
        // over the last: no per-file copies are kept on this road.
        for (QCheckBox* box : {prf_box, hkl_box, extra_box, dis_box, calc_box}) {
            // Disabling alone would not do: a disabled box still answers isChecked, so
            // result_config would go on reporting save_prf as true. Unticked, all five save flags
            // come out false.
            box->setChecked(false);
            box->setEnabled(false);
        }
        // Created only on this branch, so the pointer stays null when there is no strategy and
        // must be tested before use.
        save_note = dim_label(QStringLiteral("These options belong to tsk9's built-in sequential mode and do not apply to a strategy's "
                                             "series: each run writes the usual output files beside the .qcf, the next file's over "
                                             "the last."),
                              save_card);
        save_note->setWordWrap(true);
        save_note->setTextFormat(Qt::PlainText);
        save_layout->addWidget(save_note);
    }
    layout->addWidget(save_card);

    error_label = new QLabel(this);
    error_label->setWordWrap(true);
    error_label->setTextFormat(Qt::PlainText);
    theme::styled(error_label, [] { return QStringLiteral("color:%1;").arg(colour("danger")); });
    // A hidden label takes no room in the layout; accept shows it when it refuses the folder.
    error_label->hide();
    layout->addWidget(error_label);
    layout->addStretch(1);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    panel::style_button_box(box);
    // The accepted signal is a request here, not a certainty: accept may leave the window open
    // with an error. Cancel has no such check.
    connect(box, &QDialogButtonBox::accepted, this, &SequentialRefinementDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    connect(browse_button, &QPushButton::clicked, this, &SequentialRefinementDialog::browse);
    connect(detect_button, &QPushButton::clicked, this, &SequentialRefinementDialog::detect_files);
    theme::apply_view_palette(this);
}

// An empty answer means the picker was cancelled and leaves the field as it was. The folder is not
// judged here; that waits for accept, so the user can still correct it.
void SequentialRefinementDialog::browse()
{
    const QString start = folder_edit->text();
    const QString chosen = folder_picker_ ? folder_picker_(QStringLiteral("Data folder"), start)
                                          : [&] {
                                              // Sits in the branch without an injected picker, so
                                              // the real folder window opens only when none was
                                              // set. The answer is a list, of which the first
                                              // folder is taken.
                                              const QStringList folders = DialogPrompter().files(
                                                  this, FileRequest{FileRequest::Mode::folder, QStringLiteral("Data folder"), start, QString()});
                                              return folders.isEmpty() ? QString() : folders.first();
                                          }();
    if (!chosen.isEmpty())
        folder_edit->setText(chosen);
}

// Searches with the three fields as they stand now. When nothing matches, only the status line
// changes and the two spin boxes keep their earlier numbers. A match numbered 3 to 12 puts 3 in
// the first box and 12 in the second.
void SequentialRefinementDialog::detect_files()
{
    const auto range = seq::detect_range(folder_edit->text(), code_edit->text(), extension_edit->text());
    if (!range) {
        status_label->setText(QStringLiteral("No \u201c%1*.%2\u201d files found in that folder.").arg(code_edit->text(), shown_extension(extension_edit->text())));
        return;
    }
    from_spin->setValue(range->first);
    to_spin->setValue(range->second);
    status_label->setText(QStringLiteral("Found files numbered %1 to %2.").arg(range->first).arg(range->second));
}

// Compares resolved folders rather than typed text, so "/data/./run" or a link to the folder
// counts as the same place. The folder is the only field tested before closing.
void SequentialRefinementDialog::accept()
{
    // The program refines the control file of this name in the data folder: in any other
    // folder that is another file (or none), and the result would never reach this tab.
    if (canonical_folder(folder_edit->text()) != canonical_folder(control_folder_)) {
        error_label->setText(QStringLiteral("The data files must be in the folder of the .qcf (%1): Tessorak refines the .qcf of that name "
                                            "in the data folder, so in another folder it would refine some other file, or none.")
                                 .arg(QDir::toNativeSeparators(control_folder_)));
        error_label->show();
        return;
    }
    // Removes the message of an earlier refused try, which would otherwise still stand there if
    // the same dialog were shown again.
    error_label->hide();
    QDialog::accept();
}

// Reads the widgets at the moment of the call, so it also works after the window has closed, as
// long as the object lives. The folder, code and extension are passed on as typed: the resolved
// folder from accept and the shortened extension used in messages are not put in here.
seq::SequentialConfig SequentialRefinementDialog::result_config() const
{
    seq::SequentialConfig config;
    config.folder = folder_edit->text();
    config.data_code = code_edit->text();
    config.extension = extension_edit->text();
    config.n1 = from_spin->value();
    config.n2 = to_spin->value();
    config.save_prf = prf_box->isChecked();
    config.save_hkl = hkl_box->isChecked();
    config.save_extra = extra_box->isChecked();
    config.save_dis = dis_box->isChecked();
    config.save_calc = calc_box->isChecked();
    return config;
}

} // namespace edit_orvel::ui
