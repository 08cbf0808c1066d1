#pragma once

class QWidget;

namespace tovan {

// A control inside a scrolled page (a slider, a list) takes wheel events only while it has the focus; otherwise
// the wheel scrolls the page around it. The control takes the focus on a click or Tab. For a list or any other
// scroll area the guard sits on its viewport, where the wheel arrives.
void takeWheelOnlyWhenFocused(QWidget* control);

}  // namespace tovan
