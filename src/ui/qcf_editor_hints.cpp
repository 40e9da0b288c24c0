// Keyword hints of the control-file editor: completion in command blocks, hover definitions,
// and the routing of keys between completion, column selection and focus mode.
#include "ui/qcf_editor.h"

#include "core/highlighting.h"
#include "ui/widgets/definition_popup.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBlock>
#include <QToolTip>

namespace edit_orvel::ui {

const core::hints::Hints& QcfEditor::hints()
{
    static const core::hints::Hints dictionary = core::hints::load();
    return dictionary;
}

void QcfEditor::setup_completer()
{
    completer_ = new QCompleter(this);
    completer_->setModel(new QStringListModel(core::highlighting::autocomplete_words(), completer_));
    completer_->setCompletionMode(QCompleter::PopupCompletion);
    completer_->setCaseSensitivity(Qt::CaseInsensitive);
    completer_->setModelSorting(QCompleter::UnsortedModel);
    completer_->setWidget(this);
    connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, &QcfEditor::insert_completion);
}

QString QcfEditor::word_before_caret() const
{
    const QTextCursor c = textCursor();
    const QString text = c.block().text();
    int start = c.positionInBlock();
    while (start > 0 && is_word_char(text[start - 1]))
        --start;
    return text.mid(start, c.positionInBlock() - start);
}

bool QcfEditor::caret_in_command_block() const
{
    // The line is inside a block when the line before it hands on a block state; the
    // first line never is, and a file that is not coloured has every state at 0.
    const QTextBlock previous = textCursor().block().previous();
    return previous.isValid() && previous.userState() > 0;
}

void QcfEditor::update_completion()
{
    QAbstractItemView* popup = completer_->popup();
    const QString prefix = word_before_caret();
    // A word already typed out whole needs no list: Enter then starts the next line
    // instead of taking the word again.
    if (prefix.isEmpty() || !caret_in_command_block() || core::highlighting::is_whole_keyword(prefix)) {
        popup->hide();
        return;
    }
    if (prefix != completer_->completionPrefix()) {
        completer_->setCompletionPrefix(prefix);
        popup->setCurrentIndex(completer_->completionModel()->index(0, 0));
    }
    if (completer_->completionCount() == 0) {
        popup->hide();
        return;
    }
    QRect rect = cursorRect();
    rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
    completer_->complete(rect);
}

void QcfEditor::insert_completion(const QString& word)
{
    QTextCursor c = textCursor();
    const int length = int(word_before_caret().size());
    c.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, length);
    c.insertText(word);
    setTextCursor(c);
}

void QcfEditor::keyPressEvent(QKeyEvent* event)
{
    const bool completing = completer_ && completer_->popup()->isVisible();
    if (completing) {
        // These keys belong to the open list: the completer acts on them once the editor
        // has declined them.
        switch (event->key()) {
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            event->ignore();
            return;
        default:
            break;
        }
    }
    if (column_block()) {
        if (handle_column_key(event)) {
            event->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Escape && is_focused() && !completing) {
        clear_focus();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
    update_completion();
}

// --- hover definitions ----------------------------------------------------------------------

QString QcfEditor::word_at(const QPoint& point) const
{
    const QTextCursor c = cursorForPosition(point);
    const QTextBlock block = c.block();
    const QString text = block.text();
    const int column = c.positionInBlock();
    if (text.isEmpty() || column > text.size())
        return {};
    // The blank area right of a short line explains nothing, although the nearest text
    // position is the line's last character.
    QTextCursor first(block);
    QTextCursor end(block);
    end.movePosition(QTextCursor::EndOfBlock);
    if (point.x() < cursorRect(first).left() || point.x() > cursorRect(end).left())
        return {};
    const auto run_around = [&](auto belongs) {
        int from = column;
        int to = column;
        while (from > 0 && belongs(text[from - 1]))
            --from;
        while (to < text.size() && belongs(text[to]))
            ++to;
        return text.mid(from, to - from);
    };
    const QString word = run_around([](QChar ch) { return is_word_char(ch); });
    const QString token = run_around([](QChar ch) { return !ch.isSpace(); });
    // A keyword with characters other than identifier characters ("Ext-Model") is found
    // when the whole blank-delimited token is that keyword.
    if (token != word && hints().contains(token))
        return token;
    return word;
}

std::optional<std::pair<QString, QString>> QcfEditor::definition_for(const QString& word) const
{
    if (word.isEmpty())
        return std::nullopt;
    const std::optional<QString> definition = hints().get(word);
    if (!definition || definition->trimmed().isEmpty())
        return std::nullopt;
    return std::pair{hints().original_spelling(word), definition->trimmed()};
}

bool QcfEditor::needs_popup(const QString& definition)
{
    if (definition.isEmpty())
        return false;
    return definition.size() > TOOLTIP_MAX_CHARS || definition.count(QLatin1Char('\n')) + 1 > TOOLTIP_MAX_LINES;
}

QString QcfEditor::tooltip_for(const QString& word) const
{
    const auto found = definition_for(word);
    if (!found || needs_popup(found->second))
        return {};
    return QStringLiteral("%1\n\n%2").arg(found->first, found->second);
}

DefinitionPopup* QcfEditor::definition_popup()
{
    if (!definition_popup_)
        definition_popup_ = new DefinitionPopup(this);
    return definition_popup_;
}

bool QcfEditor::show_definition(const QString& word, const QPoint& global_point)
{
    const auto found = definition_for(word);
    if (!found)
        return false;
    if (needs_popup(found->second)) {
        QToolTip::hideText();
        definition_popup()->show_definition(found->first, found->second, global_point);
    } else {
        QToolTip::showText(global_point, QStringLiteral("%1\n\n%2").arg(found->first, found->second), this);
    }
    return true;
}

void QcfEditor::hide_definition()
{
    QToolTip::hideText();
    if (definition_popup_)
        definition_popup_->hide();
}

bool QcfEditor::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (!show_definition(word_at(help->pos()), help->globalPos())) {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

} // namespace edit_orvel::ui
