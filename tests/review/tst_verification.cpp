#include "review/verification.h"

#include "appexit.h"
#include "launcher/demowindow.h"
#include "ui_updater.h"

#include <QtTest>

#include <memory>

namespace {

// Paints something new each time it is painted, like the launcher's animated
// skin, unless it is told to hold still.
class SkinStandIn : public QWidget
{
public:
    explicit SkinStandIn(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(parent->rect());
        lower();
    }
    bool animated = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(20, 20, 40, 40), QColor(m_paints % 256, 80, 40));
        if (animated)
            ++m_paints;
    }

private:
    int m_paints = 0;
};

QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_Verification : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void reportBytes_data();
    void reportBytes();

    void checks_data();
    void checks();
    void leavesWindowAsTheRunMadeIt();
    void replacesEarlierFiles();
    void unwrittenFileFailsTheRun_data();
    void unwrittenFileFailsTheRun();

private:
    int verify();

    QString m_previousFolder;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<DemoWindow> m_window;
    Ui_Updater m_ui;
    QTimer *m_run = nullptr;
    QTimer *m_repaint = nullptr;
    SkinStandIn *m_skin = nullptr;
};

// A launcher window with just the behaviour that the verification exercises: a
// 90 ms update run that the pause button toggles and the start button stops, and
// a background that changes with every paint.
void tst_Verification::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_folder->path()));

    m_window = std::make_unique<DemoWindow>();
    m_ui.setupUi(m_window.get());
    m_ui.centralWidget->resize(m_window->size());
    m_skin = new SkinStandIn(m_ui.centralWidget);

    m_run = new QTimer(m_window.get());
    m_run->start(90);
    m_repaint = new QTimer(m_skin);
    m_repaint->start(40);

    m_ui.btnStartStop->setText(QStringLiteral("Dừng Lại"));
    QObject::connect(m_ui.btnStartStop, &QAbstractButton::clicked, m_ui.btnStartStop, [this] {
        if (m_run->isActive()) {
            m_run->stop();
            m_ui.btnStartStop->setText(QStringLiteral("Chạy Lại"));
        } else {
            m_run->start();
            m_ui.btnStartStop->setText(QStringLiteral("Dừng Lại"));
        }
    });
    QObject::connect(m_ui.btnStartGame, &QAbstractButton::clicked, m_ui.btnStartGame, [this] {
        m_run->stop();
        m_ui.lblUpdateMsg2->setText(QStringLiteral("DEMO · Không khởi chạy game thật"));
    });

    m_window->move(40, 30);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_Verification::cleanup()
{
    m_window.reset();
    QDir::setCurrent(m_previousFolder);
    m_folder.reset();
}

int tst_Verification::verify()
{
    return runUntilExit([this] { runVerification(m_window.get(), &m_ui); });
}

void tst_Verification::reportBytes_data()
{
    QTest::addColumn<bool>("checksPassed");
    QTest::addColumn<bool>("framesDiffer");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("all passed") << true << true
                                << QByteArray("{\n"
                                              "    \"animation_frames_differ\": true,\n"
                                              "    \"controls_drag_icon_alpha\": true,\n"
                                              "    \"passed\": true\n"
                                              "}\n");
    QTest::newRow("checks failed") << false << true
                                   << QByteArray("{\n"
                                                 "    \"animation_frames_differ\": true,\n"
                                                 "    \"controls_drag_icon_alpha\": false,\n"
                                                 "    \"passed\": false\n"
                                                 "}\n");
    QTest::newRow("frames equal") << true << false
                                  << QByteArray("{\n"
                                                "    \"animation_frames_differ\": false,\n"
                                                "    \"controls_drag_icon_alpha\": true,\n"
                                                "    \"passed\": false\n"
                                                "}\n");
    QTest::newRow("nothing passed") << false << false
                                    << QByteArray("{\n"
                                                  "    \"animation_frames_differ\": false,\n"
                                                  "    \"controls_drag_icon_alpha\": false,\n"
                                                  "    \"passed\": false\n"
                                                  "}\n");
}

void tst_Verification::reportBytes()
{
    QFETCH(bool, checksPassed);
    QFETCH(bool, framesDiffer);
    QFETCH(QByteArray, bytes);
    QCOMPARE(verificationReport(checksPassed, framesDiffer), bytes);
}

void tst_Verification::checks_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("checksPassed");
    QTest::addColumn<bool>("framesDiffer");

    QTest::newRow("sound window") << QString() << true << true;
    QTest::newRow("no icon") << "no icon" << false << true;
    QTest::newRow("opaque window") << "opaque" << false << true;
    QTest::newRow("radio buttons not exclusive") << "radio" << false << true;
    QTest::newRow("pause keeps its text") << "pause" << false << true;
    QTest::newRow("start shows no DEMO") << "start" << false << true;
    QTest::newRow("no drag filter") << "no drag" << false << true;
    QTest::newRow("drag by another distance") << "drag off" << false << true;
    QTest::newRow("still skin") << "still" << true << false;
    QTest::newRow("still skin and no icon") << "still, no icon" << false << false;
}

