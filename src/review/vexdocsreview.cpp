#include "review/vexdocsreview.h"

#include "review/outputfolder.h"
#include "review/reportfile.h"
#include "review/reviewfolder.h"
#include "review/scriptedexit.h"
#include "review/textchecks.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <sys/stat.h>

namespace {

constexpr int BeginDelay = 900;
constexpr int CaptureInterval = 120;
constexpr int FrameCount = 24;
constexpr int ControlMargin = 8;
// A news text shorter than this is too little to judge.
constexpr int MinimumNewsLength = 15;
constexpr int NewsSnippetLength = 120;

enum ExitCode {
    Finished = 0,
    FrameNotSaved = 3,
    ReportNotWritten = 4,
};

// X11 hands the keyboard focus to a modal window as soon as it is mapped,
// whatever Qt::WA_ShowWithoutActivating asks for. The reviewed window must
// never become active, so it is shown without modality; nobody can use an
// invisible window anyway.
class ShownWithoutModality : public QObject
{
public:
    explicit ShownWithoutModality(QWidget *window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The show event comes before the platform window is mapped.
        if (event->type() == QEvent::Show && watched == parent())
            static_cast<QWidget *>(watched)->setWindowModality(Qt::NonModal);
        return false;
    }
};

} // namespace

bool reviewRequested(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--vexdocs-review"), Qt::CaseSensitive);
}

void installVexdocsReview(QWidget *window)
{
    if (reviewRequested(QCoreApplication::arguments()))
        armVexdocsReview(window);
}

void armVexdocsReview(QWidget *window)
{
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->setWindowOpacity(0.0);
    new ShownWithoutModality(window);
    QTimer::singleShot(0, window, [window] { createReview(window); });
}

void createReview(QWidget *window)
{
    new VexdocsPreviewReview(window);
}

QRect controlArea(const QWidget *control, const QWidget *window)
{
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size())
        .adjusted(-ControlMargin, -ControlMargin, ControlMargin, ControlMargin);
}

QByteArray backgroundDigest(const QImage &frame, const QRegion &controls)
{
    QImage blanked = frame;
    QPainter painter(&blanked);
    painter.setClipRegion(controls, Qt::ReplaceClip);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(blanked.rect(), Qt::transparent);
    painter.end();

    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(reinterpret_cast<const char *>(blanked.constBits()), int(blanked.sizeInBytes()));
    return hash.result();
}

VexdocsPreviewReview::VexdocsPreviewReview(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    const ReviewFolder folder = reviewFolder();
    m_outputDir = folder.path;
    m_folderProblem = folder.problem;
    if (m_folderProblem.isEmpty() && makeReviewFolder(m_outputDir, &m_folderProblem)) {
        m_folder = std::make_unique<OutputFolder>(QFile::encodeName(m_outputDir));
        const QString reportName = QStringLiteral("runtime.json");
        QString problem;
        if (!m_folder->isOpen()) {
            m_folderProblem = QStringLiteral("%1: %2").arg(m_outputDir, qt_error_string(m_folder->error()));
            m_folder.reset();
        } else if (!discardEarlierReport(*m_folder, reportName, outputPath(reportName), &problem)) {
            // A run that fails from here on must leave no earlier report that claims success.
            tellProblem(problem);
        }
    }
    // A coarse timer may fire up to 5% late each time, and the lateness adds up
    // over the frames; the review's timeline is 120 ms a frame.
    m_captureTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_captureTimer, &QTimer::timeout, this, [this] { captureFrame(); });
    QTimer::singleShot(BeginDelay, this, [this] { reviewBegin(); });
}

VexdocsPreviewReview::~VexdocsPreviewReview() = default;

QString VexdocsPreviewReview::outputPath(const QString &name) const
{
    return m_outputDir + QLatin1Char('/') + name;
}

bool VexdocsPreviewReview::folderUsable()
{
    if (m_folder)
        return true;
    failScriptedMode(m_window, FrameNotSaved, QStringLiteral("the review folder cannot be used: ") + m_folderProblem);
    return false;
}

bool VexdocsPreviewReview::folderStillAtItsPath(QString *problem) const
{
    const QString moved = QStringLiteral("the review folder was moved or replaced during the run: ") + m_outputDir;
    struct stat named;
    if (::stat(QFile::encodeName(m_outputDir).constData(), &named) != 0) {
        *problem = moved + QStringLiteral(": ") + qt_error_string(errno);
        return false;
    }
    struct stat held;
    if (::fstat(m_folder->fd(), &held) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        *problem = moved;
        return false;
    }
    return true;
}

