// The dialogs are dressed in the theme's view palette: under a dark theme they must not stay
// light around their dark tables and cards, and a theme change while one is open re-dresses
// it. Every dialog family, opened over the main window in each theme and read back as pixels:
// each label, check box, field and header must stand out from what lies behind it, the
// grounds must belong to the theme in force, and a ticked box must look unlike an empty one.
#include "dialog_families.h"
#include "window_fixture.h"

#include "core/background.h"
#include "core/global_commands.h"
#include "core/instrument_qcf.h"
#include "core/irf_catalogue.h"
#include "core/patterns.h"
#include "core/refine_console.h"
#include "core/statistics.h"
#include "core/templates.h"
#include "core/text.h"
#include "synthetic_pattern.h"
#include "ui/dialogs/atoms_dialog.h"
#include "ui/dialogs/background_dialogs.h"
#include "ui/dialogs/background_points_dialog.h"
#include "ui/dialogs/box_limits_dialog.h"
#include "ui/dialogs/cell_dialog.h"
#include "ui/dialogs/check_result_dialog.h"
#include "ui/dialogs/combine_dialogs.h"
#include "ui/dialogs/commands_dialog.h"
#include "ui/dialogs/find_replace_dialog.h"
#include "ui/dialogs/import_structure_dialog.h"
#include "ui/dialogs/instrument_dialogs.h"
#include "ui/dialogs/link_editor_dialog.h"
#include "ui/dialogs/pattern_dialogs.h"
#include "ui/dialogs/prf_settings_dialog.h"
#include "ui/dialogs/profile_parameters_dialog.h"
#include "ui/dialogs/qcf_creation_dialog.h"
#include "ui/dialogs/refine_thresholds_dialog.h"
#include "ui/dialogs/refinement_result_dialog.h"
#include "ui/dialogs/refinement_strategy_dialog.h"
#include "ui/dialogs/refinement_summary_dialog.h"
#include "ui/dialogs/restraints_dialog.h"
#include "ui/dialogs/sequential_dialog.h"
#include "ui/dialogs/template_dialog.h"
#include "ui/prompter.h"
#include "ui/theme.h"
#include "ui/widgets/pattern_plot.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleOption>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QPointer>
#include <QToolTip>
#include <cmath>
#include <functional>
#include <memory>

namespace test_pattern_dialogs_theme {

namespace theme = edit_orvel::ui::theme;
namespace core = edit_orvel::core;
using namespace edit_orvel::ui;

namespace {

// Templates lie beside the test data folder, so the path climbs one level out of
// EDIT_ORVEL_TESTDATA. A file that will not open records a failure and the test goes on: the
// caller then gets a list holding one empty string, not an empty list.
QStringList template_lines(const char* name)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/../templates/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

// Worked out from the application palette at the moment of the call, so it has to be asked again
// after a theme change. A colour kept in a variable would still be that of the previous theme.
QColor view_window()
{
    return theme::view_palette(QApplication::palette()).color(QPalette::Window);
}

} // namespace

TEST(PatternDialogTheme, EveryDialogTakesTheViewPaletteAndFollowsAThemeChange)
{
    // The preference outlives this test, so the value found here is put back at the end for
    // whatever runs next.
    const QString before = theme::preference();
    theme::set_preference(QStringLiteral("dark"));
    theme::refresh();

    const QStringList xray = template_lines("xray_cw_rietveld.qcf");
    const QStringList joint = template_lines("joint_xray_neutron.qcf");
    // The factories below dereference both this pointer and the zone, so both are asserted first:
    // a template without them should fail the test here, not crash it inside a constructor.
    const auto* kind = core::instrument_qcf::current_kind(xray, 1, 0);
    ASSERT_NE(kind, nullptr);
    const auto zone = core::global_commands::find_block(xray, 1);
    ASSERT_TRUE(zone.has_value());
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QDialog>()> make;
    };
    // Factories and not ready dialogs, because each dialog has to be built while the dark theme is
    // in force. They capture the line lists by reference, which works because the lists live to
    // the end of the test.
    const Case cases[] = {
        {"background", [&] { return std::make_unique<BackgroundDialog>(xray, core::background::blocks_for(xray, 1).first()); }},
        {"background type", [&] { return std::make_unique<BackgroundTypeDialog>(xray); }},
        {"excluded regions", [&] { return std::make_unique<ExcludedRegionsDialog>(xray); }},
        {"instrument", [&] { return std::make_unique<InstrumentParametersDialog>(xray, *kind, 1, 0); }},
        {"library", [&] { return std::make_unique<IrfLibraryDialog>(QList<core::irf_catalogue::CatalogueEntry>{}); }},
        {"save irf", [&] { return std::make_unique<SaveIrfDialog>(xray); }},
        {"radiation", [&] { return std::make_unique<ExperimentTypeDialog>(xray, 1); }},
        {"wavelength", [&] { return std::make_unique<WavelengthDialog>(QStringLiteral("A wavelength is needed.")); }},
        {"global commands", [&] { return std::make_unique<GlobalCommandsDialog>(xray, 1, zone->instrument_type); }},
        {"weights", [&] { return std::make_unique<WeightsDialog>(joint, core::patterns::find_patterns(joint)); }},
    };
    // A guard on the test itself. If the view palette and the application palette had the same
    // window colour under dark, a dialog that never took the view palette would pass the
    // comparisons below.
    ASSERT_NE(view_window(), QApplication::palette().color(QPalette::Window));
    for (const Case& c : cases) {
        // The previous case leaves the theme light, so each one goes back to dark before its
        // dialog is built. The same object is then compared again after the switch to light, which
        // shows that it follows the change. Only palettes are read here, so nothing has to be
        // shown on screen.
        theme::set_preference(QStringLiteral("dark"));
        theme::refresh();
        const std::unique_ptr<QDialog> dialog = c.make();
        EXPECT_EQ(dialog->palette().color(QPalette::Window), view_window()) << c.name;
        theme::set_preference(QStringLiteral("light"));
        theme::refresh();
        EXPECT_EQ(dialog->palette().color(QPalette::Window), view_window()) << c.name;
    }
    theme::set_preference(before);
    theme::refresh();
}

