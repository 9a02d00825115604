#pragma once
#include "template_page.h"

namespace kxr::gui {

// "OtherFunction": direct commands and the MODBUS test. Its controls arrive with that work; until then it is an empty page of its
// template's size, so the tab control carries all four pages.
class COtherFunctionPage : public CTemplatePage {
    Q_OBJECT
public:
    explicit COtherFunctionPage(QWidget* parent = nullptr);
};

}  // namespace kxr::gui
