#pragma once

// The program's clipboard engine (it keeps no undo history): copies the
// selected parameter rows of a view as a template, a whole view as a
// parameter list, the differing rows of a comparison, and the text of the
// active edit; pastes a template onto the current view's inverter, a
// parameter list as a new view of the current inverter, text into the active
// edit. The clipboard carries the program's two formats as private MIME
// types holding UTF-8 text in the INI-like layout, a template with a
// plain-text copy of its user settings beside it.
//
// The engine knows the main window only through its host: which view and
// inverter are current, whether the project tree has the focus, and the
// active edit control (the host reads it from the focused widget).

#include "project/IdfFolders.h"

#include <QList>
#include <QString>

class QClipboard;
class QMimeData;
class TIniLikeFileEngine;
class TInverter;
class TMainServices;
class TVisualGroup;

// The kind of the active edit control, as the clipboard sees it.
enum class TClipboardEdit {
    None,
    Line, // copies, cuts and pastes text
    Memo, // copies but never cuts or pastes
};

// What the engine asks of the window it serves (the main window's view
// commands).
class TUndoHost {
public:
    virtual ~TUndoHost() = default;
    // The view and the inverter the commands act on; nullptr when none.
    virtual TVisualGroup* CurrentView() const = 0;
    virtual TInverter* CurrentInverter() const = 0;
    // Whether the project tree has the focus.
    virtual bool TreeFocused() const = 0;
    // Whether the compare action is checked (copy mode 3 copies nothing
    // otherwise).
    virtual bool CompareOn() const = 0;
    // A list pasted as a new view: the view to select in the tree.
    virtual void SelectView(TVisualGroup* view) = 0;
    // The active edit control and what the engine does with it: its selected
    // text; removing the selection, the caret staying where it began;
    // pasting the clipboard's text at the caret.
    virtual TClipboardEdit ActiveEdit() const { return TClipboardEdit::None; }
    virtual QString EditSelectedText() const { return {}; }
    virtual void RemoveEditSelection() {}
    virtual void PasteIntoEdit() {}
};

class TUndoEngine {
public:
    static constexpr const char* RealTemplateMime = "application/x-quorvel-real-template";
    static constexpr const char* TemplateMime = "application/x-quorvel-template";

    // `idfFolders`: where the definition file of a pasted template's
    // identity is looked up (the session's folders; nullptr: the shared data
    // folder alone). The system clipboard by default (QGuiApplication's).
    // A template pasted reaches the user through `services`.
    explicit TUndoEngine(TUndoHost& host, TMainServices& services,
                         const TIdfFolders* idfFolders = nullptr, QClipboard* clipboard = nullptr);

    // Mode 0 copy, 1 cut.
    bool CanCopyOrCut(int mode) const;
    // Whether Paste can act on what the clipboard holds; the caption the
    // Paste action takes goes to `caption` (unchanged when no format of ours
    // or text is there).
    bool CanPaste(QString& caption) const;
    // Mode 0 copy, 1 cut, 3 copy the result of the comparison.
    void CopyOrCut(int mode);
    void Paste();

    // The clipboard data of the selected or given entries of a view: the
    // template text under RealTemplateMime and the user-setting lines as
    // text; nullptr when the template has no row.
    static QMimeData* TemplateMimeData(TVisualGroup* view, const QList<struct TVGroupEntry*>& entries);
    // Applies a template text to the inverter (converted in mode 4, power
    // size dependent values kept) and, in Direct mode, writes the changed
    // user settings. False when the text did not read completely as one
    // template or the conversion gave none: nothing is applied then. The
    // definition file the template's identity names is looked up in
    // `idfFolders`.
    static bool PasteTemplateText(const QByteArray& text, TInverter* inverter,
                                  TMainServices& services, const TIdfFolders& idfFolders = {});
    // A parameter list text as a new group of the inverter; nullptr when it
    // does not read (not UTF-8, or naming none of the inverter's parameters).
    static TVisualGroup* PasteParamListText(const QByteArray& text, TInverter* inverter);
    // The rows' identifiers of a template text for the Paste caption.
    static QString TemplateIdentifiers(const QByteArray& text);

private:
    QClipboard* clipboard() const;

    TUndoHost& m_host;
    TMainServices& m_services;
    const TIdfFolders* m_idfFolders;
    QClipboard* m_clipboard;
};

// A parameter group of the inverter made from a parameter list (the stored
// column layout, its rows from the list), appended to the inverter's views;
// nullptr for no inverter or a list that does not read.
TVisualGroup* LoadGroupFromEngine(TIniLikeFileEngine& engine, TInverter* inverter);
