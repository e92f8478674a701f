/*
 * Supplies two built-in news pages and a style that lets the launcher's skin show through the web
 * view. The style works on two levels: a user style sheet overrides the colours and font in the
 * HTML, while palette and widget attributes stop the view from painting a background. The sheet is
 * built as text, packed into a data URL and handed to the view's settings, so no file is needed.
 */
#include "launcher/newspanel.h"

#include <QBrush>
#include <QPalette>
#include <QUrl>
#include <QWebPage>
#include <QWebSettings>
#include <QWebView>

namespace {

// Wide characters hold the Vietnamese text directly; fromWCharArray copes with both 16-bit and
// 32-bit wchar_t.
const wchar_t NewsPage1[] =
    L"<html><head><meta charset='utf-8'>"
    L"<style>body{margin:0;background:#101a1b;color:#ead9b8;font:12px Tahoma;}"
    L"a{display:block;padding:9px 8px;color:#e4d5b5;text-decoration:none;border-bottom:1px solid #38433c;}a:hover{background:#36483e;color:#fff0c0;}"
    L"small{float:right;color:#9ca99d;font-size:10px;}"
    L"b{color:#d5b879;margin-right:6px;}"
    L"p{margin:7px 8px;color:#8c9c91;font-size:10px;}"
    L"</style></head><body>"
    L"<a href='demo:news1'><small>08/11</small><b>◆</b>Khai mở tính năng Liên Đấu</a>"
    L"<a href='demo:news2'><small>08/11</small><b>◆</b>Lịch Công Thành Chiến tuần này</a>"
    L"<a href='demo:news3'><small>07/11</small><b>◆</b>Quà tặng tân thủ · Giftcode</a>"
    L"<a href='demo:news4'><small>06/11</small><b>◆</b>Hướng dẫn tải và cài đặt</a>"
    L"<p>DEMO GIAO DIỆN · Không kết nối máy chủ</p></body></html>";

} // namespace

QString newsPage1()
{
    return QString::fromWCharArray(NewsPage1);
}

QString newsPage2()
{
    return QStringLiteral(
        "<html><head><meta charset='utf-8'>"
        "<style>body{margin:0;background:transparent;color:#ffedce;font:14px Georgia}"
        "a{display:block;padding:12px 8px;border-bottom:1px solid #773521;color:#ffedce;text-decoration:none}"
        "a:hover{background:#651311}small{float:right;color:#ddba91}"
        "</style></head><body>"
        "<a href='demo:1'><small>18/11</small>Khai mở máy chủ Corvane</a>"
        "<a href='demo:2'><small>18/11</small>Sự kiện giang hồ · Quà tặng tân thủ</a>"
        "<a href='demo:3'><small>18/11</small>Hướng dẫn tải và cài đặt game</a></body></html>");
}

QByteArray newsUserStyleSheet()
{
    // A user sheet normally yields to the page's own rules, hence !important on the declarations.
    // The a:hover background still wins over the transparent one for plain links, because its
    // selector is more specific.
    const QByteArray text = "#fff0d5";
    const QByteArray line = "#706055";
    return "html,body{background:transparent!important;color:" + text
        + "!important;font:14px Georgia!important;} a{background:transparent!important;color:" + text
        + "!important;border-color:" + line
        + "!important;} a:hover{background:rgba(166,105,62,.18)!important;} small,.date{color:" + text
        + "!important;} li{border-color:" + line + "!important;}";
}

// Base64 matters here: the sheet contains colours such as #fff0d5, and a bare # in a URL would
// start its fragment and cut the sheet short.
QUrl newsUserStyleSheetUrl()
{
    // Qt WebKit ignores a style sheet data URL that does not name its charset.
    return QUrl::fromEncoded("data:text/css;charset=utf-8;base64," + newsUserStyleSheet().toBase64(), QUrl::TolerantMode);
}

void applyNewsStyle(QWebView *view)
{
    // The page paints no background of its own, and the view lets what lies
    // beneath it (the skin) be painted first.
    QWebPage *page = view->page();
    // palette() gives a copy to edit, so the change takes effect only through setPalette.
    QPalette palette = page->palette();
    // All covers the active, inactive and disabled groups, so the background stays clear when the
    // window loses focus.
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(Qt::transparent, Qt::SolidPattern));
    page->setPalette(palette);
    view->setAttribute(Qt::WA_OpaquePaintEvent, false);

    // These settings, like the palette, belong to the view's current page object; giving the view
    // another QWebPage would require calling this again.
    view->settings()->setUserStyleSheetUrl(newsUserStyleSheetUrl());
}
