/*
 * Turns a parsed dialog template into Qt widgets. BuildFromTemplate sets the window's font,
 * caption and size from the template's dialog units. It then creates each control in template
 * order, using the window's factory when the control's number has one and CreateControl otherwise.
 * Each numbered control is named by its number, so FindControl, and Control<T> through it, can
 * find it later among the window's direct children. Each template kind keyword maps onto one Qt
 * widget class.
 */
#include "template_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include "page_tab_ctrl.h"

namespace kxr::gui {
namespace {

QWidget* CreateControl(const TemplateControl& c, QWidget* parent) {
    const QString& k = c.kind;
    if (k == QLatin1String("PUSHBUTTON") || k == QLatin1String("DEFPUSHBUTTON")) {
        auto* b = new QPushButton(c.text, parent);
        // Auto-default is off, so only a DEFPUSHBUTTON acts as the default button.
        b->setAutoDefault(false);
        b->setDefault(k == QLatin1String("DEFPUSHBUTTON"));
        return b;
    }
    if (k == QLatin1String("CHECKBOX")) return new QCheckBox(c.text, parent);
    if (k == QLatin1String("LTEXT") || k == QLatin1String("CTEXT") || k == QLatin1String("RTEXT")) {
        auto* l = new QLabel(c.text, parent);
        const Qt::Alignment h = k == QLatin1String("CTEXT")   ? Qt::AlignHCenter
                                : k == QLatin1String("RTEXT") ? Qt::AlignRight
                                                              : Qt::AlignLeft;
        l->setAlignment(h | Qt::AlignTop);
        return l;
    }
    if (k == QLatin1String("EDIT")) {
        auto* e = new QLineEdit(c.text, parent);
        if (c.Has("CENTER")) e->setAlignment(Qt::AlignCenter);
        // The BORDER flag alone decides the frame; an edit without it is drawn flat.
        e->setFrame(c.Has("BORDER"));
        return e;
    }
    if (k == QLatin1String("COMBOBOX")) return new QComboBox(parent);
    if (k == QLatin1String("LISTVIEW")) {
        auto* t = new QTableWidget(parent);
        t->verticalHeader()->hide();
        return t;
    }
    if (k == QLatin1String("TAB")) return new CPageTabCtrl(parent);
    if (k == QLatin1String("GROUPBOX")) {
        auto* g = new QGroupBox(c.text, parent);
        // A frame drawn behind the controls it encloses; it never takes their clicks.
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        return g;
    }
    if (k == QLatin1String("PICTURE")) {
        auto* l = new QLabel(parent);
        // A picture's text is its bitmap number. For example, "130" gives ":/bitmaps/130.png", and
        // a non-numeric text becomes 0 through toInt.
        l->setPixmap(QPixmap(BitmapPath(c.text.toInt())));
        return l;
    }
    // Any kind not matched above becomes a progress bar.
    return new QProgressBar(parent);
}

}  // namespace

QString BitmapPath(int number) {
    return QStringLiteral(":/bitmaps/%1.png").arg(number);
}

DluMetrics BuildFromTemplate(QWidget* window, const DialogTemplate& t,
                             const ControlFactories& custom) {
    const QFont font = TemplateFont(t.fontFace, t.fontPoints);
    window->setFont(font);
    const DluMetrics m = MetricsForFont(font);
    if (!t.caption.isEmpty()) window->setWindowTitle(t.caption);
    const QSize size(DluToPixelsX(t.width, m), DluToPixelsY(t.height, m));
    // A style containing "child" marks a page that its parent may resize; any other window gets a
    // fixed size.
    if (t.style.contains(QLatin1String("child")))
        window->resize(size);
    else
        window->setFixedSize(size);

    for (const TemplateControl& c : t.controls) {
        // A control numbered -1 is never looked up among the factories and never gets a name, so
        // FindControl cannot reach it.
        auto f = c.id == -1 ? custom.end() : custom.find(c.id);
        QWidget* w = f != custom.end() ? f->second(window) : CreateControl(c, window);
        if (c.id != -1) w->setObjectName(QString::number(c.id));
        QRect r = DluToPixels(c.x, c.y, c.w, c.h, m);
        if (c.kind == QLatin1String("PICTURE")) {
            // A loaded picture takes its pixmap's own size; a missing bitmap keeps the converted
            // rectangle.
            if (auto* l = qobject_cast<QLabel*>(w); l && !l->pixmap().isNull())
                r.setSize(l->pixmap().size());
        } else if (c.kind == QLatin1String("COMBOBOX")) {
            // The template height is that of the dropped list; the box itself is one line.
            auto* cb = qobject_cast<QComboBox*>(w);
            const int lineHeight = cb->sizeHint().height();
            // Example: a 100 px dropped height, a 24 px line and a 16 px font give (100 - 24) / 16
            // = 4 visible items, never fewer than 1.
            cb->setMaxVisibleItems(
                std::max(1, (r.height() - lineHeight) / cb->fontMetrics().height()));
            r.setHeight(lineHeight);
        }
        w->setGeometry(r);
        // Lowering puts the group box under all its siblings, so the controls it encloses draw
        // over it wherever they come in the template.
        if (c.kind == QLatin1String("GROUPBOX")) w->lower();
        if (c.Has("HIDDEN")) w->hide();
        if (c.Has("DISABLED")) w->setEnabled(false);
    }
    return m;
}

QWidget* FindControl(const QWidget* window, int id) {
    // Direct children only, so a page's control with the same number is not found from the main
    // window.
    return window->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

}  // namespace kxr::gui
