/*
 * Checks the review mode of the launcher window through what it leaves behind: digests, surveyed
 * texts and areas, pictures, a JSON report and an exit code. The simplest tests call the digest
 * and area helpers directly. Survey tests construct a review on a window and call
 * collectVisibleTexts before they read runtime() and controlsRegion(). Full runs go through
 * showTestLauncher and then runReview, which creates the review inside a running event loop and
 * returns the exit code. The output folder is passed in an environment variable, so a test sets it
 * before the review is constructed.
 */
#include "ceilings.h"
#include "review/vexdocsreview.h"

#include "appexit.h"
#include "launcherprocess.h"
#include "review/textchecks.h"
#include "standarderror.h"
#include "testfiles.h"
#include "testlauncher.h"
#include "ui_updater.h"

#include <QtTest>
#include <QTextCodec>
#include <QWebFrame>
#include <QWebView>

#include <memory>

namespace {

// ARGB32 keeps colour and alpha unmultiplied, so a nearly transparent test colour keeps its exact
// bytes. The size has to contain the furthest pixel the tests change, (60, 40).
QImage filledImage(QColor color)
{
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Hashes the raw pixel buffer. At 4 bytes a pixel a line has no padding, so for a 64 x 48 image
// exactly 64 * 48 * 4 = 12288 bytes count.
QByteArray sha256(const QImage &image)
{
    return QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes())),
        QCryptographicHash::Sha256);
}

bool loadPage(QWebView *view, const QString &html)
{
    // The spy exists before setHtml, so a load that finishes inside that call is already counted.
    // Waiting without looking at the count would then wait for a second signal that never comes.
    // The signal's own success flag is not looked at.
    QSignalSpy loaded(view, &QWebView::loadFinished);
    view->setHtml(html);
    return loaded.count() > 0 || loaded.wait(Ceiling::Step);
}

// Searches direct children only and gives null when no review is attached, which the arming tests
// use as the sign that the review has not started.
VexdocsPreviewReview *reviewOf(QWidget *window)
{
    const auto children = window->children();
    for (QObject *child : children) {
        if (auto *review = dynamic_cast<VexdocsPreviewReview *>(child))
            return review;
    }
    return nullptr;
}

// A file that cannot be opened, broken JSON and a root that is not an object all give an empty
// object, so such a failure shows up where the caller compares the keys.
QJsonObject readReport(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once for each row, with init and cleanup around every row.
class tst_VexdocsReview : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlAreaIsWidenedAndInWindowCoordinates();
    void digestIgnoresControls_data();
    void digestIgnoresControls();
    void digestOfBlankedFrame();

    void outputFolder_data();
    void outputFolder();
    void notArmedWithoutOption();
    void armedWindowShowsInvisibly();

    void surveysLauncherForm();
    void surveyOrderAndRegion();
    void newsCheck_data();
    void newsCheck();

    void capturesAndReports_data();
    void capturesAndReports();
    void folderThatCannotBeMadeEndsWith3_data();
    void folderThatCannotBeMadeEndsWith3();
    void pictureThatCannotBeSavedEndsWith3_data();
    void pictureThatCannotBeSavedEndsWith3();
    void reportThatCannotBeOpenedEndsWith4();
    void undecodableFolderEndsWith3WithoutWriting();
    void earlierReportGoesWhenTheFolderIsChosen_data();
    void earlierReportGoesWhenTheFolderIsChosen();

private:
    void showTestLauncher();
    int runReview();

    // Released last in cleanup, so the windows and the reviews they own are gone before the folder
    // is.
    std::unique_ptr<WorkingFolder> m_folder;
    // Null until showTestLauncher is called; runReview dereferences it without a check.
    std::unique_ptr<TestLauncher> m_launcher;
    // Windows built by the survey tests.
    std::unique_ptr<QWidget> m_window;
};

void tst_VexdocsReview::init()
{
    m_folder = std::make_unique<WorkingFolder>();
    QVERIFY(m_folder->isValid());
    // A value inherited from the shell that started the test would otherwise decide where the
    // review writes.
    qunsetenv("VEXDOCS_REVIEW_OUTPUT");
}

