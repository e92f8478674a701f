/*
 * Checks the launcher form that Ui_Updater::setupUi() builds on a DemoWindow. init() builds a new
 * window before each test function and each data row, and cleanup() destroys it, so the pointers
 * in m_ui hold only in between. formChildren is the shared table behind the order, field and
 * geometry tests. Because a style sheet covers the fonts and palettes set on a widget, those are
 * read from a second window that sheetlessWidget() builds while SheetlessTranslator is installed.
 * MarkingTranslator shows in a similar way which values pass through translation.
 */
#include "launcher/demowindow.h"
#include "ui_updater.h"

#include <QtTest>

#include <QTranslator>

#include <cstring>

#include <memory>

namespace {

// Expected sheet of the form's push buttons other than the two link buttons. The buttons differ
// only in text colour and font size.
QString pushButtonSheet(const char *colour, int pixelSize)
{
    // The first arg() fills %1, the lowest marker, and the second fills %2, so the order of the
    // calls matters. With "#fff0c8" and 21 the sheet gets color:#fff0c8 and font:bold 21px.
    return QStringLiteral("QPushButton{background:transparent;border:1px solid transparent;border-radius:8px;color:%1;"
                          "font:bold %2px \"Times New Roman\";padding:0;} "
                          "QPushButton:hover,QPushButton:focus{background:rgba(255,226,160,45);border-color:#e6d9d3;} "
                          "QPushButton:pressed{background:rgba(30,0,0,85);padding-top:2px;} "
                          "QPushButton:disabled{color:#9b8569;background:rgba(20,0,0,55);}")
        .arg(QLatin1String(colour))
        .arg(pixelSize);
}

// These strings are compared character for character with what the form sets, so spaces and the
// order of rules count even where the look would be the same.
const QString statusSheet = QStringLiteral("QLabel{background:transparent;color:#fff0d2;font:11px Tahoma;}");
const QString progressSheet = QStringLiteral(
    "QProgressBar{background:#2b0305;border:1px solid #e6d9d3;border-radius:4px;color:transparent;} "
    "QProgressBar::chunk{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #ffe18c,stop:.25 #ff4b26,"
    "stop:.65 #c20b10,stop:1 #7b0006);border-radius:3px;}");
const QString radioSheet = QStringLiteral(
    "QRadioButton{color:#ffedce;background:transparent;font:bold 11px Tahoma;spacing:7px;} "
    "QRadioButton::indicator{width:16px;height:16px;border:2px solid #e6d9d3;border-radius:10px;background:#340707;} "
    "QRadioButton::indicator:checked{background:qradialgradient(cx:.5,cy:.5,radius:.5,fx:.5,fy:.5,stop:0 #fff1b2,"
    "stop:.35 #ffae46,stop:.6 #c51b0b,stop:1 #360000);} QRadioButton:hover{color:white;}");
// Shared by lblCurrentProcess and lblTotalProcess, which are push buttons despite their names.
const QString linkSheet =
    QStringLiteral("QPushButton{color:#dfc78f;border:0;background:transparent;text-align:left;font:12px Tahoma;}");

// One expected child of centralWidget. The order of the rows matters:
// childrenInCreationAndStackingOrder() compares the whole sequence and
// recordFieldsNameTheirWidgets() pairs rows by index, so a row moved alone breaks both.
struct FormChild
{
    const char *name;
    const char *className;
    // Position and size within centralWidget. The hidden children have a 1 x 1 rectangle at the
    // origin.
    QRect geometry;
    // Tells whether the child appears once the window does, not whether it is on screen now.
    bool visible;
};

// The form's children in the order they are created and stacked.
const FormChild formChildren[] = {
    {"lblUpdateMsg2", "QLabel", {430, 395, 381, 15}, true},
    {"releaseNotes", "QTextBrowser", {0, 0, 1, 1}, false},
    {"streamedMessages", "QTextBrowser", {0, 0, 1, 1}, false},
    {"btnStartGame", "QPushButton", {406, 500, 162, 47}, true},
    {"lblUpdateMsg1", "QLabel", {430, 353, 381, 15}, true},
    {"btnStartStop", "QPushButton", {720, 510, 90, 27}, true},
    {"btnExit", "QPushButton", {892, 166, 22, 22}, true},
    {"webView", "QWebView", {402, 219, 419, 102}, true},
    {"btnHide", "QPushButton", {855, 166, 22, 22}, true},
    {"btnBatAuto", "QPushButton", {280, 510, 87, 27}, true},
    {"downloadProgress_Total", "QProgressBar", {430, 373, 381, 9}, true},
    {"downloadProgress_Current", "QProgressBar", {430, 416, 381, 9}, true},
    {"rbtnResolution1024", "QRadioButton", {475, 442, 160, 18}, true},
    {"rbtnResolution800", "QRadioButton", {651, 442, 170, 18}, true},
    {"btnOpenConfigDlg", "QPushButton", {606, 510, 86, 27}, true},
    {"toolButton_fan_1", "QLabel", {0, 0, 1, 1}, false},
    {"lblCurrentProcess", "QPushButton", {0, 0, 1, 1}, false},
    {"lblTotalProcess", "QPushButton", {0, 0, 1, 1}, false},
    {"label", "QLabel", {0, 0, 1, 1}, false},
    {"btnOpenAutoPK", "QPushButton", {166, 510, 87, 27}, true},
    {"tia2", "QLabel", {0, 0, 1, 1}, false},
    {"since", "QLabel", {0, 0, 1, 1}, false},
    {"tia1", "QLabel", {0, 0, 1, 1}, false},
    {"since_2", "QLabel", {0, 0, 1, 1}, false},
};

// Marks every text that goes through translation, so that a test can tell the
// translated values from those set directly.
class MarkingTranslator : public QTranslator
{
public:
    // A QTranslator without loaded data counts as empty, and installTranslator() returns false for
    // an empty one, which the test using this class checks.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // A null string means no translation, so texts of other contexts keep their source text.
        if (qstrcmp(context, "Updater") != 0)
            return QString();
        // Source texts arrive as UTF-8 bytes, so reading them as Latin-1 would garble the
        // Vietnamese letters. The start button's text becomes "[Bắt Đầu]".
        return QLatin1Char('[') + QString::fromUtf8(sourceText) + QLatin1Char(']');
    }
};

