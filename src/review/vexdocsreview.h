#ifndef VEXDOCSREVIEW_H
#define VEXDOCSREVIEW_H

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class OutputFolder;
class QImage;
class QWidget;

// Whether the command line asks for review mode: "--vexdocs-review", matched
// exactly and case-sensitively wherever it stands.
bool reviewRequested(const QStringList &arguments);

// Arms review mode when "--vexdocs-review" is on the command line; otherwise
// does nothing.
void installVexdocsReview(QWidget *window);

// Arms review mode: the window will show fully transparent and without becoming
// active, and the review starts as soon as events are first processed.
void armVexdocsReview(QWidget *window);

// Creates the review for the window; the window owns it.
void createReview(QWidget *window);

// The place a control takes in the window, widened by a margin on every side so
// that its hover looks and borders fall inside it.
QRect controlArea(const QWidget *control, const QWidget *window);

// The SHA-256 digest of a frame with the controls region cleared to transparent:
// it changes only when the painted background changes.
QByteArray backgroundDigest(const QImage &frame, const QRegion &controls);

// Runs the window invisibly: freezes the update run, surveys the visible texts
// once, grabs 24 frames 120 ms apart into the output folder, writes
// "runtime.json" and ends the program with 0, or 3 when a frame, the snapshot
// or the icon could not be saved or the output folder cannot be used or was
// moved or replaced during the run, or 4 when the report could not be written;
// a failure is told on standard error.
class VexdocsPreviewReview : public QObject
{
public:
    explicit VexdocsPreviewReview(QWidget *window);
    ~VexdocsPreviewReview() override;

    void collectVisibleTexts();
    void captureFrame();

    QString outputDir() const { return m_outputDir; }
    QString folderProblem() const { return m_folderProblem; }
    QRegion controlsRegion() const { return m_controlsRegion; }
    QJsonObject runtime() const { return m_runtime; }

private:
    void reviewBegin();
    void finish();
    // Whether the output folder is held; else the run ends as a frame that
    // cannot be saved ends it.
    bool folderUsable();
    // The path of a file of the review folder, for a line.
    QString outputPath(const QString &name) const;
    // Whether the output folder's path still names the folder the review
    // holds; else why not, in problem.
    bool folderStillAtItsPath(QString *problem) const;

    QWidget *m_window;
    QTimer m_captureTimer;
    QString m_outputDir;
    // The output folder, held open from its making to the end of the run:
    // every file goes into it, wherever it is moved meanwhile. Null when it
    // cannot be used.
    std::unique_ptr<OutputFolder> m_folder;
    // Why the output folder cannot be used; empty when it can.
    QString m_folderProblem;
    QRegion m_controlsRegion;
    QSet<QByteArray> m_frameHashes;
    QJsonObject m_runtime;
    int m_frameIndex = 0;
};

#endif // VEXDOCSREVIEW_H