// Runs after a failed check too. A failing QVERIFY or QCOMPARE returns from the test at once, so
// anything that must be undone belongs here and not at the end of a test.
void tst_VexdocsReview::cleanup()
{
    m_window.reset();
    m_launcher.reset();
    qunsetenv("VEXDOCS_REVIEW_OUTPUT");
    m_folder.reset();
}

// Only asks for the window to be shown. A test that needs it on the screen before the event loop
// runs has to wait for its exposure, as surveysLauncherForm does.
void tst_VexdocsReview::showTestLauncher()
{
    m_launcher = std::make_unique<TestLauncher>();
    m_launcher->window.show();
}

// The review is created from inside the loop because a review that gives up at once asks the
// application to exit, and a request made before exec is forgotten. A run that never ends gives
// -1, which differs from the codes 0, 3 and 4 expected here.
int tst_VexdocsReview::runReview()
{
    return runUntilExit([this] { createReview(&m_launcher->window); });
}

void tst_VexdocsReview::controlAreaIsWidenedAndInWindowCoordinates()
{
    QWidget window;
    window.resize(300, 200);
    QWidget container(&window);
    container.setGeometry(100, 50, 150, 100);
    QLabel label(&container);
    label.setGeometry(10, 20, 30, 40);
    // The label starts at (100 + 10, 50 + 20) = (110, 70) in the window and is 30 x 40. Widening
    // by 8 pixels on every side gives (102, 62) and 46 x 56.
    QCOMPARE(controlArea(&label, &window), QRect(102, 62, 46, 56));
    QCOMPARE(controlArea(&container, &window), QRect(92, 42, 166, 116));
}

void tst_VexdocsReview::digestIgnoresControls_data()
{
    QTest::addColumn<QRegion>("controls");
    QTest::addColumn<QPoint>("changed");
    QTest::addColumn<bool>("digestChanges");

    // Covers x 10 to 29 and y 10 to 24. The rows probe both sides of that edge: (29, 24) is the
    // last pixel inside, (30, 24) and (29, 25) are the first ones outside.
    const QRegion control(QRect(10, 10, 20, 15));
    QTest::newRow("hover inside a control") << control << QPoint(15, 15) << false;
    QTest::newRow("a control's first pixel") << control << QPoint(10, 10) << false;
    QTest::newRow("a control's last pixel") << control << QPoint(29, 24) << false;
    QTest::newRow("skin right beside it") << control << QPoint(30, 24) << true;
    QTest::newRow("skin right below it") << control << QPoint(29, 25) << true;
    QTest::newRow("skin far away") << control << QPoint(60, 40) << true;
    const QRegion two = control + QRect(40, 30, 10, 10);
    QTest::newRow("inside the second control") << two << QPoint(45, 35) << false;
    // The point lies inside the bounding rectangle of the two controls but in neither of them, so
    // blanking the bounding rectangle instead of the region's own rectangles would fail this row.
    QTest::newRow("between two controls") << two << QPoint(35, 27) << true;
    QTest::newRow("empty region blanks nothing") << QRegion() << QPoint(15, 15) << true;
}

void tst_VexdocsReview::digestIgnoresControls()
{
    QFETCH(QRegion, controls);
    QFETCH(QPoint, changed);
    QFETCH(bool, digestChanges);

    const QImage frame = filledImage(QColor(120, 30, 20, 253));
    // The two frames differ in this one pixel, in colour and in alpha, so a changed digest can
    // come from nothing else.
    QImage other = frame;
    other.setPixelColor(changed, QColor(255, 240, 200, 45));

    const QByteArray before = backgroundDigest(frame, controls);
    // 32 bytes is a raw SHA-256 value; written as hexadecimal text it would have 64.
    QCOMPARE(before.size(), 32);
    QCOMPARE(backgroundDigest(other, controls) != before, digestChanges);
}