// Translates every style sheet of the form to an empty one, so that the fonts
// and palettes that the form gives its widgets can be seen: a widget's style
// sheet would otherwise lay its own over them.
class SheetlessTranslator : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        // A brace tells a style sheet from a plain text. The result for a sheet is empty but not
        // null, so Qt accepts it as the translation, whereas a null string would bring the source
        // sheet back. Plain texts get the null string and stay as they are.
        return std::strchr(sourceText, '{') ? QStringLiteral("") : QString();
    }
};

} // namespace

class tst_UpdaterForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowSettings();
    void keepsAnExistingWindowName();
    void recordFieldsNameTheirWidgets();
    void childrenInCreationAndStackingOrder();
    void childGeometryAndVisibility_data();
    void childGeometryAndVisibility();
    void widgetCountsByClass();
    void fonts_data();
    void fonts();
    void palettes_data();
    void palettes();
    void cursors();
    void texts_data();
    void texts();
    void styleSheets_data();
    void styleSheets();
    void translationCoversTextsAndSheetsOnly();
    void noToolTips();
    void radioButtonsAreExclusive();
    void progressBars();
    void hiddenBrowsers();
    void newsViewStartsBlank();
    void resizingMovesNoControl();

private:
    // The form as set up with its style sheets translated away.
    QWidget *sheetlessWidget(const QString &name);

    std::unique_ptr<DemoWindow> m_window;
    // Holds plain pointers to widgets that belong to m_window's tree and owns none of them.
    Ui_Updater m_ui;
    std::unique_ptr<DemoWindow> m_sheetlessWindow;
};

void tst_UpdaterForm::init()
{
    m_window = std::make_unique<DemoWindow>();
    m_ui.setupUi(m_window.get());
}

