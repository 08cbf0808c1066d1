#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <functional>

#include "features/translation/domain/composer_settings.h"

namespace tovan {

class AnchoredPopup;

// The composer bar's translation control (key "chat-composer-translation-menu"): a translate icon with the chosen
// language's label (accent) or "翻译" (secondary), and a pop-up menu of "关闭自动翻译" and one "自动翻译为 …" entry
// per language. A choice hands the new settings to onChanged.
class ChatComposerTranslationControl : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kEntryHeight = 48;
  static constexpr int kDividerHeight = 16;

  explicit ChatComposerTranslationControl(std::function<void(ComposerSettings)> onChanged, QWidget* parent = nullptr);
  ~ChatComposerTranslationControl() override;

  void setSettings(const ComposerSettings& settings);
  const ComposerSettings& settings() const { return m_settings; }
  QString label() const;
  bool isActive() const { return m_settings.translatesAutomatically(); }

  void openMenu();
  bool isMenuOpen() const { return !m_popup.isNull(); }
  // The menu's entry values in order: "off", then each language's name.
  static QStringList entryValues();
  // Chooses the entry with that value, as a tap on it does.
  void choose(const QString& value);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void closeMenu();

  std::function<void(ComposerSettings)> m_onChanged;
  ComposerSettings m_settings;
  QPointer<AnchoredPopup> m_popup;
};

}  // namespace tovan