void tst_Verification::checks()
{
    QFETCH(QString, fault);
    QFETCH(bool, checksPassed);
    QFETCH(bool, framesDiffer);

    // Moves the window one pixel further than the cursor went, after the
    // window's own filter has moved it.
    class Overshoot : public QObject
    {
    public:
        explicit Overshoot(QWidget *window) : m_window(window) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == m_window && event->type() == QEvent::MouseButtonRelease)
                m_window->move(m_window->pos() + QPoint(1, 0));
            return false;
        }
        QWidget *m_window;
    } overshoot(m_window.get());

    if (fault.contains("no icon"))
        m_window->setWindowIcon(QIcon());
    if (fault == "opaque")
        m_window->setAttribute(Qt::WA_TranslucentBackground, false);
    if (fault == "radio")
        m_ui.rbtnResolution1024->setAutoExclusive(false);
    if (fault == "pause")
        m_ui.btnStartStop->disconnect();
    if (fault == "start")
        m_ui.btnStartGame->disconnect();
    if (fault == "no drag")
        qApp->removeEventFilter(m_window.get());
    if (fault == "drag off")
        qApp->installEventFilter(&overshoot);
    if (fault.contains("still"))
        m_skin->animated = false;

    const QPoint start = m_window->pos();
    const int code = verify();
    qApp->removeEventFilter(&overshoot);

    QCOMPARE(readFile("verification.json"), verificationReport(checksPassed, framesDiffer));
    QCOMPARE(code, checksPassed && framesDiffer ? 0 : 1);

    // A failed check stops nothing: every click, the drag and both frames happen.
    if (!fault.contains("drag"))
        QCOMPARE(m_window->pos(), start + QPoint(35, 20));
    QVERIFY(!m_run->isActive());
    const QImage frameA(QStringLiteral("verify-frame-a.png"));
    const QImage frameB(QStringLiteral("verify-frame-b.png"));
    QCOMPARE(frameA.size(), m_window->size());
    QCOMPARE(frameB.size(), m_window->size());
    QCOMPARE(frameA != frameB, framesDiffer);
}

void tst_Verification::leavesWindowAsTheRunMadeIt()
{
    QTimer other;
    other.setParent(m_window.get());
    other.start(91);

    QCOMPARE(verify(), 0);
    QVERIFY(m_ui.rbtnResolution1024->isChecked());
    QVERIFY(!m_ui.rbtnResolution800->isChecked());
    QCOMPARE(m_ui.btnStartStop->text(), QStringLiteral("Dừng Lại"));
    QVERIFY(m_ui.lblUpdateMsg2->text().startsWith("DEMO"));
    // Only the 90 ms update run is stopped; the skin's repaint timer and any
    // other timer keep going.
    QVERIFY(!m_run->isActive());
    QVERIFY(m_repaint->isActive());
    QVERIFY(other.isActive());
}

void tst_Verification::replacesEarlierFiles()
{
    for (const char *name : {"verification.json", "verify-frame-a.png", "verify-frame-b.png"}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(100000, 'x'));
    }
    QCOMPARE(verify(), 0);
    QCOMPARE(readFile("verification.json"), verificationReport(true, true));
    QCOMPARE(QImage(QStringLiteral("verify-frame-a.png")).size(), m_window->size());
    QCOMPARE(QImage(QStringLiteral("verify-frame-b.png")).size(), m_window->size());
    QCOMPARE(QDir::current().entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).size(), 3);
}

void tst_Verification::unwrittenFileFailsTheRun_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::newRow("frame A") << "verify-frame-a.png";
    QTest::newRow("frame B") << "verify-frame-b.png";
    QTest::newRow("report") << "verification.json";
}

void tst_Verification::unwrittenFileFailsTheRun()
{
    QFETCH(QString, blocked);
    // A folder in the way refuses the file whoever runs the test.
    QVERIFY(QDir().mkdir(blocked));

    QCOMPARE(verify(), 1);
    QVERIFY(QFileInfo(blocked).isDir());
    // Whatever could be written was, and the report tells what was measured.
    if (blocked != "verification.json")
        QCOMPARE(readFile("verification.json"), verificationReport(true, true));
    for (const QString &frame : {QStringLiteral("verify-frame-a.png"), QStringLiteral("verify-frame-b.png")}) {
        if (frame != blocked)
            QCOMPARE(QImage(frame).size(), m_window->size());
    }
}

QTEST_MAIN(tst_Verification)
#include "tst_verification.moc"
