#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;

namespace tovan {

class ProfileEditViewModel;
class V4IconButton;

// "设置昵称": the nickname field over the profile's view model, with "取消" and "完成" ("保存中..." while any save
// runs). The field's text is the view model's nickname as typed. Its route ends with true after a save and false
// after a cancel.
class ProfileNameEditPage : public QWidget {
  Q_OBJECT
 public:
  ProfileNameEditPage(ProfileEditViewModel* viewModel, std::function<QCoro::Task<void>()> save,
                      QWidget* parent = nullptr);

  QLineEdit* field() const { return m_field; }
  QPushButton* cancelButton() const { return m_cancel; }
  QPushButton* doneButton() const { return m_done; }
  V4IconButton* clearButton() const { return m_clear; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QCoro::Task<void> save();
  void cancel();
  void refresh();
  void restyle();

  QPointer<ProfileEditViewModel> m_viewModel;
  std::function<QCoro::Task<void>()> m_save;
  QLineEdit* m_field;
  QPushButton* m_cancel;
  QPushButton* m_done;
  V4IconButton* m_clear;
};

}  // namespace tovan