// Only the font and palette tests fill m_sheetlessWindow; for the others its reset() does nothing.
void tst_UpdaterForm::cleanup()
{
    m_window.reset();
    m_sheetlessWindow.reset();
}

// Returns null when no widget has the name or when the central widget still has a sheet. The
// pointer stays valid until the next call or cleanup(), because the window is kept in
// m_sheetlessWindow; the local ui may go, as it does not own the widgets.
QWidget *tst_UpdaterForm::sheetlessWidget(const QString &name)
{
    SheetlessTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The window from init() was built without this translator and has its sheets, so a second one
    // is needed.
    m_sheetlessWindow = std::make_unique<DemoWindow>();
    Ui_Updater ui;
    ui.setupUi(m_sheetlessWindow.get());
    QCoreApplication::removeTranslator(&translator);
    // Proves that the translator took effect. Had this sheet survived, the fonts and colours read
    // by the caller could come from a sheet, so the null makes the caller's QVERIFY fail.
    if (!ui.centralWidget->styleSheet().isEmpty())
        return nullptr;
    return name == QLatin1String("window") ? m_sheetlessWindow.get() : m_sheetlessWindow->findChild<QWidget *>(name);
}

void tst_UpdaterForm::windowSettings()
{
    QCOMPARE(m_window->objectName(), QStringLiteral("Updater"));
    QCOMPARE(m_window->windowModality(), Qt::ApplicationModal);
    QCOMPARE(m_window->size(), QSize(960, 640));
    QCOMPARE(m_window->font().pointSize(), 6);
    QVERIFY(m_window->testAttribute(Qt::WA_MouseTracking));
    QCOMPARE(m_window->contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(!m_window->windowIcon().isNull());
    // The exact size shows that the image itself could be read.
    QCOMPARE(m_window->windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});
    QVERIFY(m_window->styleSheet().isEmpty());
    QVERIFY(m_window->isAnimated());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Corvane — Ilvarth"));
    QCOMPARE(m_window->centralWidget(), m_ui.centralWidget);
    QCOMPARE(m_ui.centralWidget->objectName(), QStringLiteral("centralWidget"));
    const QSizePolicy policy = m_ui.centralWidget->sizePolicy();
    QCOMPARE(policy.horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(policy.verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(policy.horizontalStretch(), 0);
    QCOMPARE(policy.verticalStretch(), 0);
    QVERIFY(!policy.hasHeightForWidth());
    QVERIFY(!m_window->isVisible());
}

// setupUi() gives the name Updater to a window without a name, which windowSettings() checks, and
// keeps a name set before the call.
void tst_UpdaterForm::keepsAnExistingWindowName()
{
    DemoWindow window;
    window.setObjectName(QStringLiteral("launcher"));
    Ui_Updater ui;
    ui.setupUi(&window);
    QCOMPARE(window.objectName(), QStringLiteral("launcher"));
}

void tst_UpdaterForm::recordFieldsNameTheirWidgets()
{
    // Written in the order of formChildren, since the loop pairs both arrays by index. The size
    // check ahead of it keeps the loop from reading past the shorter one.
    const QWidget *fields[] = {
        m_ui.lblUpdateMsg2,     m_ui.releaseNotes,      m_ui.streamedMessages,       m_ui.btnStartGame,
        m_ui.lblUpdateMsg1,     m_ui.btnStartStop,      m_ui.btnExit,                m_ui.webView,
        m_ui.btnHide,           m_ui.btnBatAuto,        m_ui.downloadProgress_Total, m_ui.downloadProgress_Current,
        m_ui.rbtnResolution1024, m_ui.rbtnResolution800, m_ui.btnOpenConfigDlg,      m_ui.toolButton_fan_1,
        m_ui.lblCurrentProcess, m_ui.lblTotalProcess,   m_ui.label,                  m_ui.btnOpenAutoPK,
        m_ui.tia2,              m_ui.since,             m_ui.tia1,                   m_ui.since_2,
    };
    QCOMPARE(std::size(fields), std::size(formChildren));
    for (size_t i = 0; i < std::size(fields); ++i) {
        QCOMPARE(fields[i]->objectName(), QLatin1String(formChildren[i].name));
        QCOMPARE(fields[i]->metaObject()->className(), formChildren[i].className);
        QCOMPARE(fields[i]->parentWidget(), m_ui.centralWidget);
    }
}

void tst_UpdaterForm::childrenInCreationAndStackingOrder()
{
    // Raising every child in creation order leaves the child list, which is
    // also the stacking order from bottom to top, in creation order.
    QStringList expected;
    for (const FormChild &child : formChildren)
        expected << QLatin1String(child.name);
    QStringList actual;
    for (const QObject *child : m_ui.centralWidget->children()) {
        // children() also returns objects that are not widgets, and these have no place in the
        // stacking order.
        if (child->isWidgetType())
            actual << child->objectName();
    }
    QCOMPARE(actual, expected);
}

void tst_UpdaterForm::childGeometryAndVisibility_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("visible");
    for (const FormChild &child : formChildren)
        QTest::newRow(child.name) << QString::fromLatin1(child.name) << child.geometry << child.visible;
}

void tst_UpdaterForm::childGeometryAndVisibility()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(bool, visible);

    auto *widget = m_ui.centralWidget->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
    // isVisibleTo() gives an answer for a window that is not shown yet, whereas isVisible() would
    // still be false for each child here.
    QCOMPARE(widget->isVisibleTo(m_window.get()), visible);

    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Looked at again on screen, so that a layout or resize triggered by showing the window would
    // be noticed.
    QCOMPARE(widget->isVisible(), visible);
    QCOMPARE(widget->geometry(), geometry);
}

