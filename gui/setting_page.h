#pragma once
#include "template_page.h"

namespace kxr::gui {

// "Setting": the board's parameters. Its controls arrive with that work; until then it is an empty page of its
// template's size, so the tab control carries all four pages.
class CSettingPage : public CTemplatePage {
    Q_OBJECT
public:
    explicit CSettingPage(QWidget* parent = nullptr);
};

}  // namespace kxr::gui
