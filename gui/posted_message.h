#pragma once
#include <QCoreApplication>
#include <QEvent>

namespace kxr::gui {

// A message a worker posts to a window (WM_PACK_DATA, WM_READ_STATUS, ...): queued in the
// window's event queue and handled on its thread, in the order posted.
class PostedMessage : public QEvent {
  public:
    explicit PostedMessage(int message) : QEvent(Type()), message_(message) {}
    int Message() const { return message_; }
    static QEvent::Type Type() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

  private:
    int message_;
};

// Safe from any thread while the target lives.
inline void PostMessageTo(QObject* target, int message) {
    QCoreApplication::postEvent(target, new PostedMessage(message));
}

}  // namespace kxr::gui
