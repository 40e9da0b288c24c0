// The content of the "REFINEMENT HISTORY" dock: the archived states of the current control file.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace edit_orvel::ui {

class ItalicTabBar;

// Draws the statistics of every archived state of one file and loads a state back; until
// the archive exists it shows its placeholder with every control disabled.
class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    explicit HistoryPanel(QWidget* parent = nullptr);

    // Points the panel at a control file (nothing: no file or an unsaved tab) and refreshes.
    void set_document(const std::optional<QString>& qcf_path);
    const std::optional<QString>& document() const { return path_; }
    // Reads the archive again and redraws.
    void refresh();

    QSize sizeHint() const override;

Q_SIGNALS:
    void entry_activated(const QString& qcf_path, int entry_number);
    void status_message(const QString& text);

private:
    std::optional<QString> path_;
    ItalicTabBar* metric_tabs_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QPushButton* older_ = nullptr;
    QPushButton* newer_ = nullptr;
    QLabel* segment_label_ = nullptr;
    QCheckBox* log_scale_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* clear_ = nullptr;
};

} // namespace edit_orvel::ui
