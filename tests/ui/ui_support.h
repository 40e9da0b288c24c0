// Shared helpers of the interface tests: a prompter answered from a script, isolated settings.
#pragma once

#include "ui/prompter.h"

#include <QList>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <deque>
#include <functional>

namespace edit_orvel::ui::test_support {

// Answers every question from queues and records what was asked. A question asked with
// an empty queue is answered as if cancelled (Cancel, no file, no input).
class ScriptedPrompter : public Prompter {
public:
    QMessageBox::StandardButton message(QWidget* parent, const MessageRequest& request) override;
    QStringList files(QWidget* parent, const FileRequest& request) override;
    std::optional<QVariant> input(QWidget* parent, const InputRequest& request) override;
    int exec(QDialog& dialog) override;

    std::deque<QMessageBox::StandardButton> buttons;
    std::deque<QStringList> chosen_files;
    std::deque<std::optional<QVariant>> inputs;
    // Runs a dialog handed to exec(); without it every dialog answers Rejected at once.
    std::function<int(QDialog&)> on_exec;

    QList<MessageRequest> messages;
    QList<FileRequest> file_requests;
    QList<InputRequest> input_requests;
};

// Writes `bytes` to `name` inside `dir` and answers the file's absolute path.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);
QByteArray read_file(const QString& path);
// The console block of one least-squares cycle as the program prints it.
QString cycle_block(int number, double chi2);
// Points the settings store of this process at a fresh folder and forgets every key.
void reset_settings();

// Every region a widget paints while the watch stands, joined, and how many paints came.
struct PaintWatch : QObject {
    explicit PaintWatch(QWidget* watched) : view(watched) { view->installEventFilter(this); }
    ~PaintWatch() override { view->removeEventFilter(this); }
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == view && event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        return false;
    }
    QWidget* view;
    QRegion painted;
    int paints = 0;
};

// Waits, up to `ms`, until `view` has painted what it was last asked to (at least once) and
// passes of the event loop that follow bring it no paint more: a watch set up afterwards
// sees only the paints that later changes ask for, however slowly the first one comes.
bool wait_for_paints_done(QWidget* view, int ms = 10000);

} // namespace edit_orvel::ui::test_support