void tst_UpdaterForm::widgetCountsByClass()
{
    // The names mislead here: the nine buttons include lblCurrentProcess and lblTotalProcess, and
    // the eight labels include toolButton_fan_1. The counts add up to the total below: 9 + 8 + 2 +
    // 2 + 2 + 1 = 24.
    QCOMPARE(m_window->findChildren<QPushButton *>().size(), 9);
    QCOMPARE(m_window->findChildren<QLabel *>().size(), 8);
    QCOMPARE(m_window->findChildren<QTextBrowser *>().size(), 2);
    QCOMPARE(m_window->findChildren<QProgressBar *>().size(), 2);
    QCOMPARE(m_window->findChildren<QRadioButton *>().size(), 2);
    QCOMPARE(m_window->findChildren<QWebView *>().size(), 1);
    // Direct children only, because the text browsers hold inner widgets such as scroll bars,
    // which a recursive search would count too.
    QCOMPARE(m_ui.centralWidget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(), 24);
}

void tst_UpdaterForm::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family"); // empty: inherited from the window
    QTest::addColumn<int>("pointSize");
    // On the scale used here 50 is normal and 75 is bold; the 9 of the current bar is far lighter
    // than either.
    QTest::addColumn<int>("weight");

    QTest::newRow("status line 2") << "lblUpdateMsg2" << QString() << 8 << 75;
    QTest::newRow("status line 1") << "lblUpdateMsg1" << QString() << 8 << 75;
    QTest::newRow("release notes") << "releaseNotes" << QString() << 10 << 50;
    QTest::newRow("streamed messages") << "streamedMessages" << QString() << 10 << 50;
    QTest::newRow("start") << "btnStartGame" << QString() << 12 << 75;
    QTest::newRow("pause/resume") << "btnStartStop" << QString() << 6 << 75;
    QTest::newRow("close") << "btnExit" << QString() << 6 << 75;
    QTest::newRow("minimise") << "btnHide" << QString() << 6 << 75;
    QTest::newRow("current bar, light font") << "downloadProgress_Current" << "MS Shell Dlg 2" << 8 << 9;
    QTest::newRow("options") << "btnOpenConfigDlg" << QString() << 6 << 50;
    QTest::newRow("auto pk") << "btnOpenAutoPK" << QString() << 6 << 50;
    // Widgets without a font of their own show the window's 6 points at normal weight, passed down
    // through centralWidget.
    QTest::newRow("auto train, no font of its own") << "btnBatAuto" << QString() << 6 << 50;
    QTest::newRow("total bar, no font of its own") << "downloadProgress_Total" << QString() << 6 << 50;
    QTest::newRow("radio, no font of its own") << "rbtnResolution800" << QString() << 6 << 50;
    QTest::newRow("news view, no font of its own") << "webView" << QString() << 6 << 50;
    QTest::newRow("central widget") << "centralWidget" << QString() << 6 << 50;
}