using namespace edit_orvel::ui::test_support;

namespace dialog_contrast_test {

constexpr double TEXT_CONTRAST = 4.5;
// What a graphic needs against its ground to be seen at all: an empty box's edge, or a lone
// symbol whose shape carries the meaning (the result window's direction marks).
constexpr double MARK_CONTRAST = 3.0;

// Turns an 8-bit sRGB channel into linear light between 0 and 1, with the straight segment near
// black and the power curve above it. Half of the scale is far less than half of the light: 128
// gives about 0.216.
double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black is 0 and white is 1. Green counts for most and blue for least,
// as the eye sees them.
double luminance(QRgb rgb)
{
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

// The order of the arguments does not matter, since the lighter colour is always put on top. The
// added 0.05 keeps the divisor above zero: white on black is 1.05 / 0.05 = 21, and a colour on
// itself is 1.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString hex(QRgb rgb)
{
    return QColor(rgb).name();
}

// The commonest colour inside `rect`: what lies behind whatever is drawn there.
QRgb ground(const QImage& image, const QRect& rect)
{
    // Colours are counted by exact value. Smoothed text scatters over many shades while a flat
    // ground piles up on one, so the ground wins even when the text is dense. The alpha byte is
    // forced to opaque so that pixels are told apart by colour alone.
    QHash<QRgb, int> counts;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    // For a rectangle that is empty or outside the image this zero is returned, which reads as
    // black and would pass for a dark ground, so callers sift out empty areas first. Between two
    // equally common colours the winner depends on the hash order.
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

// The pixel inside `rect` that stands out most from `behind`: the ink of its text.
QRgb ink(const QImage& image, const QRect& rect, QRgb behind)
{
    // Starting from a ratio of 1 means that a rectangle of one flat colour returns `behind`
    // itself. Text drawn in the colour of its ground therefore gets a contrast of 1 and fails,
    // instead of going unnoticed. Taking the strongest pixel, not an average, keeps the soft edges
    // of smoothed letters from lowering the result.
    const QRect r = rect & image.rect();
    QRgb best = behind;
    double most = 1.0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y) | 0xFF000000u;
            const double c = contrast(p, behind);
            if (c > most) {
                most = c;
                best = p;
            }
        }
    return best;
}

// How many pixels inside `rect` stand out from `behind` at least `level`.
int marked(const QImage& image, const QRect& rect, QRgb behind, double level = MARK_CONTRAST)
{
    int n = 0;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += contrast(image.pixel(x, y) | 0xFF000000u, behind) >= level ? 1 : 0;
    return n;
}

// A ground of the theme in force: near-black under dark, near-white under light.
bool belongs_to_theme(QRgb rgb)
{
    // Luminance is linear, so the limits lie unevenly among the greys: under dark a grey passes up
    // to a channel value of about 68, under light from about 188. The shades between fail in both
    // themes, so a ground left half-way is caught as well.
    const double l = luminance(rgb);
    return theme::scheme() == QLatin1String("dark") ? l <= 0.06 : l >= 0.5;
}

// What one grab of a dialog is judged on; each fault names the dialog and the widget.
class Judge {
public:
    // The dialog is borrowed: it must be shown already and must stay alive until run() returns.
    Judge(QDialog* dialog, QString name) : dialog_(dialog), name_(std::move(name)) {}

