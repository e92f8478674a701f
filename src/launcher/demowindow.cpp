#include "launcher/demowindow.h"

#include "review/vexdocsreview.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWebView>

namespace {

// Presses on controls and inside the news panel belong to them: buttons must
// click and news links must stay clickable.
bool isPressTarget(QObject *watched)
{
    if (qobject_cast<QAbstractButton *>(watched))
        return true;
    return qobject_cast<QWebView *>(watched) || watched->inherits("QWebView");
}

bool liesInsideWebView(QObject *watched, const QObject *window)
{
    for (QObject *object = watched; object && object != window; object = object->parent()) {
        if (qobject_cast<QWebView *>(object))
            return true;
    }
    return false;
}

} // namespace

DemoWindow::DemoWindow()
    : QMainWindow(nullptr, Qt::WindowFlags())
{
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    QCoreApplication::instance()->installEventFilter(this);
    installVexdocsReview(this);
}

DemoWindow::~DemoWindow()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool DemoWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application and sees every event of every object:
    // anything that is not a widget of this window leaves at once.
    if (!watched || !watched->isWidgetType() || static_cast<QWidget *>(watched)->window() != this)
        return false;

    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonRelease)
        m_dragging = false; // never consumed: the pressed widget still sees its release

    if (type == QEvent::MouseMove && m_dragging) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() & Qt::LeftButton) {
            // move() places a top-level window by its frame, which is where the
            // offset was measured, so the window keeps its distance to the cursor.
            move(mouse->globalPos() - m_dragOffset);
            return true;
        }
        m_dragging = false; // the release happened outside our sight
    }

    if (type == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && !isPressTarget(watched)) {
            if (liesInsideWebView(watched, this))
                return false;
            m_dragging = true;
            m_dragOffset = mouse->globalPos() - frameGeometry().topLeft();
            return true;
        }
    }

    return QMainWindow::eventFilter(watched, event);
}