void tst_UpdaterForm::fonts()
{
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pointSize);
    QFETCH(int, weight);

    // The normal window would not do: the sheet of btnStartGame, for instance, asks for 31 pixels
    // where the form's font says 12 points.
    QWidget *widget = sheetlessWidget(name);
    QVERIFY(widget);
    const QFont font = widget->font();
    // An empty family stands for whatever family the window has, so these rows do not name one.
    QCOMPARE(font.family(), family.isEmpty() ? m_sheetlessWindow->font().family() : family);
    QCOMPARE(font.pointSize(), pointSize);
    QCOMPARE(font.weight(), weight);
    QVERIFY(!font.italic());
}

// Makes 48 rows: for each of the three colour groups, two labels with three roles and two browsers
// with five, which is 6 + 10 = 16.
void tst_UpdaterForm::palettes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("role");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("style");

    const QColor gold(244, 207, 143);
    // Window text and text use 202 and button text uses 200. In the disabled group these three
    // drop to 120, while bright text stays at 202.
    const QColor grey(202, 202, 202), buttonGrey(200, 200, 200), dim(120, 120, 120);
    const struct
    {
        const char *label;
        QPalette::ColorGroup group;
    } groups[] = {{"active", QPalette::Active}, {"inactive", QPalette::Inactive}, {"disabled", QPalette::Disabled}};
    for (const auto &g : groups) {
        const bool disabled = g.group == QPalette::Disabled;
        for (const char *name : {"lblUpdateMsg1", "lblUpdateMsg2"}) {
            // The role number is part of the row name so that the three rows of a label can be
            // told apart in the output.
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                QTest::addRow("%s %s %d", name, g.label, role) << name << int(g.group) << int(role) << gold
                                                               << int(Qt::SolidPattern);
        }
        for (const char *name : {"releaseNotes", "streamedMessages"}) {
            QTest::addRow("%s %s window text", name, g.label)
                << name << int(g.group) << int(QPalette::WindowText) << (disabled ? dim : grey) << int(Qt::SolidPattern);
            QTest::addRow("%s %s text", name, g.label)
                << name << int(g.group) << int(QPalette::Text) << (disabled ? dim : grey) << int(Qt::SolidPattern);
            QTest::addRow("%s %s bright text", name, g.label)
                << name << int(g.group) << int(QPalette::BrightText) << grey << int(Qt::SolidPattern);
            QTest::addRow("%s %s button text", name, g.label) << name << int(g.group) << int(QPalette::ButtonText)
                                                              << (disabled ? dim : buttonGrey) << int(Qt::SolidPattern);
            // Qt::NoBrush means that nothing is painted for the base, so the black is only stored.
            // Colour and style are both compared, because the colour alone would not show this.
            QTest::addRow("%s %s base", name, g.label)
                << name << int(g.group) << int(QPalette::Base) << QColor(Qt::black) << int(Qt::NoBrush);
        }
    }
}

void tst_UpdaterForm::palettes()
{
    QFETCH(QString, name);
    QFETCH(int, group);
    QFETCH(int, role);
    QFETCH(QColor, colour);
    QFETCH(int, style);

    QWidget *widget = sheetlessWidget(name);
    QVERIFY(widget);
    const QBrush brush = widget->palette().brush(QPalette::ColorGroup(group), QPalette::ColorRole(role));
    QCOMPARE(brush.color(), colour);
    QCOMPARE(brush.color().alpha(), 255);
    QCOMPARE(int(brush.style()), style);
}