void tst_VexdocsReview::digestOfBlankedFrame()
{
    QImage frame = filledImage(QColor(120, 30, 20, 253));
    // One pixel outside the control differs from the fill, so the frame is not uniform and the
    // place of a pixel matters to the digest.
    frame.setPixelColor(0, 0, QColor(1, 2, 3, 4));
    const QImage untouched = frame;

    // Without controls the digest is that of the frame's own pixels.
    QCOMPARE(backgroundDigest(frame, QRegion()), sha256(frame));

    // With controls, of the frame with their pixels cleared to all-zero.
    const QRect control(5, 6, 7, 8);
    // The copy shares its pixels with the frame until the first setPixel detaches it, so the frame
    // itself stays as it was.
    QImage blanked = frame;
    // QRect's bottom() and right() are the last pixels inside, hence the <= in both loops: y runs
    // from 6 to 6 + 8 - 1 = 13, x from 5 to 11.
    for (int y = control.top(); y <= control.bottom(); ++y) {
        for (int x = control.left(); x <= control.right(); ++x)
            blanked.setPixel(x, y, 0);
    }
    QCOMPARE(backgroundDigest(frame, QRegion(control)), sha256(blanked));
    // Blanking has to happen on a copy; the caller's image must come out of backgroundDigest
    // unchanged.
    QCOMPARE(frame, untouched);
}

void tst_VexdocsReview::outputFolder_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("outputDir");
    QTest::addColumn<QString>("created");

    // The <cwd> mark is filled in by the test itself, because Qt Test builds the table before init
    // has run for the row, when the row's working folder does not exist yet.
    QTest::newRow("unset") << false << QString() << "<cwd>/vexdocs-review" << "<cwd>/vexdocs-review";
    QTest::newRow("empty, as if unset") << true << "" << "<cwd>/vexdocs-review" << "<cwd>/vexdocs-review";
    QTest::newRow("relative, nested") << true << "out/review" << "out/review" << "<cwd>/out/review";
    QTest::newRow("trailing separator") << true << "out/" << "out/" << "<cwd>/out";
    QTest::newRow("absolute") << true << "<cwd>/abs/review" << "<cwd>/abs/review" << "<cwd>/abs/review";
    QTest::newRow("blanks kept") << true << " out " << " out " << "<cwd>/ out ";
    // The path is expected back as it was given, while the folder appears where it leads:
    // "here/.." cancels out and leaves "there".
    QTest::newRow("not made absolute") << true << "./here/../there" << "./here/../there" << "<cwd>/there";
}

void tst_VexdocsReview::outputFolder()
{
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(QString, outputDir);
    QFETCH(QString, created);

    const QString cwd = QDir::currentPath();
    // When the row says unset, the variable stays absent as init left it, which is a different
    // case from the row that sets it to an empty value.
    if (set)
        qputenv("VEXDOCS_REVIEW_OUTPUT", value.replace("<cwd>", cwd).toLocal8Bit());
    QWidget window;
    // Constructing the review is enough to make the folder; no event loop runs here. The review is
    // a child of the window and is deleted with it.
    const auto *review = new VexdocsPreviewReview(&window);
    QCOMPARE(review->outputDir(), outputDir.replace("<cwd>", cwd));
    QVERIFY(QFileInfo(created.replace("<cwd>", cwd)).isDir());
}

void tst_VexdocsReview::notArmedWithoutOption()
{
    QMainWindow window;
    installVexdocsReview(&window);
    QCOMPARE(window.windowOpacity(), 1.0);
    QVERIFY(!window.testAttribute(Qt::WA_ShowWithoutActivating));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Gives a start that was put off to the event loop its chance to happen, so the checks below
    // do not pass merely by being early.
    QCoreApplication::processEvents();
    QVERIFY(!reviewOf(&window));
    QVERIFY(filesIn(QDir::currentPath()).isEmpty());
}

void tst_VexdocsReview::armedWindowShowsInvisibly()
{
    qputenv("VEXDOCS_REVIEW_OUTPUT", "out");
    QMainWindow window;
    Ui_Updater ui;
    ui.setupUi(&window);
    // Precondition for the check after show(): were the form not modal to begin with, finding the
    // window non-modal later would prove nothing.
    QCOMPARE(window.windowModality(), Qt::ApplicationModal);
    armVexdocsReview(&window);
    QCOMPARE(window.windowOpacity(), 0.0);
    QVERIFY(window.testAttribute(Qt::WA_ShowWithoutActivating));
    // Arming only prepares the window; no review exists before the window is shown.
    QVERIFY(!reviewOf(&window));

    window.show();
    // A modal window would be activated on X11 whatever it asks for.
    QCOMPARE(window.windowModality(), Qt::NonModal);
    QVERIFY(!QGuiApplication::modalWindow());
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The review starts with the first events, in the folder it was given.
    QTRY_VERIFY_WITH_TIMEOUT(reviewOf(&window), Ceiling::Step);
    QCOMPARE(reviewOf(&window)->outputDir(), QStringLiteral("out"));
    QVERIFY(QFileInfo(QStringLiteral("out")).isDir());
}

