#include "key_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace kxr::gui {
namespace {

constexpr const char* kSwallowProperty = "kxrSwallowEnterEscape";

// Sits in front of every event of the application, the way a dialog's message pre-translation
// sees every key before the control that has the focus.
class EnterEscapeFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
        for (QObject* o = watched; o; o = o->parent()) {
            if (o->property(kSwallowProperty).toBool()) return true;
        }
        return false;
    }
};

}  // namespace

void SwallowEnterEscape(QWidget* window) {
    static EnterEscapeFilter* filter = nullptr;
    if (!filter) {
        filter = new EnterEscapeFilter(qApp);
        qApp->installEventFilter(filter);
    }
    window->setProperty(kSwallowProperty, true);
}

}  // namespace kxr::gui