void tst_UpdaterForm::cursors()
{
    // Seven of the nine push buttons. The link buttons lblCurrentProcess and lblTotalProcess are
    // left out and fall into the else branch, as do the radio buttons.
    const QList<QWidget *> handCursor = {m_ui.btnStartGame, m_ui.btnStartStop,     m_ui.btnExit,      m_ui.btnHide,
                                         m_ui.btnBatAuto,   m_ui.btnOpenConfigDlg, m_ui.btnOpenAutoPK};
    for (QWidget *widget : m_ui.centralWidget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (handCursor.contains(widget)) {
            // The attribute is set by an explicit setCursor(). cursor() also reports a shape
            // inherited from the parent, so the else branch could not rely on it.
            QVERIFY2(widget->testAttribute(Qt::WA_SetCursor), qPrintable(widget->objectName()));
            QCOMPARE(widget->cursor().shape(), Qt::PointingHandCursor);
        } else {
            QVERIFY2(!widget->testAttribute(Qt::WA_SetCursor), qPrintable(widget->objectName()));
        }
    }
}

void tst_UpdaterForm::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // a null string stands for a null text

    QTest::newRow("detail line") << "lblUpdateMsg2" << QString();
    QTest::newRow("start") << "btnStartGame" << "Bắt Đầu";
    QTest::newRow("main line") << "lblUpdateMsg1" << "Sẵn sàng kiểm tra cập nhật";
    QTest::newRow("pause/resume") << "btnStartStop" << "Chạy Lại";
    QTest::newRow("close, multiplication sign") << "btnExit" << QStringLiteral("\u00d7");
    QTest::newRow("minimise, minus sign") << "btnHide" << QStringLiteral("\u2212");
    QTest::newRow("auto train") << "btnBatAuto" << "Auto Train";
    QTest::newRow("large window") << "rbtnResolution1024" << "CỬA SỔ GAME LỚN";
    QTest::newRow("small window") << "rbtnResolution800" << "CỬA SỔ GAME NHỎ";
    QTest::newRow("options") << "btnOpenConfigDlg" << "Cấu Hình";
    QTest::newRow("fan placeholder") << "toolButton_fan_1" << QString();
    QTest::newRow("current link") << "lblCurrentProcess" << "Hiện tại";
    QTest::newRow("total link") << "lblTotalProcess" << "Toàn bộ";
    QTest::newRow("label placeholder") << "label" << QString();
    QTest::newRow("auto pk") << "btnOpenAutoPK" << "Auto PK";
    QTest::newRow("tia2") << "tia2" << QString();
    QTest::newRow("since") << "since" << QString();
    QTest::newRow("tia1") << "tia1" << QString();
    QTest::newRow("since_2") << "since_2" << QString();
}

void tst_UpdaterForm::texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    QObject *widget = m_window->findChild<QObject *>(name);
    QVERIFY(widget);
    QString actual;
    // The rows name only labels and buttons, radio buttons among them, so the second cast
    // succeeds. A row naming another class would give a null pointer there.
    if (auto *label = qobject_cast<QLabel *>(widget))
        actual = label->text();
    else
        actual = qobject_cast<QAbstractButton *>(widget)->text();
    QCOMPARE(actual, text);
    // QString treats a null and an empty string as equal, so the comparison above cannot tell them
    // apart.
    QCOMPARE(actual.isNull(), text.isNull());
    // Rejects accents stored as separate combining characters, which look the same on screen.
    QCOMPARE(actual.normalized(QString::NormalizationForm_C), actual);
}