    // The grab comes first because everything after it reads image_, and shown() clips against its
    // size. Widget coordinates are used directly as pixel positions, which supposes a device pixel
    // ratio of 1.
    void run()
    {
        image_ = dialog_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        save(QStringLiteral("grab"), image_);
        const QRgb window = ground(image_, image_.rect());
        expect_ground(window, QStringLiteral("the window"));
        const auto widgets = dialog_->findChildren<QWidget*>();
        for (QWidget* w : widgets) {
            const QRect area = shown(w);
            // Widgets scrolled out of view have no pixels to judge. Disabled ones are drawn faded
            // on purpose and would fail the text limit by design.
            if (area.isEmpty() || !w->isEnabled())
                continue;
            // The order of the tests matters: QHeaderView is itself a QAbstractItemView, so it has
            // to be recognised before the general view branch or it would be judged by rows. Line
            // edits inside spin boxes and editable combo boxes are children too, so they also come
            // round on their own.
            if (auto* label = qobject_cast<QLabel*>(w))
                judge_label(label, area);
            else if (auto* box = qobject_cast<QCheckBox*>(w))
                judge_button_text(box, QStyle::SE_CheckBoxContents, area);
            else if (auto* radio = qobject_cast<QRadioButton*>(w))
                judge_button_text(radio, QStyle::SE_RadioButtonContents, area);
            else if (auto* group = qobject_cast<QGroupBox*>(w))
                judge_group_title(group);
            else if (auto* header = qobject_cast<QHeaderView*>(w))
                judge_header(header, area);
            else if (auto* bar = qobject_cast<QScrollBar*>(w))
                expect_ground(ground(image_, area), what(bar));
            else if (qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w))
                judge_field(w, area);
            else if (auto* view = qobject_cast<QAbstractItemView*>(w))
                judge_field(view, shown(view->viewport()));
            else if (auto* text = qobject_cast<QPlainTextEdit*>(w))
                judge_field(text, shown(text->viewport()));
            else if (auto* rich = qobject_cast<QTextEdit*>(w))
                judge_field(rich, shown(rich->viewport()));
        }
        // This step ticks boxes and takes two grabs of its own but leaves image_ alone, so the
        // cell check after it still reads the dialog as it first appeared.
        judge_check_boxes();
        judge_cell_boxes();
    }

private:
    QString what(const QWidget* w) const
    {
        // Labels and buttons are named by up to 40 characters of their text. Other widgets get
        // empty quotes there and have to be recognised by class and object name.
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(w))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
            text = button->text();
        return QStringLiteral("%1 %2 '%3'").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text.left(40));
    }

    // The part of `w` on screen, in the dialog's pixels.
    QRect shown(const QWidget* w) const
    {
        // findChildren also returns widgets that live in windows of their own, such as a combo
        // box's popup. They are not part of the dialog's grab, so the window is compared as well
        // as the visibility.
        if (!w->isVisibleTo(dialog_) || w->window() != dialog_)
            return {};
        // The visible region leaves out what a scroll area clips away. Its bounding rectangle
        // starts at the first visible pixel, and that corner, not the widget's own, is mapped into
        // the dialog.
        const QRect visible = w->visibleRegion().boundingRect();
        if (visible.isEmpty())
            return {};
        return QRect(w->mapTo(dialog_, visible.topLeft()), visible.size()) & image_.rect();
    }

    void expect_ground(QRgb rgb, const QString& where)
    {
        EXPECT_TRUE(belongs_to_theme(rgb)) << name_.toStdString() << ", " << theme::scheme().toStdString() << ": "
                                           << where.toStdString() << " lies on " << hex(rgb).toStdString()
                                           << ", a ground of the other theme";
    }

    void expect_text(const QRect& rect, const QString& where, QRgb behind, double level = TEXT_CONTRAST)
    {
        // A sliver left by clipping may hold no part of a letter, so it is passed over and not
        // reported as unreadable.
        if (rect.width() < 3 || rect.height() < 3)
            return;
        // One pixel at the required level is enough, so this asks whether the text colour suits
        // the ground, not whether the whole text is in view.
        const QRgb text = ink(image_, rect, behind);
        EXPECT_GE(contrast(text, behind), level)
            << name_.toStdString() << ", " << theme::scheme().toStdString() << ": " << where.toStdString() << " is "
            << hex(text).toStdString() << " on " << hex(behind).toStdString();
    }

    // Takes the ground from the same rectangle as the text, so the rectangle must hold more ground
    // than ink.
    void expect_text(const QRect& rect, const QString& where) { expect_text(rect, where, ground(image_, rect)); }

    void judge_label(QLabel* label, const QRect& area)
    {
        const QString text = label->text().trimmed();
        if (text.isEmpty())
            return;
        // A lone arrow or dash is judged as a graphic at 3.0, while a lone letter or digit such as
        // "A" or "1" is still text at 4.5.
        const bool symbol = text.size() == 1 && !text.front().isLetterOrNumber();
        expect_text(area, what(label), ground(image_, area), symbol ? MARK_CONTRAST : TEXT_CONTRAST);
    }

    void judge_button_text(QAbstractButton* button, QStyle::SubElement contents, const QRect& area)
    {
        if (button->text().trimmed().isEmpty())
            return;
        // The style is asked where the text lies, so that the indicator beside it is left out: a
        // strongly drawn box would otherwise pass for readable ink. initFrom fills in only what
        // all widgets share, so the text has to be set by hand.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect local = button->style()->subElementRect(contents, &option, button);
        expect_text(QRect(button->mapTo(dialog_, local.topLeft()), local.size()) & area, what(button));
    }

    void judge_group_title(QGroupBox* group)
    {
        if (group->title().isEmpty())
            return;
        // A group box covers all the widgets inside it, so only the rectangle of its title is
        // judged; over the whole area the ink of some child would be taken for the title's.
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        const QRect local = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        expect_text(QRect(group->mapTo(dialog_, local.topLeft()), local.size()), QStringLiteral("group title '%1'").arg(group->title()));
    }

    void judge_header(QHeaderView* header, const QRect& area)
    {
        const bool across = header->orientation() == Qt::Horizontal;
        for (int logical = 0; logical < header->count(); ++logical) {
            if (header->isSectionHidden(logical) || header->sectionSize(logical) < 4)
                continue;
            // The viewport position already takes scrolling into account, so a section scrolled
            // away falls outside `area` and is dropped by the intersection below.
            const int at = header->sectionViewportPosition(logical);
            const QRect local = across ? QRect(at, 0, header->sectionSize(logical), header->height())
                                       : QRect(0, at, header->width(), header->sectionSize(logical));
            const QRect rect = QRect(header->mapTo(dialog_, local.topLeft()), local.size()) & area;
            if (rect.isEmpty())
                continue;
            // Each section has a ground of its own, so one section left in the other theme's
            // colours is not outvoted by its neighbours.
            const QRgb behind = ground(image_, rect);
            expect_ground(behind, QStringLiteral("header section %1").arg(logical));
            // The text rectangle is drawn in by one pixel on each side, because the line between
            // two sections could otherwise count as ink and hide an unreadable title.
            if (!header->model()->headerData(logical, header->orientation()).toString().isEmpty())
                expect_text(rect.adjusted(1, 1, -1, -1), QStringLiteral("header section %1").arg(logical), behind);
        }
        // What the header shows past its last section is part of it as well.
        const int end = header->length() - header->offset();
        // With sections 220 pixels long in a header 300 wide and no scrolling, the rest starts at
        // 220 and is 80 wide. When the sections overflow the header the width comes out negative
        // and the test below skips it.
        const QRect rest = across ? QRect(end, 0, header->width() - end, header->height())
                                  : QRect(0, end, header->width(), header->height() - end);
        if ((across ? rest.width() : rest.height()) >= 4) {
            const QRect rect = QRect(header->mapTo(dialog_, rest.topLeft()), rest.size()) & area;
            if (!rect.isEmpty())
                expect_ground(ground(image_, rect), QStringLiteral("the header past its last section"));
        }
    }

    void judge_field(QWidget* field, const QRect& area)
    {
        if (area.width() < 6 || area.height() < 6)
            return;
        // Two pixels are cut off on each side to keep the frame and the focus edge out of the
        // count, for the ground here and for the text further down.
        const QRgb behind = ground(image_, area.adjusted(2, 2, -2, -2));
        expect_ground(behind, what(field));
        // An empty field is judged on its ground alone, since looking for ink in it would report a
        // fault where nothing is written. Placeholder text counts as text for line edits and plain
        // text edits and is held to the full text contrast. Item views leave through judge_rows,
        // where each row finds its own ground.
        bool has_text = false;
        if (auto* line = qobject_cast<QLineEdit*>(field))
            has_text = !line->text().isEmpty() || !line->placeholderText().isEmpty();
        else if (auto* combo = qobject_cast<QComboBox*>(field))
            has_text = !combo->currentText().isEmpty();
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(field))
            has_text = !spin->text().isEmpty();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(field))
            has_text = !plain->toPlainText().trimmed().isEmpty() || !plain->placeholderText().isEmpty();
        else if (auto* rich = qobject_cast<QTextEdit*>(field))
            has_text = !rich->toPlainText().trimmed().isEmpty();
        else if (auto* view = qobject_cast<QAbstractItemView*>(field))
            return judge_rows(view, area);
        if (has_text)
            expect_text(area.adjusted(2, 2, -2, -2), what(field), behind);
    }

    // The first rows of a view that are neither selected nor current (both tinted by the
    // style), each against its own ground.
    void judge_rows(QAbstractItemView* view, const QRect& area)
    {
        const QAbstractItemModel* model = view->model();
        if (!model || model->columnCount() == 0)
            return;
        // Up to six rows are judged. Rows that are skipped do not use up the count, so a selected
        // first row just moves the check further down. Only the first column and the top level of
        // a tree are looked at.
        int judged = 0;
        for (int row = 0; row < model->rowCount() && judged < 6; ++row) {
            const QModelIndex index = model->index(row, 0);
            // Without a current index its row is -1, which equals no row here, so nothing is left
            // out on that account.
            if (index.data().toString().trimmed().isEmpty() || view->selectionModel()->isSelected(index) ||
                index.row() == view->currentIndex().row() || !(index.flags() & Qt::ItemIsEnabled))
                continue;
            // A row scrolled out of view has no overlap with the area, so the height test below
            // drops it along with rows cut to a sliver.
            const QRect cell = view->visualRect(index);
            const QRect rect = QRect(view->viewport()->mapTo(dialog_, cell.topLeft()), cell.size()) & area;
            if (rect.height() < 6)
                continue;
            expect_text(rect, QStringLiteral("%1 row %2").arg(what(view)).arg(row));
            ++judged;
        }
    }

    // Every free check box is grabbed once in each state: the empty one must show its edge,
    // and the ticked one must carry more mark than the empty one.
    void judge_check_boxes()
    {
        QList<QCheckBox*> boxes;
        for (QCheckBox* box : dialog_->findChildren<QCheckBox*>())
            if (!shown(box).isEmpty() && box->isEnabled())
                boxes.append(box);
        if (boxes.isEmpty())
            return;
        // All boxes are switched together, so two grabs serve for any number of them. Signals are
        // blocked because a dialog may react to a tick by enabling or filling other widgets, and
        // the two grabs should differ by the ticks alone.
        const auto set_all = [&](bool ticked) {
            for (QCheckBox* box : boxes) {
                const QSignalBlocker quiet(box);
                box->setChecked(ticked);
            }
            return dialog_->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        // Noted before the first change and restored below with signals blocked, so the dialog's
        // own code never hears that its boxes were touched.
        QHash<QCheckBox*, bool> before;
        for (QCheckBox* box : boxes)
            before.insert(box, box->isChecked());
        const QImage empty = set_all(false);
        const QImage ticked = set_all(true);
        save(QStringLiteral("unticked"), empty);
        for (QCheckBox* box : boxes) {
            const QSignalBlocker quiet(box);
            box->setChecked(before.value(box));
        }
        for (QCheckBox* box : boxes) {
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect local = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const QRect indicator = QRect(box->mapTo(dialog_, local.topLeft()), local.size());
            // The ground comes from the whole check box in the unticked grab and serves for both
            // images. Taken from the ticked indicator it could be the accent colour that fills it,
            // and the fill would then not count as a mark.
            const QRgb behind = ground(empty, QRect(box->mapTo(dialog_, QPoint()), box->size()));
            // One pixel more on each side takes in an edge that the style draws right on the
            // border of the indicator.
            expect_marks(empty, ticked, indicator.adjusted(-1, -1, 1, 1), behind, what(box));
        }
    }

    void expect_marks(const QImage& empty, const QImage& ticked, const QRect& rect, QRgb behind, const QString& where)
    {
        // Both counts use the same rectangle and the same ground, so their difference comes from
        // the tick alone.
        const int off = marked(empty, rect, behind);
        const int on = marked(ticked, rect, behind);
        const std::string head = name_.toStdString() + ", " + theme::scheme().toStdString() + ": " + where.toStdString();
        EXPECT_GT(off, 0) << head << ": an empty box does not stand out from " << hex(behind).toStdString() << " (edge "
                          << hex(ink(empty, rect, behind)).toStdString() << ")";
        // The ticked box needs a quarter more marked pixels than the empty one, and at least 8
        // more: 48 pixels of edge call for 60, while 20 call for 28, since a quarter of 20 is only
        // 5. The floor keeps a few stray pixels from passing for a tick.
        EXPECT_GE(on, off + std::max(8, off / 4)) << head << ": a ticked box (" << on << " marked pixels) reads like an empty one ("
                                                   << off << ") on " << hex(behind).toStdString();
    }

    // Check boxes in the cells of item views: a ticked and an empty cell of one column are
    // compared, each against its own ground.
    void judge_cell_boxes()
    {
        // Nothing is toggled here, as that would write to the model. A column is compared only if
        // it already holds a ticked and an empty cell in view; otherwise it is passed over.
        for (QAbstractItemView* view : dialog_->findChildren<QAbstractItemView*>()) {
            if (shown(view->viewport()).isEmpty() || !view->isEnabled() || !view->model())
                continue;
            const QAbstractItemModel* model = view->model();
            for (int column = 0; column < model->columnCount(); ++column) {
                QModelIndex on;
                QModelIndex off;
                for (int row = 0; row < model->rowCount(); ++row) {
                    const QModelIndex index = model->index(row, column);
                    const QVariant state = index.data(Qt::CheckStateRole);
                    // An invalid state means that the cell has no check box. Selected cells are
                    // left out because their tint changes the ground.
                    if (!state.isValid() || !(index.flags() & Qt::ItemIsEnabled) || view->selectionModel()->isSelected(index))
                        continue;
                    const QRect cell = view->visualRect(index);
                    // A cell cut by the edge of the viewport could lose part of its box, so it has
                    // to lie wholly inside. Of several cells in the same state the last one found
                    // is kept.
                    if (!view->viewport()->rect().contains(cell))
                        continue;
                    (state.value<Qt::CheckState>() == Qt::Checked ? on : off) = index;
                }
                if (!on.isValid() || !off.isValid())
                    continue;
                const auto rect_of = [&](const QModelIndex& index) {
                    // The cell is drawn in by two pixels so that grid lines are not counted as
                    // part of the box.
                    const QRect cell = view->visualRect(index).adjusted(2, 2, -2, -2);
                    return QRect(view->viewport()->mapTo(dialog_, cell.topLeft()), cell.size());
                };
                // Only the box's own square is compared, so that a text beside it does not count.
                const QRect a = rect_of(on);
                const QRect b = rect_of(off);
                // The two cells lie in different rows, which may be shaded alternately, so each
                // gets its own ground.
                const QRgb behind_on = ground(image_, a);
                const QRgb behind_off = ground(image_, b);
                const int side = std::min(a.height(), 18);
                const auto square = [side, &view](const QRect& r, const QModelIndex& index) {
                    // A box without text is looked for in the middle of the cell, one with text at
                    // the left edge with four pixels to spare. For a cell rectangle 100 wide
                    // starting at x = 50 and a side of 18, the square starts at 90 in the first
                    // case; in the second it starts at 50 and is 22 wide.
                    const bool alone = index.data(Qt::DisplayRole).toString().isEmpty();
                    const int left = alone ? r.center().x() - side / 2 : r.left();
                    Q_UNUSED(view);
                    return QRect(left, r.center().y() - side / 2, alone ? side : std::min(r.width(), side + 4), side);
                };
                const std::string head = name_.toStdString() + ", " + theme::scheme().toStdString() + ": the boxes of column " +
                                         std::to_string(column) + " of " + what(view).toStdString();
                const int off_marks = marked(image_, square(b, off), behind_off);
                const int on_marks = marked(image_, square(a, on), behind_on);
                EXPECT_GT(off_marks, 0) << head << ": an empty box does not stand out from " << hex(behind_off).toStdString()
                                        << " (edge " << hex(ink(image_, square(b, off), behind_off)).toStdString() << ")";
                EXPECT_GE(on_marks, off_marks + std::max(8, off_marks / 4))
                    << head << ": a ticked box (" << on_marks << " marked pixels) reads like an empty one (" << off_marks << ")";
            }
        }
    }

    void save(const QString& what, const QImage& image) const
    {
        // Pictures are written only when this variable names a folder, for looking at a failure by
        // eye. The "global commands" dialog under dark becomes global_commands-dark-grab.png, so
        // the themes do not overwrite each other.
        const QByteArray folder = qgetenv("EDIT_ORVEL_DIALOG_GRABS");
        if (folder.isEmpty())
            return;
        QString stem = name_;
        stem.replace(QLatin1Char(' '), QLatin1Char('_'));
        image.save(QDir(QString::fromLocal8Bit(folder)).filePath(QStringLiteral("%1-%2-%3.png").arg(stem, theme::scheme(), what)));
    }

    QDialog* dialog_;
    QString name_;
    QImage image_;
};

