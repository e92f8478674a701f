/*
 * Talks to an X server through XCB to find the visible windows of a process, read their
 * properties, grab screen pixels and ask a window to close. windowsOf does the search that
 * findWindowOf, waitForWindowOf and closeWhenMapped build on. When connecting fails, m_connection
 * stays unset and the searches, grabs and focus query return empty results; atom and requestClose
 * do not check it and need an open connection.
 */
#include "x11client.h"

#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// XCB hands out replies allocated with malloc and leaves them to the caller, so they are released
// with free, not delete.
struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

X11Client::X11Client(const QString &display)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the object still has to be disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    // Searches and whole-screen grabs both use the first screen of the display.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

X11Client::~X11Client()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

uint32_t X11Client::atom(const char *name)
{
    // The 0 lets the server create an atom it does not have yet, so XCB_ATOM_NONE comes back only
    // when the request failed.
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
}

X11WindowInfo X11Client::findWindowOf(qint64 pid)
{
    const QList<X11WindowInfo> windows = windowsOf(pid);
    return windows.isEmpty() ? X11WindowInfo() : windows.first();
}

QList<X11WindowInfo> X11Client::windowsOf(qint64 pid)
{
    QList<X11WindowInfo> found;
    if (!m_connection)
        return found;
    const uint32_t pidAtom = atom("_NET_WM_PID");
    const uint32_t motifAtom = atom("_MOTIF_WM_HINTS");
    const uint32_t utf8Atom = atom("UTF8_STRING");
    const uint32_t nameAtom = atom("_NET_WM_NAME");
    const uint32_t opacityAtom = atom("_NET_WM_WINDOW_OPACITY");

    // Only direct children of the root are looked at. The server lists them from the bottom of the
    // stack to the top, so findWindowOf returns the lowest match.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = children[i];
        Reply<xcb_get_property_reply_t> pidReply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        // The property is a single 32-bit number; a window without it gives a length of 0 and is
        // passed over.
        if (!pidReply || xcb_get_property_value_length(pidReply.get()) != 4
            || *static_cast<const uint32_t *>(xcb_get_property_value(pidReply.get())) != uint32_t(pid))
            continue;
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        // Every window in the result is thus mapped, which lets the waiting methods take an info
        // with mapped unset to mean that nothing was found.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        if (!geometry)
            continue;
        X11WindowInfo info;
        info.id = window;
        info.mapped = true;
        info.depth = geometry->depth;
        // Positions are relative to the parent, here the root, so they are screen coordinates.
        info.geometry = QRect(geometry->x, geometry->y, geometry->width, geometry->height);

        // Motif hints: flags, functions, decorations, ...; bit 1 of the flags says
        // that the decorations field is given.
        Reply<xcb_get_property_reply_t> motif(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, motifAtom, motifAtom, 0, 5), nullptr));
        // Twelve bytes reach to the end of the third word, the decorations. Flags of 2 with
        // decorations 0 count as off; flags of 0 say nothing, whatever the third word holds.
        if (motif && xcb_get_property_value_length(motif.get()) >= 12) {
            const auto *hints = static_cast<const uint32_t *>(xcb_get_property_value(motif.get()));
            info.decorationsOff = (hints[0] & 2u) && hints[2] == 0;
        }
        // The length counts 32-bit units, so up to 4096 bytes of title are read.
        Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, nameAtom, utf8Atom, 0, 1024), nullptr));
        if (name) {
            info.title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(name.get())),
                                           xcb_get_property_value_length(name.get()));
        }
        Reply<xcb_get_property_reply_t> opacity(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, opacityAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        // hasOpacity tells a window without the property from one whose opacity is 0.
        if (opacity && xcb_get_property_value_length(opacity.get()) == 4) {
            info.hasOpacity = true;
            info.opacity = *static_cast<const uint32_t *>(xcb_get_property_value(opacity.get()));
        }
        found << info;
    }
    return found;
}

QImage X11Client::grabScreen()
{
    if (!m_connection)
        return {};
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    return grabScreen(QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));
}

QImage X11Client::grabScreen(const QRect &area)
{
    if (!m_connection || area.isEmpty())
        return {};
    Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr));
    // A 24-bit root in Z format holds one 32-bit little-endian word per pixel, as QImage::Format_RGB32 does.
    if (!reply || reply->depth != 24 || xcb_get_setup(m_connection)->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST
        || xcb_get_image_data_length(reply.get()) != area.width() * area.height() * 4)
        return {};
    // The QImage constructor only wraps the reply's memory, which is freed on return; the copy
    // owns its pixels.
    return QImage(xcb_get_image_data(reply.get()), area.width(), area.height(), area.width() * 4, QImage::Format_RGB32)
        .copy();
}

X11WindowInfo X11Client::waitForWindowOf(qint64 pid, int timeLimitMs)
{
    QDeadlineTimer deadline(timeLimitMs);
    X11WindowInfo info;
    // Searches at least once, even with a limit of 0, and returns an info with mapped unset when
    // the time runs out.
    while (!(info = findWindowOf(pid)).mapped && !deadline.hasExpired())
        QThread::msleep(50);
    return info;
}

X11WindowInfo X11Client::closeWhenMapped(qint64 pid, int timeLimitMs)
{
    if (!m_connection)
        return {};
    // Told of every map below the root from now on; a window mapped before
    // that is found by the search that follows.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);

    QDeadlineTimer deadline(timeLimitMs);
    X11WindowInfo info = findWindowOf(pid);
    while (!info.mapped && !deadline.hasExpired()) {
        pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        // Sleeps until the server sends something, for the time left but at most a second: 300 ms
        // left wait 300, 5000 wait 1000. Events that XCB read along with a search's replies sit in
        // its own queue, where poll cannot see them; the cap bounds the delay they cause.
        poll(&descriptor, 1, int(qMin<qint64>(deadline.remainingTime(), 1000)));
        bool mapped = false;
        // Empties the whole queue, so that a burst of maps costs one search. The mask removes the
        // top bit, which marks events sent by another client.
        while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)})
            mapped = mapped || (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        if (mapped)
            info = findWindowOf(pid);
        // A lost connection brings no more events; without the break the loop would go on to the
        // time limit.
        if (xcb_connection_has_error(m_connection))
            break;
    }
    if (info.mapped)
        requestClose(info.id);
    // Ends the notifications, which would otherwise pile up in the queue with nobody reading them.
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &none);
    xcb_flush(m_connection);
    return info;
}

uint32_t X11Client::inputFocus()
{
    if (!m_connection)
        return 0;
    Reply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return reply ? reply->focus : 0;
}

// Sends the message with which a window manager passes on a click on the close button. The program
// decides what to do with it, so the window may still be open afterwards.
void X11Client::requestClose(uint32_t window)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(m_connection);
}