void tst_VexdocsReview::surveysLauncherForm()
{
    showTestLauncher();
    QWidget *window = &m_launcher->window;
    Ui_Updater &ui = m_launcher->ui;
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // The page has to be loaded before the survey, which reads the text the view holds at that
    // moment.
    QVERIFY(loadPage(ui.webView, QStringLiteral("<html><body><a href='demo:1'><small>18/11</small>"
                                                "Khai mở máy chủ Corvane</a></body></html>")));
    ui.lblUpdateMsg1->setText(QStringLiteral("Đang kết nối máy chủ cập nhật…"));
    ui.lblUpdateMsg2->setText(QStringLiteral("Đang kiểm tra phiên bản client"));
    auto *review = new VexdocsPreviewReview(window);
    review->collectVisibleTexts();

    // The visible controls in the order the form raises them; the progress bars
    // have no text, the hidden placeholders are left out.
    const QList<QWidget *> controls{ui.lblUpdateMsg2,          ui.btnStartGame,        ui.lblUpdateMsg1,
                                    ui.btnStartStop,           ui.btnExit,             ui.webView,
                                    ui.btnHide,                ui.btnBatAuto,          ui.downloadProgress_Total,
                                    ui.downloadProgress_Current, ui.rbtnResolution1024, ui.rbtnResolution800,
                                    ui.btnOpenConfigDlg,       ui.btnOpenAutoPK};
    const QString news = ui.webView->page()->mainFrame()->toPlainText();
    const QStringList texts{ui.lblUpdateMsg2->text(),
                            QStringLiteral("Bắt Đầu"),
                            ui.lblUpdateMsg1->text(),
                            ui.btnStartStop->text(),
                            QStringLiteral("×"),
                            news,
                            QStringLiteral("−"),
                            QStringLiteral("Auto Train"),
                            QStringLiteral("CỬA SỔ GAME LỚN"),
                            QStringLiteral("CỬA SỔ GAME NHỎ"),
                            QStringLiteral("Cấu Hình"),
                            QStringLiteral("Auto PK")};
    const QJsonObject runtime = review->runtime();
    QCOMPARE(jsonStrings(runtime.value("visible_texts")), texts);

    QRegion region;
    // The two progress bars count here although they give no text: 14 controls make up the region,
    // 12 of them appear in the texts.
    for (QWidget *control : controls)
        region += controlArea(control, window);
    QCOMPARE(review->controlsRegion(), region);

    QVERIFY(news.contains(QStringLiteral("Khai mở máy chủ Corvane")));
    QCOMPARE(runtime.value("news_ok"), QJsonValue(true));
    QCOMPARE(runtime.value("news_snippet").toString(), news.trimmed().left(120));
    QCOMPARE(jsonStrings(runtime.value("font_missing")), QStringList());
    QCOMPARE(runtime.value("font_ok"), QJsonValue(true));
    QVERIFY(!jsonStrings(runtime.value("font_families")).isEmpty());
    // QJsonObject gives its keys sorted. These six come from the survey alone; frames, window_icon
    // and the two background entries are found only in the report of a full run.
    QCOMPARE(runtime.keys(), (QStringList{"font_families", "font_missing", "font_ok", "news_ok", "news_snippet",
                                          "visible_texts"}));
}

