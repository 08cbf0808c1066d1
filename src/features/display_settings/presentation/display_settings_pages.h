#pragma once

#include <qcoro/qcorotask.h>
#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "features/display_settings/domain/display_preferences.h"
#include "shared/widgets/icon_glyph.h"
#include "shared/widgets/v4_dropdown_button.h"

class QLabel;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace tovan {

class DisplayPreferencesController;

// A font choice of the display page; none is the system font.
struct DisplayFontPreset {
  QString label;
  std::optional<QString> fontFamily;

  static QList<DisplayFontPreset> all();
};

// A settings row at least 68 px high: icon, title and subtitle (one line each, elided) and a trailing mark (a
// filled accent check circle when selected, an empty circle when not) or a trailing control.
class DisplaySettingRow : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kMinHeight = 68;

  DisplaySettingRow(const IconGlyph& icon, const QString& title, const QString& subtitle, QWidget* parent = nullptr);

  // The default ink follows the theme's primary text; another colour is used as given (also for the icon).
  void setTitleColor(std::optional<QColor> color);
  // No mark at all (a row without a trailing view).
  void setShowsMark(bool shows);
  void setSelected(bool selected);
  bool isSelected() const { return m_selected; }
  // The control at the trailing end (the row takes ownership); the row then draws no mark.
  void setTrailing(QWidget* trailing);
  QWidget* trailing() const { return m_trailing; }
  QString title() const { return m_title; }
  QString subtitle() const { return m_subtitle; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int trailingWidth() const;

  IconGlyph m_icon;
  QString m_title;
  QString m_subtitle;
  std::optional<QColor> m_titleColor;
  bool m_showsMark = true;
  bool m_selected = false;
  QWidget* m_trailing = nullptr;
};

// The switch of the online translation row.
class DisplaySettingSwitch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit DisplaySettingSwitch(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {44, 26}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

struct DisplaySettingsPageOptions {
  // Runs the back button; none closes the page (pops the nearest navigator).
  std::function<void()> onBack;
  // The platform text scale (the larger of the system's and the Linux desktop's); none is 1.
  std::function<double()> platformTextScale;
};

// The translation section: online switch, engine, source and target language.
class DisplayTranslationPanel : public QWidget {
  Q_OBJECT
 public:
  using Run = std::function<void(std::function<QCoro::Task<void>()>)>;

  DisplayTranslationPanel(DisplayPreferencesController* controller, Run run, QWidget* parent = nullptr);
  void refresh(const DisplayPreferences& preferences);

  DisplaySettingSwitch* onlineSwitch() const { return m_online; }
  V4DropdownButton<TranslationEngine>* engineDropdown() const { return m_engine; }
  V4DropdownButton<TranslationLanguage>* sourceDropdown() const { return m_source; }
  V4DropdownButton<TranslationLanguage>* targetDropdown() const { return m_target; }

 private:
  DisplaySettingSwitch* m_online;
  V4DropdownButton<TranslationEngine>* m_engine;
  V4DropdownButton<TranslationLanguage>* m_source;
  V4DropdownButton<TranslationLanguage>* m_target;
};

// The common frame of the two pages: header with a back button, a scrolling list on the page background, the
// controller's notifications and the failure toast of a setting that could not be saved.
class DisplaySettingsPageBase : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kSaveFailed = QStringLiteral("设置保存失败，请稍后重试");

  DisplaySettingsPageBase(const QString& title, DisplayPreferencesController* controller,
                          DisplaySettingsPageOptions options, QWidget* parent);
  // Shows the controller's current preferences in every control.
  virtual void refresh() = 0;
  DisplayPreferencesController* controller() const { return m_controller; }

 protected:
  // Awaits the change; a failure shows the toast while the page exists and puts the controls back.
  void runSettingAction(std::function<QCoro::Task<void>()> action);
  QVBoxLayout* list() const { return m_list; }
  QWidget* section(const QString& title, const QList<QWidget*>& rows);
  void keyPressEvent(QKeyEvent* event) override;

  QPointer<DisplayPreferencesController> m_controller;
  DisplaySettingsPageOptions m_options;

 private:
  void back();

  QVBoxLayout* m_list;
};

// "显示与字体": summary, theme, font, font size, translation, preview and reset.
class DisplayFontSettingsPage : public DisplaySettingsPageBase {
  Q_OBJECT
 public:
  DisplayFontSettingsPage(DisplayPreferencesController* controller, DisplaySettingsPageOptions options = {},
                          QWidget* parent = nullptr);
  void refresh() override;

  QString summaryText() const;
  QList<DisplaySettingRow*> themeRows() const { return m_themeRows; }
  QList<DisplaySettingRow*> fontRows() const { return m_fontRows; }
  QSlider* sizeSlider() const { return m_slider; }
  QString currentSizeText() const;
  DisplayTranslationPanel* translationPanel() const { return m_translation; }
  DisplaySettingRow* resetRow() const { return m_reset; }

 private:
  QLabel* m_summary;
  QList<DisplaySettingRow*> m_themeRows;
  QList<DisplaySettingRow*> m_fontRows;
  QLabel* m_sizeValue;
  QSlider* m_slider;
  DisplayTranslationPanel* m_translation;
  QWidget* m_preview;
  DisplaySettingRow* m_reset;
};

// "翻译": the translation section alone.
class TranslationSettingsPage : public DisplaySettingsPageBase {
  Q_OBJECT
 public:
  TranslationSettingsPage(DisplayPreferencesController* controller, DisplaySettingsPageOptions options = {},
                          QWidget* parent = nullptr);
  void refresh() override;
  DisplayTranslationPanel* translationPanel() const { return m_translation; }

 private:
  DisplayTranslationPanel* m_translation;
};

}  // namespace tovan
