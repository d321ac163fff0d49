#pragma once

// The in-place editor of one cell of a parameter view, as far as it is not a
// widget: what the editor offers (a drop-down list of the parameter's menu
// entries, with or without free input, or a text box), the text it starts
// with, the state of the keys and picks, and what happens when the edit
// ends: the value is worked out from the editor's text or chosen item and
// queued on the deferred-call queue, which applies it through the
// parameter's setter so that its change scripts run. The grid's delegate in
// views/ui makes the widgets.

#include "common/ValString.h"

#include <QList>
#include <QString>

class TInvParam;
class TParamOwner;
class TVisualGroup;
struct TTemplateData;
struct TVGroupEntry;

// A value change queued by an edit.
struct TEndEdit_Data {
    TInvParam* Param = nullptr;
    int HeaderId = 0;
    qint32 Value = 0;
    bool Valid = false;
    QString Text;
    bool RunChangeUS = true;
};

class TPropertyEditLink {
public:
    enum Enum_EditorKind : quint8 { eekNone = 0, eekList = 1, eekText = 2 };
    struct RListItem {
        QString Text;
        int MenuIndex = -1;
    };

    explicit TPropertyEditLink(TVisualGroup& view);

    // Prepares the edit of the entry's cell in the column: false when a
    // dialog (password prompt, port selector, address editor) was queued
    // instead of an editor.
    bool Prepare(TVGroupEntry* entry, int column);
    // The editor is shown: the key and pick state starts afresh.
    void Begin();
    // Ends the edit with the editor's chosen list item (-1 none) and text;
    // queues the value when one was taken. Answers whether a value was queued.
    bool End(int chosenItem, const QString& text);

    // A text typed for a parameter: the value, and whether it converted.
    static qint32 ParseValue(const TInvParam* param, const QString& text, bool& ok);
    // Says in the status line why a typed text was not taken.
    void ReportRefusedText(const TInvParam* param, const QString& text) const;

    // Applies a queued value change (the deferred-call target) through the
    // parameter's setter, then tells the parameter's owner, which in Direct
    // mode opens the write of the changed user setting and its re-read in
    // the same call.
    static void ApplyEndEditData(const TEndEdit_Data& data);

    // The drive's password as typed into the password prompt (hexadecimal,
    // with or without "$"): when it is the one the drive holds, it becomes
    // the protection parameter's user setting, the password row's value,
    // and the parameters are unlocked. False when it is not; the text is
    // never logged or shown.
    static bool ApplyPassword(TParamOwner* inverter, const QString& text);

    Enum_EditorKind EditorKind = eekNone;
    QList<RListItem> Items;
    int ChosenItem = -1;
    bool FreeInput = false;
    QString Text;

    TVGroupEntry* Entry = nullptr;
    int HeaderId = -1;
    int Column = -1;
    const AR_ValStringArray* Menu = nullptr;

    bool Accept = false;
    bool Cancel = false;
    bool ListNavigated = false;
    bool ClearRequested = false;
    bool ListPicked = false;
    bool KeyPressed = false;

    TVisualGroup& View() const { return m_view; }

private:
    bool prepareTemplateRow(const TTemplateData& row);
    bool endTemplateRow(TTemplateData& row, int chosenItem, const QString& text);

    TVisualGroup& m_view;
};