// The window is never shown, so isVisible() is false for every widget in it. The survey has to
// judge visibility relative to the window, and must still drop the button whose parent alone is
// hidden.
void tst_VexdocsReview::surveyOrderAndRegion()
{
    m_window = std::make_unique<QWidget>();
    QWidget *window = m_window.get();
    window->resize(400, 300);
    auto place = [](QWidget *widget, int x, int y) {
        widget->setGeometry(x, y, 40, 20);
        return widget;
    };
    // Created first but expected last, because raise() below moves it to the end of its parent's
    // children.
    QWidget *raised = place(new QLabel(QStringLiteral("raised"), window), 300, 0);
    place(new QLabel(QString(), window), 0, 0);                              // empty label: nothing
    QWidget *button = place(new QPushButton(QString(), window), 50, 0);      // rectangle, no text
    QWidget *bar = place(new QProgressBar(window), 100, 0);                  // rectangle only
    place(new QLabel(QStringLiteral("hidden"), window), 150, 0)->hide();     // nothing at all
    QWidget *plain = place(new QWidget(window), 200, 100);                   // neither
    // The blanks and the line break have to come back untouched, since visible texts are not
    // trimmed.
    QWidget *nested = place(new QLabel(QStringLiteral(" nested \n"), plain), 5, 5);
    QWidget *radio = place(new QRadioButton(QStringLiteral("Nhỏ"), window), 250, 0);
    QWidget *hiddenParent = place(new QWidget(window), 0, 200);
    place(new QPushButton(QStringLiteral("under hidden"), hiddenParent), 0, 0);
    hiddenParent->hide();
    raised->raise(); // raising moves a widget to the end of the survey

    auto *review = new VexdocsPreviewReview(window);
    review->collectVisibleTexts();

    QCOMPARE(jsonStrings(review->runtime().value("visible_texts")),
             (QStringList{" nested \n", "Nhỏ", "raised"}));
    QRegion region;
    for (QWidget *control : {button, bar, nested, radio, raised})
        region += controlArea(control, window);
    QCOMPARE(review->controlsRegion(), region);
    // The nested label is at (200 + 5, 100 + 5) = (205, 105) and 40 x 20; 8 more pixels on each
    // side give (197, 97) and 56 x 36.
    QCOMPARE(controlArea(nested, window), QRect(197, 97, 56, 36));
    // Without any web view there is no news: the check fails and the snippet is an empty string,
    // not a missing entry.
    QCOMPARE(review->runtime().value("news_ok"), QJsonValue(false));
    QCOMPARE(review->runtime().value("news_snippet"), QJsonValue(QString()));
}

void tst_VexdocsReview::newsCheck_data()
{
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<bool>("newsOk");
    QTest::addColumn<int>("snippetLength");

    // Blanks and line breaks around the text do not count: 14 characters remain after trimming,
    // one short of the 15 that the next row shows to be enough.
    QTest::newRow("14 characters: too little") << QStringList{"<pre>\n  12345678901234  \n</pre>"} << false << 14;
    QTest::newRow("15 characters") << QStringList{"<p>123456789012345</p>"} << true << 15;
    QTest::newRow("long news: snippet cut")
        << QStringList{"<p>" + QString(130, QLatin1Char('n')) + "</p>"} << true << 120;
    const QString clean = "<p>Khai mở máy chủ Corvane</p>";
    // "ở" as its UTF-8 bytes read in Windows-1252.
    const QString damaged = "<p>Khai m\u00e1\u00bb\u0178 m\u00e1y ch\u00e1\u00bb\u00a7</p>";
    QTest::newRow("mojibake") << QStringList{damaged} << false << -1;
    // One clean view is enough for news_ok whatever the order, while the snippet is taken from the
    // last view. A length of -1 leaves the snippet's length unchecked.
    QTest::newRow("clean first, damaged last") << QStringList{clean, damaged} << true << -1;
    QTest::newRow("damaged first, clean last") << QStringList{damaged, clean} << true << -1;
}

