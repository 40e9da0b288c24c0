// The document tab bar: italic labels for unsaved documents, themed close buttons, drags to the other view.
#pragma once

#include <QList>
#include <QPoint>
#include <QTabBar>
#include <optional>

class QStyleOptionTab;
class QToolButton;

namespace edit_orvel::ui {

// A tab bar whose marked tabs are drawn in italics; a mark belongs to its tab, not its position.
class ItalicTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit ItalicTabBar(QWidget* parent = nullptr);

    // Marks or unmarks the tab at `index`; repaints only when the mark changes.
    void set_italic(int index, bool italic);
    bool is_italic(int index) const;
    void clear_italics();
    // The label as drawn: the title shortened in its middle to the room its tab has.
    QString shown_text(int index) const;

    // Room for about this many average characters of a title before a tab stops shrinking
    // and the strip scrolls instead.
    static constexpr int MIN_TITLE_CHARS = 16;

Q_SIGNALS:
    // A tab pressed on this bar was released over another ItalicTabBar.
    void tab_moved_to_other_bar(edit_orvel::ui::ItalicTabBar* source, int index, edit_orvel::ui::ItalicTabBar* target);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void on_tab_moved(int from, int to);
    void on_close_clicked(QToolButton* button);
    QToolButton* make_close_button();
    bool dragging() const;
    QString italic_label(const QStyleOptionTab& option, int index) const;

    QList<bool> marks_;                // one per tab, kept in step with the tabs
    std::optional<int> pressed_index_; // the tab under the last left-button press
    QPoint press_pos_;
};

} // namespace edit_orvel::ui

#include <QTabWidget>

namespace edit_orvel::ui {

class EmptyViewHint;

// A tab widget of documents wearing an ItalicTabBar; without documents it says how to
// open or drop a file.
class DocumentTabs : public QTabWidget {
    Q_OBJECT
public:
    explicit DocumentTabs(QWidget* parent = nullptr);
    ItalicTabBar* italic_bar() const { return bar_; }
    EmptyViewHint* empty_hint() const { return hint_; }

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place_hint();

    ItalicTabBar* bar_ = nullptr;
    EmptyViewHint* hint_ = nullptr;
};

} // namespace edit_orvel::ui