void tst_UpdaterForm::styleSheets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sheet");

    // Same colour, two sizes: 21 pixels for the four action buttons and 23 for close and minimise.
    // The start button has its own colour and 31 pixels.
    const QString actionSheet = pushButtonSheet("#fff0c8", 21);
    const QString windowSheet = pushButtonSheet("#fff0c8", 23);
    QTest::newRow("central widget")
        << "centralWidget" << "QWidget#centralWidget{background:transparent;border:0;} QLabel{color:#dfd7bf;}";
    QTest::newRow("detail line") << "lblUpdateMsg2" << statusSheet;
    QTest::newRow("main line") << "lblUpdateMsg1" << statusSheet;
    QTest::newRow("start, dark red 31 px") << "btnStartGame" << pushButtonSheet("#7a130b", 31);
    QTest::newRow("pause/resume") << "btnStartStop" << actionSheet;
    QTest::newRow("auto train") << "btnBatAuto" << actionSheet;
    QTest::newRow("options") << "btnOpenConfigDlg" << actionSheet;
    QTest::newRow("auto pk") << "btnOpenAutoPK" << actionSheet;
    QTest::newRow("close") << "btnExit" << windowSheet;
    QTest::newRow("minimise") << "btnHide" << windowSheet;
    QTest::newRow("news view") << "webView" << "QWebView{background:transparent;border:0;}";
    QTest::newRow("total bar") << "downloadProgress_Total" << progressSheet;
    QTest::newRow("current bar") << "downloadProgress_Current" << progressSheet;
    QTest::newRow("large window") << "rbtnResolution1024" << radioSheet;
    QTest::newRow("small window") << "rbtnResolution800" << radioSheet;
    QTest::newRow("current link") << "lblCurrentProcess" << linkSheet;
    QTest::newRow("total link") << "lblTotalProcess" << linkSheet;
    // Tabs, line breaks and blanks are part of the comparison.
    QTest::newRow("label") << "label" << "QLabel\n{\n\tmargin:0;\n\tborder :0;\n border-radius: 10px;\n}";
    QTest::newRow("tia2") << "tia2"
                          << "QLabel { \nbackground: url(:/data/Res/UI_TALVERIN_NET/tia2.png);\n"
                             "background-repeat: no-repeat;\ncolor: #f4cf8f;\n }";
    QTest::newRow("since") << "since" << "image:url(:/data/Res/UI_TALVERIN_NET/banquyen.png)";
    QTest::newRow("tia1") << "tia1"
                          << "QLabel { \nbackground: url(:/data/Res/UI_TALVERIN_NET/tia1.png);\n"
                             "background-repeat: no-repeat;\ncolor: #f4cf8f;\n }";
    QTest::newRow("since_2") << "since_2" << "image:url(:/data/Res/UI_TALVERIN_NET/since.png)";
    QTest::newRow("release notes, none") << "releaseNotes" << QString();
    QTest::newRow("streamed messages, none") << "streamedMessages" << QString();
    QTest::newRow("fan placeholder, none") << "toolButton_fan_1" << QString();
}

void tst_UpdaterForm::styleSheets()
{
    QFETCH(QString, name);
    QFETCH(QString, sheet);

    auto *widget = m_window->findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->styleSheet(), sheet);
}

void tst_UpdaterForm::translationCoversTextsAndSheetsOnly()
{
    MarkingTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // Built while the translator is installed. The form from init() was built without it and
    // serves as the unmarked reference below.
    DemoWindow window;
    Ui_Updater ui;
    ui.setupUi(&window);
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(window.windowTitle(), QStringLiteral("[Corvane — Ilvarth]"));
    QCOMPARE(ui.btnStartGame->text(), QStringLiteral("[Bắt Đầu]"));
    // The format goes through translation although the bars do not show their text.
    QCOMPARE(ui.downloadProgress_Total->format(), QStringLiteral("[%p%]"));
    QCOMPARE(ui.centralWidget->styleSheet(), QLatin1Char('[') + m_ui.centralWidget->styleSheet() + QLatin1Char(']'));
    QCOMPARE(ui.lblCurrentProcess->styleSheet(), QLatin1Char('[') + linkSheet + QLatin1Char(']'));

    // Empty texts, the hidden labels' sheets, names and the icon are set directly.
    QVERIFY(ui.lblUpdateMsg2->text().isNull());
    QVERIFY(ui.since_2->text().isNull());
    QCOMPARE(ui.tia1->styleSheet(), m_ui.tia1->styleSheet());
    QCOMPARE(ui.label->styleSheet(), m_ui.label->styleSheet());
    QVERIFY(window.styleSheet().isEmpty());
    QCOMPARE(ui.webView->url(), QUrl(QStringLiteral("about:blank")));
    QCOMPARE(ui.btnStartGame->objectName(), QStringLiteral("btnStartGame"));
}

