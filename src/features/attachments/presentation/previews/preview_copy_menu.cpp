/*
 * Builds a two-entry context menu in the owner's theme colours, runs it modally at a global
 * position and then calls the callback that belongs to the picked entry.
 */
#include "features/attachments/presentation/previews/preview_copy_menu.h"

#include <QMenu>

#include "shared/widgets/kit_style.h"
#include "shared/widgets/style_sheet_color.h"
#include "shared/widgets/v4_theme_colors.h"

namespace tovan {

void execPreviewCopyMenu(QWidget* owner, const QPoint& globalPos, bool canCopy, const std::function<void()>& copy,
                         const std::function<void()>& selectAll) {
  const V4ThemeColors colors = V4ThemeColors::of(owner);
  QMenu menu(owner);
  menu.setObjectName(QStringLiteral("preview-copy-menu"));
  menu.setFont(kitFont(14));
  // The five colours fill %1 to %5 in the order given, so a new placeholder must be added at the
  // matching place in both lists.
  menu.setStyleSheet(QStringLiteral("QMenu { color: %1; background: %2; border: 1px solid %3; padding: 4px; }"
                                    " QMenu::item { padding: 6px 24px 6px 16px; border-radius: 6px; }"
                                    " QMenu::item:selected { background: %4; }"
                                    " QMenu::item:disabled { color: %5; }")
                         .arg(styleSheetColor(colors.primaryText), styleSheetColor(colors.surface),
                              styleSheetColor(colors.border), styleSheetColor(colors.accentSoft),
                              styleSheetColor(colors.tertiaryText)));
  QAction* copyAction = menu.addAction(QStringLiteral("复制"));
  copyAction->setShortcut(QKeySequence::Copy);
  copyAction->setEnabled(canCopy);
  QAction* allAction = menu.addAction(QStringLiteral("全选"));
  allAction->setShortcut(QKeySequence::SelectAll);
  // Blocks in a nested event loop until the menu closes. A dismissed menu yields null, which
  // matches neither action, so nothing runs; an empty callback is skipped because calling it would
  // throw.
  QAction* chosen = menu.exec(globalPos);
  if (chosen == copyAction && copy) copy();
  if (chosen == allAction && selectAll) selectAll();
}

}  // namespace tovan
