#pragma once

// Which window a message box, a file dialog or a question is shown over.
//
// A box whose parent is the main window while a modal dialog or a
// stay-on-top window is in front opens beneath that window: it blocks the
// program and Enter reaches the hidden dialog's default button instead of
// the box. So boxes and dialogs are parented, and made transient, to the
// window the user is working in:
//   1. the active modal dialog (the box belongs to what runs inside it);
//   2. else the active window of the program, or, when a shown stay-on-top
//      window of the program lies over it (a tool window that has just
//      opened and asks as it opens, or a monitor moved over the main
//      window), that window;
//   3. else the stay-on-top window of the program the user last worked in
//      that is still shown (the program is not in front, and a box over the
//      main window would lie beneath it);
//   4. else the fallback (the main window), when it is shown, or the
//      stay-on-top window that lies over it, as in 2.
// Windows that are popups, tool tips or hidden never become parents.

class QWidget;

// The window to show a box or a dialog over; nullptr when none is shown.
// `except` is never answered (a dialog asking for its own parent).
QWidget* DialogParent(QWidget* fallback = nullptr, const QWidget* except = nullptr);

// For a dialog that lives on (made once, shown many times) under another
// parent: makes it transient for the window DialogParent answers (falling
// back to its own parent), so that the window system keeps it above that
// window. Call before showing it.
void PlaceOverActiveWindow(QWidget* dialog);