void tst_UpdaterForm::noToolTips()
{
    QVERIFY(m_window->toolTip().isEmpty());
    // The search is recursive, so inner widgets of the browsers and the news view are checked too.
    for (const QWidget *widget : m_window->findChildren<QWidget *>())
        QVERIFY2(widget->toolTip().isEmpty(), qPrintable(widget->objectName()));
}

void tst_UpdaterForm::radioButtonsAreExclusive()
{
    QVERIFY(m_ui.rbtnResolution1024->isChecked());
    QVERIFY(!m_ui.rbtnResolution800->isChecked());
    QVERIFY(m_ui.rbtnResolution1024->autoExclusive());
    // autoExclusive works among buttons with the same parent, so this relies on both being
    // children of centralWidget. The change is made in both directions because the first button
    // starts out checked.
    m_ui.rbtnResolution800->setChecked(true);
    QVERIFY(!m_ui.rbtnResolution1024->isChecked());
    m_ui.rbtnResolution1024->setChecked(true);
    QVERIFY(!m_ui.rbtnResolution800->isChecked());
}

void tst_UpdaterForm::progressBars()
{
    for (QProgressBar *bar : {m_ui.downloadProgress_Total, m_ui.downloadProgress_Current}) {
        QCOMPARE(bar->value(), 0);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QVERIFY(!bar->isTextVisible());
        QCOMPARE(bar->focusPolicy(), Qt::NoFocus);
        QCOMPARE(bar->format(), QStringLiteral("%p%"));
        QCOMPARE(bar->orientation(), Qt::Horizontal);
        QVERIFY(!bar->invertedAppearance());
    }
    // From here on the bars differ: the total bar aligns its text to the top and the current bar
    // centres it vertically.
    QCOMPARE(m_ui.downloadProgress_Total->alignment(), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(m_ui.downloadProgress_Total->textDirection(), QProgressBar::TopToBottom);
    QCOMPARE(m_ui.downloadProgress_Current->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QCOMPARE(m_ui.downloadProgress_Current->layoutDirection(), Qt::LeftToRight);
    QVERIFY(!m_ui.downloadProgress_Current->autoFillBackground());
}

void tst_UpdaterForm::hiddenBrowsers()
{
    for (QTextBrowser *browser : {m_ui.releaseNotes, m_ui.streamedMessages}) {
        QCOMPARE(browser->frameShape(), QFrame::NoFrame);
        QCOMPARE(browser->lineWidth(), 0);
        QCOMPARE(browser->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(browser->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(browser->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(browser->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
}

void tst_UpdaterForm::newsViewStartsBlank()
{
    // setupUi() loads no news page itself.
    QCOMPARE(m_ui.webView->url(), QUrl(QStringLiteral("about:blank")));
}

void tst_UpdaterForm::resizingMovesNoControl()
{
    QHash<QWidget *, QRect> before;
    for (QWidget *child : m_ui.centralWidget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        before.insert(child, child->geometry());
    // The window grows beyond its 960 x 640 while centralWidget shrinks to 300 x 200, which leaves
    // controls such as btnExit at x = 892 outside it. Unchanged rectangles then show that no
    // layout acts on the children.
    m_window->resize(1400, 900);
    m_ui.centralWidget->resize(300, 200);
    m_window->show();
    // Waiting lets the events caused by resizing and showing run before the rectangles are
    // compared.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QCOMPARE(it.key()->geometry(), it.value());
}

// Creates the QApplication that widgets need before it runs the tests. The .moc include after it
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_UpdaterForm)
#include "tst_updaterform.moc"