// Splits with the program's own line functions, since the test of the kept editors joins the lines
// again with their counterpart before writing them to a file.
QStringList testdata_lines(const char* name)
{
    QFile f(QStringLiteral(EDIT_ORVEL_TESTDATA "/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return core::text::split_lines(QString::fromUtf8(f.readAll()));
}

class DialogContrast : public WindowTest {
protected:
    using Family = DialogFamily;

    // Builds the list anew on each call, so the test asks for it after switching the theme.
    QList<Family> families() { return dialog_families(dir, plot_); }

    void judge(const Family& family)
    {
        // The pointer destroys the dialog at the end of this function. If it is a child of the
        // window, Qt takes it off the parent's list at that point, so it is not deleted a second
        // time.
        std::unique_ptr<QDialog> dialog(family.make(window.get()));
        dialog->show();
        // A fatal assertion leaves only this helper, so after a dialog that never appears the loop
        // goes on with the next family.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get())) << family.name;
        Judge(dialog.get(), QString::fromLatin1(family.name)).run();
        dialog->close();
    }

    // A unique_ptr cannot be copied, so dialog_families works on this very member, which lasts as
    // long as the test and thus longer than any dialog made in it.
    std::unique_ptr<PrfPlot> plot_;
};

// The window the dialogs are opened over has been switched to the theme, as the View menu
// does, and each dialog is made afterwards, as the commands make them.
TEST_F(DialogContrast, EveryDialogFamilyReadsInBothThemes)
{
    for (const char* scheme : {"light", "dark"}) {
        theme::set_preference(QString::fromLatin1(scheme));
        theme::refresh();
        for (const Family& family : families())
            judge(family);
    }
}

// Judges the toolkit dialog that `open` shows modally (a message box, a file or input
// dialog), as soon as it is drawn, and closes it.
bool judge_modal_while(const QString& name, const std::function<void()>& open)
{
    // open() does not return until its dialog is closed, so the judging has to happen inside the
    // dialog's own event loop, where this timer fires. The lambda captures locals by reference;
    // that holds because the timer dies with this function.
    bool judged = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (judged || !dialog || !dialog->isVisible())
            return;
        // Set before the judging, so that a later tick cannot judge or close a second time.
        judged = true;
        Judge(dialog, name).run();
        // Rejecting ends the modal loop and lets open() return. The answer it gives is of no
        // interest here.
        dialog->reject();
    });
    poll.start();
    open();
    return judged;
}

