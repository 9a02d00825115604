#pragma once
#include <QString>
#include <QWidget>

#include "template_builder.h"

namespace kxr::gui {

// A child page of the main window's tab control, built from its template. Each page class
// derives from it and creates its own controls' classes through the factories.
class CTemplatePage : public QWidget {
    Q_OBJECT
  public:
    CTemplatePage(const QString& templateName, QWidget* parent,
                  const ControlFactories& custom = {});
    const DluMetrics& Metrics() const { return metrics_; }

  private:
    DluMetrics metrics_;
};

}  // namespace kxr::gui
