/*
 * Blanks the title of an existing X11 window by overwriting its _NET_WM_NAME over Qt's own
 * connection; on other platforms it changes nothing.
 */
#include "ui/window_title.h"

#include <QGuiApplication>
#include <QWidget>

#if defined(PLATEFIELD_HAVE_XCB)
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#endif

namespace {

#if defined(PLATEFIELD_HAVE_XCB)
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    // The 0 lets the server create a missing atom, so XCB_ATOM_NONE means the request failed.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    // The caller owns an xcb reply, so the atom is copied out first.
    std::free(reply);
    return atom;
}

void ClearX11Title(QWidget* window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    const xcb_atom_t name = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    if (name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE)
        return;
    // Zero items of 8 bits leave the property present but empty.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), name,
                        utf8, 8, 0, nullptr);
    // xcb buffers requests; unflushed, the change could wait indefinitely.
    xcb_flush(connection);
}
#endif

} // namespace

void ShowEmptyTitle(QWidget* window) {
    // Without a native window, winId() in ClearX11Title would force its creation.
    if (!window->testAttribute(Qt::WA_WState_Created) || !window->windowTitle().isEmpty())
        return;
#if defined(PLATEFIELD_HAVE_XCB)
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        ClearX11Title(window);
#endif
}
