#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <optional>

#include "core/async/one_shot.h"
#include "shared/widgets/modal_card.h"

namespace tovan {

class AgentNicknameEditViewModel;
class AgentNicknameInput;

// The modal "修改智能体昵称" dialog in the window's overlay: the nickname input (focused on opening) and the
// "取消" / "保存" row. Saving a blank nickname keeps it open with the error under the field, a toast and the
// focus back in the field; saving anything else closes it with the trimmed text. Cancel, a press on the
// barrier and Escape close it with none. Keys: "agentNicknameEditDialog", "-cancel" and "-save" after it.
class AgentNicknameEditDialog : public ModalCard {
  Q_OBJECT
 public:
  AgentNicknameEditDialog(OverlayLayer* overlay, const QString& nickname, OneShot<std::optional<QString>> answer);
  ~AgentNicknameEditDialog() override;

  AgentNicknameEditViewModel* viewModel() const { return m_viewModel; }
  AgentNicknameInput* input() const { return m_input; }
  void submit();
  void cancel() { finish(std::nullopt); }

 protected:
  void dismissed() override { cancel(); }

 private:
  void finish(std::optional<QString> nickname);
  void syncFromViewModel();

  OneShot<std::optional<QString>> m_answer;
  AgentNicknameEditViewModel* m_viewModel;
  AgentNicknameInput* m_input;
  bool m_closed = false;
};

// Shows the dialog over the context's window; answers the trimmed nickname when saved, none otherwise (also
// without an overlay to show it in).
QCoro::Task<std::optional<QString>> showAgentNicknameEditDialog(QWidget* context, QString nickname);

}  // namespace tovan