void tst_VexdocsReview::newsCheck()
{
    QFETCH(QStringList, pages);
    QFETCH(bool, newsOk);
    QFETCH(int, snippetLength);

    m_window = std::make_unique<QWidget>();
    m_window->resize(500, 500);
    QList<QWebView *> views;
    for (const QString &page : pages) {
        auto *view = new QWebView(m_window.get());
        // The name is part of the message for a damaged text, so each view needs its own, as in
        // "news0: mojibake encoding (...)".
        view->setObjectName(QStringLiteral("news%1").arg(views.size()));
        view->setGeometry(0, 100 * views.size(), 400, 90);
        QVERIFY(loadPage(view, "<html><head><meta charset='utf-8'></head><body>" + page + "</body></html>"));
        views << view;
    }
    // A hidden view is never read.
    auto *hidden = new QWebView(m_window.get());
    // This text is clean and long enough to pass, so in the mojibake row news_ok would turn true
    // if the hidden view were read.
    QVERIFY(loadPage(hidden, QStringLiteral("<p>Hidden news that would be clean</p>")));
    hidden->hide();

    auto *review = new VexdocsPreviewReview(m_window.get());
    review->collectVisibleTexts();
    const QJsonObject runtime = review->runtime();

    QStringList texts;
    for (QWebView *view : views)
        texts << view->page()->mainFrame()->toPlainText();
    // The texts as the views give them; the check and the snippet use them trimmed.
    QCOMPARE(jsonStrings(runtime.value("visible_texts")), texts);
    QCOMPARE(runtime.value("news_ok"), QJsonValue(newsOk));
    const QString snippet = texts.last().trimmed().left(120);
    QCOMPARE(runtime.value("news_snippet").toString(), snippet);
    if (snippetLength >= 0)
        QCOMPARE(snippet.size(), snippetLength);
    const QStringList missing = jsonStrings(runtime.value("font_missing"));
    for (int i = 0; i < texts.size(); ++i) {
        const QString name = views.at(i)->objectName();
        const bool damaged = looksLikeMojibake(texts.at(i));
        // Works both ways: a damaged text must be listed under its view's name, with at most its
        // first 60 characters, and a clean one must not be.
        QCOMPARE(missing.contains(name + ": mojibake encoding (" + texts.at(i).left(60) + ")"), damaged);
    }
}

void tst_VexdocsReview::capturesAndReports_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<bool>("animated");

    QTest::newRow("animated skin") << QString() << true;
    QTest::newRow("still skin") << "still" << false;
    // Only the controls change: status lines, bars and hover looks are blanked out.
    QTest::newRow("still skin, busy controls") << "busy controls" << false;
    QTest::newRow("no window icon") << "no icon" << true;
}

void tst_VexdocsReview::capturesAndReports()
{
    QFETCH(QString, variant);
    QFETCH(bool, animated);

    // The trailing slash lets file names be appended directly below.
    const QString output = QDir::currentPath() + QStringLiteral("/out/");
    qputenv("VEXDOCS_REVIEW_OUTPUT", output.toLocal8Bit());
    showTestLauncher();
    m_launcher->skin->animated = variant.isEmpty() || variant == "no icon";
    if (variant == "no icon")
        m_launcher->window.setWindowIcon(QIcon());
    // Local to the test, so it is gone before cleanup destroys the launcher that its handler
    // reaches through m_launcher.
    QTimer busy;
    if (variant == "busy controls") {
        QObject::connect(&busy, &QTimer::timeout, [this] {
            // Stays within 0 to 100, for example 98 + 7 = 105 gives 4. As 7 and 101 share no
            // factor, the value differs at each tick and repeats only after 101 of them.
            const int next = (m_launcher->ui.downloadProgress_Current->value() + 7) % 101;
            m_launcher->ui.downloadProgress_Current->setValue(next);
            m_launcher->ui.lblUpdateMsg1->setText(QString::number(next));
            m_launcher->ui.btnStartGame->setStyleSheet(QStringLiteral("background: rgb(%1, 0, 0)").arg(next));
        });
        busy.start(30);
    }
    // Timers of the window other than the update run keep running.
    auto *other = new QTimer(&m_launcher->window);
    // The property is present but false, so a review that stopped timers for merely having it
    // would be caught by the isActive check after the run.
    other->setProperty("vexdocsDemoProgress", false);
    other->start(90);

    QCOMPARE(runReview(), 0);

    QVERIFY(!m_launcher->run->isActive());
    QVERIFY(other->isActive());
    const bool icon = variant != "no icon";
    // Built in the sorted order in which the folder is listed, so window-icon.png has to be
    // appended after snapshot.png.
    QStringList expected = frameFileNames(24) << "runtime.json" << "snapshot.png";
    if (icon)
        expected << "window-icon.png";
    QCOMPARE(filesIn(output), expected);

    const QImage first(output + "frame-000.png");
    QCOMPARE(first.size(), QSize(960, 640));
    QVERIFY(first.hasAlphaChannel());
    QCOMPARE(QImage(output + "snapshot.png"), first);
    if (icon)
        QCOMPARE(QImage(output + "window-icon.png").size(), QSize(64, 64));
    // Shows that the controls really changed during the capture. Without this, a single unique
    // background would say nothing about the blanking.
    if (variant == "busy controls")
        QVERIFY(QImage(output + "frame-023.png") != first);

    const QJsonObject report = readReport(output + "runtime.json");
    QCOMPARE(report.keys(), (QStringList{"background_animated", "background_unique_frames", "font_families",
                                         "font_missing", "font_ok", "frames", "news_ok", "news_snippet",
                                         "visible_texts", "window_icon"}));
    QCOMPARE(report.value("frames"), QJsonValue(24));
    QCOMPARE(report.value("background_animated"), QJsonValue(animated));
    // Two captures may catch the same state of an animated skin, so anything from 2 to 24
    // different backgrounds counts as animated.
    const int unique = report.value("background_unique_frames").toInt();
    if (animated)
        QVERIFY2(unique > 1 && unique <= 24, qPrintable(QString::number(unique)));
    else
        QCOMPARE(unique, 1);
    QCOMPARE(report.value("window_icon"), QJsonValue(icon));

    // Written exactly as the document writer gives it.
    QFile file(output + "runtime.json");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The parsed report is written out again and compared byte for byte, which pins the indented
    // layout and not just the values.
    QCOMPARE(file.readAll(), QJsonDocument(report).toJson(QJsonDocument::Indented));
}

