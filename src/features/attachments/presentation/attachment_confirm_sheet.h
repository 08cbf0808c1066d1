#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "features/attachments/domain/local_attachment_file.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tovan {

class AppDialogActions;

// Confirms one picked file before it is sent: its name (2 lines at most), MIME type and size, a caption field
// ("文字说明", 1 to 3 lines, Enter starts a new line) and the buttons "重新选择", "取消" and "发送". "发送" hands
// the caption exactly as typed, also when empty. The host owns the three actions.
class AttachmentConfirmSheet : public QWidget {
  Q_OBJECT
 public:
  AttachmentConfirmSheet(LocalAttachmentFile file, std::function<void()> onReselect, std::function<void()> onCancel,
                         std::function<void(QString caption)> onSend, QWidget* parent = nullptr);

  // "application/pdf · 1.0 MB".
  static QString detailText(const LocalAttachmentFile& file);

  QPlainTextEdit* captionField() const { return m_caption; }
  QPushButton* reselectButton() const { return m_reselect; }
  QPushButton* cancelButton() const;
  QPushButton* sendButton() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();
  void fitCaptionHeight();

  LocalAttachmentFile m_file;
  QLabel* m_name;
  QLabel* m_detail;
  QLabel* m_captionLabel;
  QPlainTextEdit* m_caption;
  QPushButton* m_reselect;
  AppDialogActions* m_actions;
};

}  // namespace tovan
