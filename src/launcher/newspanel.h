#ifndef NEWSPANEL_H
#define NEWSPANEL_H

#include <QByteArray>
#include <QString>

class QUrl;
class QWebView;

// The news page that the wiring loads first; replaced before the window shows.
QString newsPage1();
// The news page the user sees.
QString newsPage2();

// The user style sheet that forces the panel's colours and font over the page's own.
QByteArray newsUserStyleSheet();
// That sheet as the base64 data URL handed to the view's settings.
QUrl newsUserStyleSheetUrl();

// Makes the view see-through and gives it the news user style sheet, for the
// page shown now and every page loaded later.
void applyNewsStyle(QWebView *view);

#endif // NEWSPANEL_H