void tst_VexdocsReview::folderThatCannotBeMadeEndsWith3_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<int>("error");

    // A file where a folder should be: no one can create the output folder.
    QTest::newRow("a file in the way") << QByteArray("blocker/out") << int(ENOTDIR);
    QTest::newRow("the file itself") << QByteArray("blocker") << int(ENOTDIR);
    // Linux file systems commonly allow 255 bytes in one name, so 300 fails without any obstacle
    // on the disk.
    QTest::newRow("name too long") << QByteArray(300, 'n') << int(ENAMETOOLONG);
}

void tst_VexdocsReview::folderThatCannotBeMadeEndsWith3()
{
    QFETCH(QByteArray, folder);
    QFETCH(int, error);
    // Made for every row, even the one that does not need it, so the list of files left at the end
    // is the same for all.
    QVERIFY(writeFile(QStringLiteral("blocker"), QByteArray()));
    qputenv("VEXDOCS_REVIEW_OUTPUT", folder);
    showTestLauncher();

    StandardErrorCapture errors;
    QVERIFY(errors.isCapturing());
    QCOMPARE(runReview(), 3);
    // The message names the folder as it was given, not as an absolute path, followed by the
    // system's text for the error.
    QCOMPARE(launcherLines(errors.text()),
             QStringList{QStringLiteral("corvane-launcher: the review folder cannot be used: %1: %2")
                             .arg(QString::fromLatin1(folder), qt_error_string(error))});
    QCOMPARE(filesIn(QDir::currentPath()), QStringList{"blocker"});
}

void tst_VexdocsReview::pictureThatCannotBeSavedEndsWith3_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<QStringList>("left");

    // The frames before it stay; no report.
    QTest::newRow("frame") << "frame-005.png" << (frameFileNames(6) << "snapshot.png");
    QTest::newRow("snapshot") << "snapshot.png" << (frameFileNames(1) << "snapshot.png");
    QTest::newRow("window icon") << "window-icon.png" << (frameFileNames(24) << "snapshot.png" << "window-icon.png");
}

void tst_VexdocsReview::pictureThatCannotBeSavedEndsWith3()
{
    QFETCH(QString, blocked);
    QFETCH(QStringList, left);
    qputenv("VEXDOCS_REVIEW_OUTPUT", "out");
    // A folder with the picture's name makes opening it for writing fail with EISDIR. Unlike
    // removed permissions, this also stops a test that runs as root.
    QVERIFY(QDir().mkpath("out/" + blocked));
    showTestLauncher();

    StandardErrorCapture errors;
    QVERIFY(errors.isCapturing());
    QCOMPARE(runReview(), 3);
    QCOMPARE(launcherLines(errors.text()), QStringList{QStringLiteral("corvane-launcher: cannot write out/%1: %2")
                                                           .arg(blocked, qt_error_string(EISDIR))});
    QCOMPARE(filesIn("out"), left);
    QVERIFY(QFileInfo("out/" + blocked).isDir());
}

