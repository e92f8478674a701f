/*
 * Assembles a launcher window from the generated form, a main window that can be dragged and a
 * skin whose colour follows a paint counter. The pause button reads the run timer's own state to
 * choose between stopping and starting, so after the start button has stopped the run, the next
 * pause click starts it again.
 */
#include "testlauncher.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

WindowStandIn::WindowStandIn()
{
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
}

void WindowStandIn::mousePressEvent(QMouseEvent *event)
{
    // Pressing at (130, 110) on a window at (100, 100) stores (30, 10); the move handler subtracts
    // it, which keeps the grabbed point under the pointer.
    if (event->button() == Qt::LeftButton)
        m_grabOffset = event->globalPos() - pos();
}

void WindowStandIn::mouseMoveEvent(QMouseEvent *event)
{
    if (draggable && (event->buttons() & Qt::LeftButton))
        move(event->globalPos() - m_grabOffset);
}

SkinStandIn::SkinStandIn(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(parent->rect());
    lower();
}

void SkinStandIn::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(20, 20, 40, 40), QColor(m_paints % 256, 80, 40));
    if (animated)
        ++m_paints;
}

TestLauncher::TestLauncher()
{
    ui.setupUi(&window);
    // Has to come before the skin is made, which takes over its parent's size just once.
    ui.centralWidget->resize(window.size());
    skin = new SkinStandIn(ui.centralWidget);

    run = new QTimer(&window);
    run->setProperty("vexdocsDemoProgress", true);
    run->start(90);

    ui.btnStartStop->setText(QStringLiteral("Dừng Lại"));
    QObject::connect(ui.btnStartStop, &QAbstractButton::clicked, ui.btnStartStop, [this] {
        if (run->isActive()) {
            run->stop();
            ui.btnStartStop->setText(QStringLiteral("Chạy Lại"));
        } else {
            run->start();
            ui.btnStartStop->setText(QStringLiteral("Dừng Lại"));
        }
    });
    QObject::connect(ui.btnStartGame, &QAbstractButton::clicked, ui.btnStartGame, [this] {
        run->stop();
        ui.lblUpdateMsg2->setText(QStringLiteral("DEMO · Không khởi chạy game thật"));
    });
}