void VexdocsPreviewReview::reviewBegin()
{
    // The run cannot end before the event loop runs, so a folder that cannot be
    // used ends it here, as a frame that cannot be saved would.
    if (!folderUsable())
        return;
    // Freeze the update run so that its texts and bars hold still in every frame.
    const auto timers = m_window->findChildren<QTimer *>(QString());
    for (QTimer *timer : timers) {
        if (timer->property("vexdocsDemoProgress").toBool())
            timer->stop();
    }
    collectVisibleTexts();
    m_captureTimer.start(CaptureInterval);
}

void VexdocsPreviewReview::collectVisibleTexts()
{
    QJsonArray messages;
    QJsonArray texts;
    QSet<QString> families;
    bool newsSeen = false;
    bool newsClean = false;
    QString snippet;

    const auto widgets = m_window->findChildren<QWidget *>(QString());
    for (QWidget *widget : widgets) {
        if (!widget->isVisibleTo(m_window))
            continue;
        const auto *button = qobject_cast<QAbstractButton *>(widget);
        const auto *label = qobject_cast<QLabel *>(widget);
        auto *view = qobject_cast<QWebView *>(widget);

        QString text;
        if (button)
            text = button->text();
        else if (label)
            text = label->text();
        if (view) {
            newsSeen = true;
            text = view->page()->mainFrame()->toPlainText();
            const QString trimmed = text.trimmed();
            if (trimmed.size() >= MinimumNewsLength && !looksLikeMojibake(trimmed))
                newsClean = true;
            snippet = trimmed.left(NewsSnippetLength);
        }

        if (!text.isEmpty()) {
            checkTextRendering(text, widget->font(), widget->objectName(), messages, families);
            texts.append(text);
        }

        const bool isControl = button || view || qobject_cast<QProgressBar *>(widget) || (label && !text.isEmpty());
        if (isControl)
            m_controlsRegion += controlArea(widget, m_window);
    }

    m_runtime.insert(QStringLiteral("font_missing"), messages);
    m_runtime.insert(QStringLiteral("font_families"), QJsonArray::fromStringList(families.values()));
    m_runtime.insert(QStringLiteral("visible_texts"), texts);
    m_runtime.insert(QStringLiteral("font_ok"), messages.isEmpty());
    m_runtime.insert(QStringLiteral("news_ok"), newsSeen && newsClean);
    m_runtime.insert(QStringLiteral("news_snippet"), snippet);
}

void VexdocsPreviewReview::captureFrame()
{
    if (!folderUsable())
        return;
    const QImage frame = m_window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QString frameName = QStringLiteral("frame-%1.png").arg(m_frameIndex, 3, 10, QLatin1Char('0'));
    // Encoded once: the first frame's copy is the same picture.
    const QByteArray png = pngBytes(frame);
    QString problem;
    if (!savePngFile(*m_folder, frameName, outputPath(frameName), png, &problem)) {
        failScriptedMode(m_window, FrameNotSaved, problem);
        return;
    }
    m_frameHashes.insert(backgroundDigest(frame, m_controlsRegion));
    // A picture that the folder lacks fails the run as a frame would: the
    // review script must never read success and then find a file missing.
    const QString snapshotName = QStringLiteral("snapshot.png");
    if (m_frameIndex == 0 && !savePngFile(*m_folder, snapshotName, outputPath(snapshotName), png, &problem)) {
        failScriptedMode(m_window, FrameNotSaved, problem);
        return;
    }

    if (++m_frameIndex == FrameCount)
        finish();
}

void VexdocsPreviewReview::finish()
{
    m_captureTimer.stop();
    const QIcon icon = m_window->windowIcon();
    m_runtime.insert(QStringLiteral("frames"), m_frameIndex);
    m_runtime.insert(QStringLiteral("background_unique_frames"), m_frameHashes.size());
    m_runtime.insert(QStringLiteral("background_animated"), m_frameHashes.size() > 1);
    m_runtime.insert(QStringLiteral("window_icon"), !icon.isNull());

    QString problem;
    const QString iconName = QStringLiteral("window-icon.png");
    if (!icon.isNull()
        && !savePngFile(*m_folder, iconName, outputPath(iconName), pngBytes(icon.pixmap(64, 64).toImage()),
                        &problem)) {
        failScriptedMode(m_window, FrameNotSaved, problem);
        return;
    }

    // The report counts the frames in the folder that the review holds; the
    // review script looks for them at the path it gave. Where that path names
    // another folder by now, no report may claim frames there.
    if (!folderStillAtItsPath(&problem)) {
        failScriptedMode(m_window, FrameNotSaved, problem);
        return;
    }
    const QString reportName = QStringLiteral("runtime.json");
    if (writeReportFile(*m_folder, reportName, outputPath(reportName),
                        QJsonDocument(m_runtime).toJson(QJsonDocument::Indented), &problem))
        finishScriptedMode(m_window, Finished);
    else
        failScriptedMode(m_window, ReportNotWritten, problem);
}
