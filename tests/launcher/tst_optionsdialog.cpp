/*
 * Opens the options dialog through showOptionsDialog() and inspects or operates it while it is
 * modal. Each test hands whileModalDialogRuns() two lambdas, one that opens the dialog and one
 * that receives it, works on it and ends by closing it. Findings leave the second lambda through
 * captured locals and are compared afterwards. The tests pin the dialog's content, that no choice
 * carries over to the next opening, and that a drag on it leaves the launcher window in place.
 */
#include "launcher/demowindow.h"
#include "launcher/optionsdialog.h"
#include "modaldialog.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// What the dialog showed, copied out while it was alive, because it is gone when the values are
// compared. The defaults differ from the expected values, false where true is expected and the
// reverse, so a field that was not filled fails its check.
struct Opening
{
    QString title;
    QString styleSheet;
    QWidget *parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    Qt::WindowType windowType = Qt::Widget;
    QStringList order; // class and text of each widget, top to bottom
    bool firstChecked = false;
    bool secondChecked = true;
};

// Gives class name, colon and text, for instance "QPushButton:Đồng ý". Check boxes are covered by
// the QAbstractButton cast; a widget that is neither label nor button gets nothing after the
// colon.
QString describe(QWidget *widget)
{
    QString text;
    if (auto *label = qobject_cast<QLabel *>(widget))
        text = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        text = button->text();
    return QLatin1String(widget->metaObject()->className()) + QLatin1Char(':') + text;
}

// The result follows the dialog's child order, on which the tests rely for index 0 and 1.
QList<QCheckBox *> checkBoxesOf(QDialog *dialog)
{
    return dialog->findChildren<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace

class tst_OptionsDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void showsTheDemonstrationOptions();
    void everyOpeningStartsAfresh_data();
    void everyOpeningStartsAfresh();
    void dragInsideTheDialogLeavesTheWindow();

private:
    QTemporaryDir m_home;
};

// Qt Test runs this once before the other tests, so the variables already point at the temporary
// folder when the first dialog opens.
void tst_OptionsDialog::initTestCase()
{
    // Anything the dialog stored would land here or in the working folder.
    QVERIFY(m_home.isValid());
    qputenv("HOME", m_home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", m_home.filePath("data").toLocal8Bit());
    QVERIFY(QDir::setCurrent(m_home.path()));
}

void tst_OptionsDialog::showsTheDemonstrationOptions()
{
    QWidget mainWindow;
    mainWindow.show();

    Opening seen;
    const bool shown = whileModalDialogRuns([&] { showOptionsDialog(&mainWindow); }, [&](QDialog *dialog) {
        seen.title = dialog->windowTitle();
        seen.styleSheet = dialog->styleSheet();
        seen.parent = dialog->parentWidget();
        seen.modality = dialog->windowModality();
        seen.windowType = dialog->windowType();
        // The cast gives null for another kind of layout. The loop then requires each item to be a
        // plain widget, with no spacer, nested layout, stretch, alignment, name or sheet of its
        // own.
        auto *layout = qobject_cast<QVBoxLayout *>(dialog->layout());
        QVERIFY(layout);
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem *item = layout->itemAt(i);
            QVERIFY(item->widget());
            QCOMPARE(layout->stretch(i), 0);
            QCOMPARE(item->alignment(), Qt::Alignment());
            QCOMPARE(item->widget()->parentWidget(), dialog);
            QVERIFY(item->widget()->objectName().isEmpty());
            QVERIFY(item->widget()->styleSheet().isEmpty());
            seen.order << describe(item->widget());
        }
        const auto checkBoxes = checkBoxesOf(dialog);
        QCOMPARE(checkBoxes.size(), 2);
        seen.firstChecked = checkBoxes.at(0)->isChecked();
        seen.secondChecked = checkBoxes.at(1)->isChecked();

        // The form's push buttons get a hand cursor and a tool tip; this one does not.
        auto *agree = dialog->findChild<QPushButton *>();
        QVERIFY(agree);
        // The attribute is set by an explicit setCursor(), whereas cursor() would also report an
        // inherited shape.
        QVERIFY(!agree->testAttribute(Qt::WA_SetCursor));
        QVERIFY(agree->toolTip().isEmpty());
        agree->click();
    });
    QVERIFY(shown);

    QCOMPARE(seen.title, QStringLiteral("Tùy chọn \u00b7 Demo"));
    QCOMPARE(seen.parent, &mainWindow);
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    QCOMPARE(seen.windowType, Qt::Dialog);
    // The extra parentheses keep the commas of the braced list from being read as macro arguments.
    QCOMPARE(seen.order, (QStringList{
                             QStringLiteral("QLabel:THIẾT LẬP TRÌNH DIỄN"),
                             QStringLiteral("QCheckBox:Âm thanh giao diện"),
                             QStringLiteral("QCheckBox:Tự động vào game sau cập nhật"),
                             QStringLiteral("QLabel:Các tùy chọn chỉ minh họa, không ghi cấu hình game."),
                             QStringLiteral("QPushButton:Đồng ý"),
                         }));
    QVERIFY(seen.firstChecked);
    QVERIFY(!seen.secondChecked);
    QCOMPARE(seen.styleSheet, QStringLiteral("QDialog{background:#182426;} QLabel,QCheckBox{color:#ecdbb2;padding:8px;} "
                                             "QPushButton{padding:10px;background:#b98c42;color:#181a16;}"));
    // Gone once closed: nothing of it outlives the opening.
    QVERIFY(mainWindow.findChildren<QObject *>().isEmpty());
}