// The questions and file dialogs are the toolkit's own, made as each command asks: every
// kind the program shows is dressed as its dialogs are, over a window switched to the theme.
TEST_F(DialogContrast, EveryMessageBoxAndFileDialogReadsInBothThemes)
{
    // The file dialogs below start in the test's folder, and these files give their lists
    // something to show and to be judged on.
    file(QStringLiteral("a.qcf"), "Quartz\n");
    file(QStringLiteral("b.dat"), "10 20\n");
    DialogPrompter real;
    const struct {
        const char* name;
        std::function<void()> open;
    } kinds[] = {
        {"information", [&] { real.information(window.get(), QStringLiteral("No data file"), QStringLiteral("No data file is named for pattern 1.")); }},
        {"warning", [&] { real.warning(window.get(), QStringLiteral("Could not save file"), QStringLiteral("a.qcf:\nPermission denied")); }},
        {"question", [&] {
             real.question(window.get(), QStringLiteral("Unsaved changes"), QStringLiteral("Save the changes to a.qcf?"),
                               QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
         }},
        {"error", [&] {
             real.message(window.get(), MessageRequest{QMessageBox::Critical, QStringLiteral("Refinement failed"),
                                                           QStringLiteral("tsk9 could not be started."), QMessageBox::Ok, QMessageBox::Ok});
         }},
        {"plain", [&] {
             real.message(window.get(), MessageRequest{QMessageBox::NoIcon, QStringLiteral("Accept refinement"),
                                                           QStringLiteral("Keep the refined values?"), QMessageBox::Yes | QMessageBox::No,
                                                           QMessageBox::Yes});
         }},
        {"text input", [&] {
             InputRequest request;
             request.title = QStringLiteral("Rename");
             request.label = QStringLiteral("Name:");
             request.text = QStringLiteral("CeO2");
             real.input(window.get(), request);
         }},
        {"choice input", [&] {
             InputRequest request;
             request.kind = InputRequest::Kind::item;
             request.title = QStringLiteral("Phase");
             request.label = QStringLiteral("Phase:");
             request.items = {QStringLiteral("CeO2"), QStringLiteral("Si")};
             real.input(window.get(), request);
         }},
        {"number input", [&] {
             InputRequest request;
             request.kind = InputRequest::Kind::number;
             request.title = QStringLiteral("Step");
             request.label = QStringLiteral("Step:");
             request.value = 0.02;
             real.input(window.get(), request);
         }},
        {"open", [&] { real.open_files(window.get(), QStringLiteral("Open file"), dir.path(), QStringLiteral("Tessorak QCF (*.qcf);;All files (*)")); }},
        {"save as", [&] { real.save_file(window.get(), QStringLiteral("Save as"), dir.filePath(QStringLiteral("a.qcf")), QStringLiteral("Tessorak QCF (*.qcf)")); }},
        {"folder", [&] { real.files(window.get(), FileRequest{FileRequest::Mode::folder, QStringLiteral("Data folder"), dir.path(), QString()}); }},
    };
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const char* scheme : {"light", "dark"}) {
        window->set_theme(QString::fromLatin1(scheme));
        // The result is checked because a dialog that never came up would record no fault of its
        // own, and the kind would seem to pass unjudged.
        for (const auto& kind : kinds)
            EXPECT_TRUE(judge_modal_while(QString::fromLatin1(kind.name), kind.open)) << scheme << ", " << kind.name << ": nothing was shown";
    }
}

