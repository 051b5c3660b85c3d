/*
 * Grabs Alt+letter on the X root window through the application's xcb connection. Presses of
 * grabbed keys, seen in the native event filter, are reported as activated with the claim's id.
 * Without an X11 connection every claim returns 0.
 */
#include "app/platform/x11_hotkey.h"

#include <QGuiApplication>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace {

const quint16 kLockVariants[] = { 0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK };
// These modifiers must be exactly Alt for a press to count; NumLock and CapsLock are left out so
// they never block a match.
constexpr quint16 kRelevantMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

X11Hotkey::X11Hotkey(QObject* parent)
    : GlobalHotkey(parent)
{
    if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
        m_connection = x11->connection();
        if (m_connection) {
            const xcb_setup_t* setup = xcb_get_setup(m_connection);
            // The root window of the connection's first screen.
            m_root = xcb_setup_roots_iterator(setup).data->root;
        }
    }
    if (m_connection)
        qApp->installNativeEventFilter(this);
}

X11Hotkey::~X11Hotkey()
{
    // The ids are copied first because release erases entries from m_grabs.
    const QList<int> ids = m_grabs.keys();
    for (int id : ids)
        release(id);
    if (m_connection)
        qApp->removeNativeEventFilter(this);
}

int X11Hotkey::claimAltKey(char letter)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!m_connection || !x11 || !x11->display())
        return 0;
    // Setting bit 0x20 lowercases an ASCII letter, so 'A' gives the keysym name "a".
    const KeySym sym = XStringToKeysym(QByteArray(1, char(letter | 0x20)).constData());
    const quint8 keycode = XKeysymToKeycode(x11->display(), sym);
    // Keycode 0 means the current keymap has no key for this letter.
    if (keycode == 0)
        return 0;
    bool ok = true;
    for (quint16 variant : kLockVariants) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            m_connection, 1, m_root, XCB_MOD_MASK_1 | variant, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Another client's grab answers BadAccess: the key is taken.
        if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
            free(error);
            ok = false;
        }
    }
    if (!ok) {
        // Undoes whichever of the four grabs did succeed, so a failed claim leaves no partial grab
        // behind.
        ungrab(keycode);
        return 0;
    }
    const int id = m_nextId++;
    m_grabs.insert(id, Grab { keycode });
    return id;
}

void X11Hotkey::ungrab(quint8 keycode)
{
    for (quint16 variant : kLockVariants)
        xcb_ungrab_key(m_connection, keycode, m_root, XCB_MOD_MASK_1 | variant);
    // Ungrab requests are unchecked; the flush sends them to the server now.
    xcb_flush(m_connection);
}

void X11Hotkey::release(int id)
{
    const auto it = m_grabs.constFind(id);
    if (it == m_grabs.cend() || !m_connection)
        return;
    ungrab(it->keycode);
    m_grabs.erase(it);
}

bool X11Hotkey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client; it is masked off so such presses match
    // too.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if ((key->state & kRelevantMods) != XCB_MOD_MASK_1)
        return false;
    for (auto it = m_grabs.cbegin(); it != m_grabs.cend(); ++it) {
        if (it->keycode == key->detail) {
            // The first claim with this keycode gets the press, and the event is consumed.
            emit activated(it.key());
            return true;
        }
    }
    return false;
}
