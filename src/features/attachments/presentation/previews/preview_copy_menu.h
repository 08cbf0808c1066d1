#pragma once

#include <QPoint>
#include <functional>

class QWidget;

namespace tovan {

// The context menu of a document preview: "复制" (only with a selection) and "全选", in the theme's colours.
void execPreviewCopyMenu(QWidget* owner, const QPoint& globalPos, bool canCopy, const std::function<void()>& copy,
                         const std::function<void()>& selectAll);

}  // namespace tovan