// A tooltip is a window of its own, which no palette of the editor reaches: it takes its look
// from the window of the widget it is shown for, the main window or a dialog, in either theme.
TEST_F(DialogContrast, TooltipsAreDrawnInTheThemeInForce)
{
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (const char* scheme : {"light", "dark"}) {
        window->set_theme(QString::fromLatin1(scheme));
        // Made after the switch, once for each theme, so the tooltip is asked for by a dialog that
        // belongs to the theme in force.
        FindReplaceDialog dialog(window.get());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        for (QWidget* owner : std::initializer_list<QWidget*>{window->toolbar, dialog.find_edit}) {
            QToolTip::showText(owner->mapToGlobal(QPoint(4, 4)), QStringLiteral("Open a file"), owner);
            QWidget* tip = nullptr;
            // The tooltip is a private label of Qt that can only be found by its object name among
            // the top-level windows. It need not be up when showText returns, so the search is
            // repeated until it is visible or the wait runs out.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible())
                        tip = w;
                return tip != nullptr;
            })) << scheme;
            const QImage image = tip->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QRgb behind = ground(image, image.rect());
            EXPECT_TRUE(belongs_to_theme(behind)) << scheme << ": a tooltip of " << owner->metaObject()->className() << " lies on "
                                                  << hex(behind).toStdString();
            EXPECT_GE(contrast(ink(image, image.rect(), behind), behind), TEXT_CONTRAST) << scheme;
            // Hidden, the label may be deleted too.
            const QPointer<QWidget> shown(tip);
            QToolTip::hideText();
            // The next round searches by the same object name, so the old label must be gone first
            // or it would be judged in place of the new one. The guarded pointer turns null if Qt
            // deletes the label, which counts as gone.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }));
        }
        dialog.close();
    }
}

