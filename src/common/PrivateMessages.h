#pragma once

// The messages the program's windows post to themselves and to each other.
// Each is a custom QEvent type numbered QEvent::User + its window-message
// number (WM_USER + n), posted with QCoreApplication::postEvent (or sent
// directly where the sender waits for the answer). Numbers outside this list
// carry no meaning of the program's own.

#include <QEvent>
#include <QtGlobal>

constexpr int WM_USER = 0x400;

// The event type of window message `number`.
constexpr QEvent::Type PrivateMessageType(int number) {
    return static_cast<QEvent::Type>(QEvent::User + number);
}

inline constexpr QEvent::Type WM_MYMSG_MINIMIZETOTRAY = PrivateMessageType(WM_USER + 0x01);
inline constexpr QEvent::Type WM_MYMSG_MULTIINSTANCESALLOWED = PrivateMessageType(WM_USER + 0x04);
inline constexpr QEvent::Type WM_MYMSG_MAININSTANCEOPEN_FILE = PrivateMessageType(WM_USER + 0x05);
inline constexpr QEvent::Type WM_MYMSG_RESTOREFROMTRAY = PrivateMessageType(WM_USER + 0x06);
inline constexpr QEvent::Type WM_MYMSG_INSTANCEENABLESHOW = PrivateMessageType(WM_USER + 0x07);
inline constexpr QEvent::Type WM_MYMSG_SHOWSETTINGS = PrivateMessageType(WM_USER + 0x08);
inline constexpr QEvent::Type WM_MYMSG_MAXIMIZE = PrivateMessageType(WM_USER + 0x09);
inline constexpr QEvent::Type WM_MYMSG_DOCKTOBOTTOM = PrivateMessageType(WM_USER + 0x0A);
inline constexpr QEvent::Type WM_MYMSG_OPENLASTPROJECT = PrivateMessageType(WM_USER + 0x0B);
inline constexpr QEvent::Type WM_MYMSG_STARTUPFINISHED = PrivateMessageType(WM_USER + 0x0C);
inline constexpr QEvent::Type WM_MYMSG_SHOWTROUBLEREPORT = PrivateMessageType(WM_USER + 0x0E);
inline constexpr QEvent::Type WM_MYMSG_NEWPROJECT = PrivateMessageType(WM_USER + 0x0F);
inline constexpr QEvent::Type WM_MYMSG_MONITORLOGLINE = PrivateMessageType(WM_USER + 0x10);
inline constexpr QEvent::Type WM_MYMSG_SHOWTRIPHISTORY = PrivateMessageType(WM_USER + 0x11);
inline constexpr QEvent::Type WM_MYMSG_COMMMANAGERCALLBACK = PrivateMessageType(WM_USER + 0x1B);
inline constexpr QEvent::Type WM_MYMSG_DEFERREDCALL = PrivateMessageType(WM_USER + 0x1F);
inline constexpr QEvent::Type WM_MYMSG_SELINVSHOWN = PrivateMessageType(WM_USER + 0x21);
inline constexpr QEvent::Type WM_MYMSG_TEMPLOPENFILE = PrivateMessageType(WM_USER + 0x23);
inline constexpr QEvent::Type WM_MYMSG_TEMPLOPENPROJECT = PrivateMessageType(WM_USER + 0x24);
inline constexpr QEvent::Type WM_MYMSG_TEMPLPLACEWINDOW = PrivateMessageType(WM_USER + 0x25);
inline constexpr QEvent::Type WM_MYMSG_LEDBLINKSTEP = PrivateMessageType(0x7E8);

// A private message with its two parameters. Messages without parameters may
// be posted as a plain QEvent of their type. A parameter never carries the
// address of an object: a message may arrive after that object is gone, so
// objects travel as ids that the receiver looks up.
class TPrivateMessageEvent : public QEvent {
public:
    explicit TPrivateMessageEvent(QEvent::Type type, qint64 wParam = 0, qint64 lParam = 0)
        : QEvent(type), WParam(wParam), LParam(lParam) {}

    qint64 WParam;
    qint64 LParam;
    // The answer of a message the sender waits for (sent, not posted).
    qint64 Result = 0;
};
