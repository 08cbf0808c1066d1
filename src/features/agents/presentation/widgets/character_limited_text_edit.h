#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

class QLabel;

namespace tovan {

// A multi-line outlined text field with a length limit in user-perceived characters: typing or pasting past
// the limit keeps only what fits, and a counter "used/limit" sits under the field's end, with an optional
// error line at its start. It grows from its minimum to its maximum number of lines, then scrolls.
class CharacterLimitedTextEdit : public QWidget {
  Q_OBJECT
 public:
  CharacterLimitedTextEdit(int maxLength, int minLines, int maxLines, QWidget* parent = nullptr);

  QPlainTextEdit* editor() const { return m_editor; }
  QString text() const { return m_editor->toPlainText(); }
  // Sets the text as given (a text already past the limit is kept).
  void setText(const QString& text);
  void setPlaceholderText(const QString& text);
  // An empty text hides the error line and the error outline.
  void setErrorText(const QString& text);
  QString errorText() const;
  QString counterText() const;

  // User-perceived characters (grapheme clusters) of the text.
  static qsizetype graphemeCount(const QString& text);
  // The first count grapheme clusters of the text.
  static QString leadingGraphemes(const QString& text, qsizetype count);

 Q_SIGNALS:
  void textEdited(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void handleContentsChange(int position, int removed, int added);
  void handleTextChanged();
  void updateCounter();
  void updateHeight();
  void restyle();

  QPlainTextEdit* m_editor;
  QLabel* m_error;
  QLabel* m_counter;
  int m_maxLength;
  int m_minLines;
  int m_maxLines;
  QString m_accepted;
  int m_changePosition = 0;
  int m_changeAdded = 0;
  bool m_adjusting = false;
};

}  // namespace tovan
