#ifndef STANDARDERROR_H
#define STANDARDERROR_H

#include <QString>
#include <QTemporaryFile>

// Takes what this process writes to its standard error, from its creation to
// its end, into a file of its own, so that a test can read what the code under
// test told the user; afterwards standard error is what it was.
class StandardErrorCapture
{
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    bool isCapturing() const { return m_saved >= 0; }
    // Everything written so far.
    QString text();

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

#endif // STANDARDERROR_H