// The write-through editors are the window's own, kept open beside the editor.
TEST_F(DialogContrast, TheEditorsKeptBesideTheTextReadInBothThemes)
{
    window->open_path(file(QStringLiteral("ceria.qcf"), core::text::join_lines(testdata_lines("phase/two_phases.qcf")).toUtf8()));
    for (const char* scheme : {"light", "dark"}) {
        theme::set_preference(QString::fromLatin1(scheme));
        theme::refresh();
        // Each entry runs the window's command and then asks the window for the dialog it opened,
        // so the null check afterwards catches a command that declined to open one.
        const struct {
            const char* name;
            std::function<QDialog*()> open;
        } editors[] = {
            {"restraints", [&]() -> QDialog* { window->edit_restraints(); return window->restraints_dialog(); }},
            {"box limits", [&]() -> QDialog* { window->edit_box_limits(); return window->box_limits_dialog(); }},
            {"links", [&]() -> QDialog* { window->edit_links(); return window->link_editor_dialog(); }},
        };
        for (const auto& editor : editors) {
            QDialog* dialog = editor.open();
            ASSERT_NE(dialog, nullptr) << editor.name;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog)) << editor.name;
            Judge(dialog, QString::fromLatin1(editor.name)).run();
            // Closed and not deleted, because the pointer was only borrowed from the window. The
            // next theme runs the command again and takes whatever dialog the window then offers.
            dialog->close();
        }
    }
}

} // namespace dialog_contrast_test
} // namespace test_pattern_dialogs_theme