void tst_OptionsDialog::everyOpeningStartsAfresh_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("agreed with both options changed") << true;
    QTest::newRow("closed with both options changed") << false;
}

void tst_OptionsDialog::everyOpeningStartsAfresh()
{
    QFETCH(bool, accept);

    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("main"));
    mainWindow.show();
    const QStringList filesBefore = QDir(m_home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    // Each round flips both boxes. Had the first round's choice been kept, the second round would
    // find the first box unchecked and the second checked, and fail at once.
    for (int opening = 0; opening < 3; ++opening) {
        // Stays -1 if finished is not emitted, which matches neither result code.
        int result = -1;
        const bool shown = whileModalDialogRuns([&] { showOptionsDialog(&mainWindow); }, [&](QDialog *dialog) {
            const auto checkBoxes = checkBoxesOf(dialog);
            QCOMPARE(checkBoxes.size(), 2);
            QVERIFY(checkBoxes.at(0)->isChecked());
            QVERIFY(!checkBoxes.at(1)->isChecked());
            checkBoxes.at(0)->click();
            checkBoxes.at(1)->click();
            QObject::connect(dialog, &QDialog::finished, [&result](int code) { result = code; });
            if (accept)
                dialog->findChild<QPushButton *>()->click();
            else
                dialog->close();
        });
        QVERIFY(shown);
        // Closing a QDialog ends in reject(), so the row that calls close() expects Rejected.
        QCOMPARE(result, accept ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }

    QCOMPARE(mainWindow.windowTitle(), QStringLiteral("main"));
    QVERIFY(mainWindow.findChildren<QObject *>().isEmpty());
    QCOMPARE(QDir(m_home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), filesBefore);
}

void tst_OptionsDialog::dragInsideTheDialogLeavesTheWindow()
{
    DemoWindow window;
    window.resize(300, 200);
    window.move(40, 30);
    window.show();
    const QPoint start = window.pos();

    // Qt offers a mouse event that a label ignores to its parent widgets, up to the dialog. The
    // test checks that the launcher window does not take such a drag for its own.
    const bool shown = whileModalDialogRuns([&] { showOptionsDialog(&window); }, [&](QDialog *dialog) {
        QWidget *heading = dialog->findChild<QLabel *>();
        const QPoint global = heading->mapToGlobal(QPoint(5, 5));
        // Local and global points move by the same (35, 20), from (5, 5) to (40, 25). The move
        // names no button but reports the left one as held; the release names it and reports none
        // held.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(global), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, QPointF(40, 25), QPointF(global + QPoint(35, 20)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 25), QPointF(global + QPoint(35, 20)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(heading, &press);
        QCoreApplication::sendEvent(heading, &move);
        QCoreApplication::sendEvent(heading, &release);
        dialog->reject();
    });
    QVERIFY(shown);
    QCOMPARE(window.pos(), start);
}

QTEST_MAIN(tst_OptionsDialog)
#include "tst_optionsdialog.moc"
