#pragma once
class QWidget;

namespace kxr::gui {

// Enter and Escape never confirm or close a window of this program: a key-down of either is
// swallowed before it reaches any control of the window (including its open drop-down lists).
void SwallowEnterEscape(QWidget* window);

}  // namespace kxr::gui