void tst_VexdocsReview::reportThatCannotBeOpenedEndsWith4()
{
    qputenv("VEXDOCS_REVIEW_OUTPUT", "out");
    // The folder survives the clearing of an earlier report when the review is constructed, so the
    // failure comes only at the very end, after the pictures have been saved.
    QVERIFY(QDir().mkpath(QStringLiteral("out/runtime.json")));
    showTestLauncher();

    StandardErrorCapture errors;
    QVERIFY(errors.isCapturing());
    QCOMPARE(runReview(), 4);
    QCOMPARE(launcherLines(errors.text()),
             QStringList{"corvane-launcher: cannot write out/runtime.json: " + qt_error_string(EISDIR)});
    // Everything but the report has been written by then; runtime.json is in the list only as the
    // blocking folder.
    QCOMPARE(filesIn("out"), reviewFileNames());
    QVERIFY(QFileInfo(QStringLiteral("out/runtime.json")).isDir());
    QVERIFY(filesIn(QStringLiteral("out/runtime.json")).isEmpty());
}

void tst_VexdocsReview::undecodableFolderEndsWith3WithoutWriting()
{
    // The codec is global to the process. It is put back right after the run and before the first
    // check, because a failing check returns from the test and would leave UTF-8 set for the tests
    // that follow.
    QTextCodec *const previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    // The byte 0xff never occurs in valid UTF-8, so the value cannot be decoded into a path and
    // encoded back unchanged.
    qputenv("VEXDOCS_REVIEW_OUTPUT", "out\xff");
    showTestLauncher();

    const int code = runReview();
    QTextCodec::setCodecForLocale(previous);

    QCOMPARE(code, 3);
    QVERIFY(!reviewOf(&m_launcher->window)->folderProblem().isEmpty());
    // No folder may appear under a similar name either, such as one with a replacement character
    // in place of the byte.
    QCOMPARE(filesIn(QDir::currentPath()), QStringList());
}

void tst_VexdocsReview::earlierReportGoesWhenTheFolderIsChosen_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("file") << "file" << QStringList();
    // Only the link goes; the file it points to has to stay.
    QTest::newRow("link to a file elsewhere") << "link" << QStringList();
    // A folder is not removed; the report cannot be written there later.
    QTest::newRow("folder") << "folder" << QStringList{"runtime.json"};
}

void tst_VexdocsReview::earlierReportGoesWhenTheFolderIsChosen()
{
    QFETCH(QString, earlier);
    QFETCH(QStringList, left);
    qputenv("VEXDOCS_REVIEW_OUTPUT", "out");
    QVERIFY(QDir().mkpath(QStringLiteral("out")));
    // Outside the output folder, so the checks can tell removing the link from touching its
    // target.
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath("runtime.json");
    const QByteArray earlierReport = "{\"frames\": 24}\n";
    QVERIFY(writeFile(target, earlierReport));
    if (earlier == "file")
        QVERIFY(QFile::copy(target, QStringLiteral("out/runtime.json")));
    else if (earlier == "link")
        QVERIFY(QFile::link(target, QStringLiteral("out/runtime.json")));
    else
        QVERIFY(QDir().mkpath(QStringLiteral("out/runtime.json")));

    QWidget window;
    // The constructor alone clears the earlier report. A run that fails later can therefore not
    // leave an old report behind that looks like its own.
    new VexdocsPreviewReview(&window);

    QCOMPARE(filesIn(QStringLiteral("out")), left);
    // Deleting or emptying the report through the link would show here as a missing or changed
    // target.
    QCOMPARE(readFile(target), earlierReport);
}

// These tests use the plain application object of QTEST_MAIN. The moc file is included after it
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(tst_VexdocsReview)
#include "tst_vexdocsreview.moc"
