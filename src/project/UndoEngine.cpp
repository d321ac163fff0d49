/*
 * Moves parameters, parameter lists and plain text between the program and the clipboard.
 * CanCopyOrCut and CanPaste answer whether a command is possible, CopyOrCut and Paste carry it
 * out, and all of them ask the host which control, view and inverter are current. Two formats are
 * the program's own: RealTemplateMime holds a template of rows that is applied to an inverter,
 * TemplateMime holds a parameter list that becomes a new view. Clipboard bytes are checked before
 * they reach an inverter, since other programs can supply them.
 */
#include "project/UndoEngine.h"

#include "common/ExecFlow.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "inverter/Inverter.h"
#include "drivemodel/InverterNotifier.h"
#include "project/ParamFilters.h"
#include "project/Template.h"
#include "project/TemplateSection.h"
#include "views/ParamListSections.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringDecoder>

#include <algorithm>
#include <memory>

namespace {

const QString TextMime = QStringLiteral("text/plain");

// The engine's text as written.
template <typename Write>
QByteArray WrittenText(Write write) {
    TIniLikeFileEngine engine;
    // The buffer is held here and outlives the engine's use of it; its bytes are taken only after
    // Close has ended the writing.
    std::unique_ptr<QBuffer> buffer = engine.OpenMemoryForWrite();
    write(engine);
    engine.Close();
    return buffer->data();
}

// Whether the bytes are UTF-8 throughout (text that is not is no data of ours).
bool IsUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error instead of waiting for more
    // bytes. A zero character is valid UTF-8, so it needs a test of its own.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError() && !text.contains(QChar(0));
}

// Whether the text reads completely as one template: its header first, then
// rows that each have an identifier (a value may be unset), nothing after it, and no
// problem on the way. Any program can put data under our types, and a
// template read in part would apply values the user never copied.
bool ReadsAsOneTemplate(const QByteArray& text) {
    if (!IsUtf8(text))
        return false;
    TIniLikeFileEngine engine;
    if (!engine.LoadFromBytes(text, QStringLiteral("clipboard")))
        return false;
    TTemplateSection section;
    // Read is lenient: it repairs magnifiers and may find no rows. Here a repair or an empty
    // template is a refusal.
    if (!section.Read(engine, false) || !section.Problems.isEmpty() || section.Rows.isEmpty())
        return false;
    for (const TTemplateSectionRow& row : section.Rows)
        if (row.Identifier.isEmpty())
            return false;
    // Read stops before the line that ended the template, so one more entry means that a second
    // template or a foreign section follows.
    QString key, value;
    bool isSection = false;
    if (engine.ReadEntry(key, value, isSection))
        return false;
    // Every row section gave a row (one without an identifier is dropped).
    engine.Rewind();
    // The count is compared with the rows. Three row sections of which one lacks an identifier
    // give 3 against 2 and are refused; so is one section with two identifiers, with 1 against 2.
    qsizetype rowSections = 0;
    while (engine.ReadEntry(key, value, isSection))
        if (isSection && engine.Section.compare(QLatin1String("templatedata"), Qt::CaseInsensitive) == 0)
            ++rowSections;
    return rowSections == section.Rows.size();
}

// Null both without a view and for a view whose Inverter is not a TInverter, so callers need one
// test only.
TInverter* InverterOf(const TVisualGroup* view) {
    return view ? dynamic_cast<TInverter*>(view->Inverter) : nullptr;
}

} // namespace

TUndoEngine::TUndoEngine(TUndoHost& host, TMainServices& services, const TIdfFolders* idfFolders,
                         QClipboard* clipboard)
    : m_host(host), m_services(services), m_idfFolders(idfFolders), m_clipboard(clipboard) {}

QClipboard* TUndoEngine::clipboard() const {
    return m_clipboard ? m_clipboard : QGuiApplication::clipboard();
}

// Mode 0 copies, 1 cuts and 3 copies the rows that differ in a compare. An active edit control
// decides alone, before the view is looked at; a memo allows copying but no cutting.
bool TUndoEngine::CanCopyOrCut(int mode) const {
    if (const TClipboardEdit edit = m_host.ActiveEdit(); edit != TClipboardEdit::None) {
        const bool selection = !m_host.EditSelectedText().isEmpty();
        return edit == TClipboardEdit::Memo ? mode == 0 && selection : selection;
    }
    // Only what CopyOrCut would put on the clipboard: the view's list from
    // the tree, the selected rows from a grid, the differing rows while
    // compare is on.
    TVisualGroup* view = m_host.CurrentView();
    if (!view)
        return false;
    if (m_host.TreeFocused() && (mode == 0 || mode == 1))
        return mode == 0;
    if (!InverterOf(view))
        return false;
    if (mode == 3)
        return m_host.CompareOn() && !DifferingEntries(view).isEmpty();
    if (mode != 0)
        return false;
    // Rows a template cannot hold (monitors, for one) copy nothing: the
    // copy gives a template only when one selected row is a template row.
    const QList<TVGroupEntry*> entries = view->SelectedEntries();
    return std::any_of(entries.begin(), entries.end(),
                       [](const TVGroupEntry* e) { return e->Param && IsTemplateParam(e->Param); });
}

// The formats are tried in the order the clipboard offers them, and the first one with a fitting
// target gives the answer. The caption is set before the target is tested, so it may be filled
// even when the result is false.
bool TUndoEngine::CanPaste(QString& caption) const {
    const QMimeData* data = clipboard() ? clipboard()->mimeData() : nullptr;
    if (!data)
        return false;
    const bool editActive = m_host.ActiveEdit() == TClipboardEdit::Line;
    for (const QString& format : data->formats()) {
        if (format == QLatin1String(RealTemplateMime)) {
            // While a line edit is active the template is passed over, so that a text format
            // offered with it can go into the edit.
            if (editActive)
                continue;
            caption = FormatMLText(MLPasteParamsN, {TemplateIdentifiers(data->data(format))});
            if (m_host.CurrentView())
                return true;
        } else if (format == QLatin1String(TemplateMime)) {
            caption = GetMLText(MLPasteTemplate);
            if (m_host.CurrentInverter())
                return true;
        } else if (format == TextMime || format.startsWith(QLatin1String("text/plain;"))) {
            caption = GetMLText(MLPasteText);
            if (editActive)
                return true;
        }
    }
    return false;
}

QString TUndoEngine::TemplateIdentifiers(const QByteArray& text) {
    TIniLikeFileEngine engine;
    if (!engine.LoadFromBytes(text, QStringLiteral("clipboard")))
        return {};
    return ReadTemplateIdentifiers(engine);
}

// The caller owns the returned object. Null means that there is no inverter or that no entry gave
// a template row.
QMimeData* TUndoEngine::TemplateMimeData(TVisualGroup* view, const QList<TVGroupEntry*>& entries) {
    TInverter* inverter = InverterOf(view);
    if (!inverter)
        return nullptr;
    std::unique_ptr<TTemplate> templ = TTemplate::Create(nullptr, inverter);
    QList<TInvParam*> params;
    for (const TVGroupEntry* e : entries)
        if (e->Param)
            params.append(e->Param);
    templ->AddParams(params);
    if (templ->RowCount() == 0)
        return nullptr;
    auto* data = new QMimeData;
    // The same rows are offered twice: as a template that can be pasted here, and as plain text
    // for other programs.
    data->setData(QLatin1String(RealTemplateMime),
                  WrittenText([&](TIniLikeFileEngine& e) { templ->SaveToEngine(e); }));
    data->setData(TextMime,
                  WrittenText([&](TIniLikeFileEngine& e) { WriteUserSettingLines(view, e, entries); }));
    return data;
}

void TUndoEngine::CopyOrCut(int mode) {
    QClipboard* board = clipboard();
    TVisualGroup* view = m_host.CurrentView();
    if (m_host.TreeFocused() && (mode == 0 || mode == 1) && view) {
        // Only copying does something in the tree. A cut ends here as well, so that it does not go
        // on to the rows of the grid.
        if (mode == 0 && board) {
            auto* data = new QMimeData;
            data->setData(QLatin1String(TemplateMime),
                          WrittenText([&](TIniLikeFileEngine& e) { WriteParamList(view, e); }));
            board->setMimeData(data);
        }
        return;
    }
    // The compare result is copied whatever control is active.
    if (const TClipboardEdit edit = mode == 0 || mode == 1 ? m_host.ActiveEdit() : TClipboardEdit::None;
        edit != TClipboardEdit::None) {
        // An empty selection leaves the clipboard as it was.
        const QString text = m_host.EditSelectedText();
        if (text.isEmpty())
            return;
        if (board)
            board->setText(text);
        // The selection is removed from a line edit only; in a memo a cut works as a copy.
        if (mode == 1 && edit == TClipboardEdit::Line)
            m_host.RemoveEditSelection();
        return;
    }
    if (!InverterOf(view))
        return;
    QList<TVGroupEntry*> entries;
    // Mode 3 without Compare gives no entries, and the clipboard then keeps its contents.
    if (mode == 3)
        entries = m_host.CompareOn() ? DifferingEntries(view) : QList<TVGroupEntry*>();
    else if (mode == 0 || mode == 1)
        entries = view->SelectedEntries();
    if (entries.isEmpty())
        return;
    // The clipboard takes ownership of the data. Without a clipboard the object is deleted here;
    // deleting null is harmless when there was nothing to copy.
    if (QMimeData* data = TemplateMimeData(view, entries); data && board)
        board->setMimeData(data);
    else
        delete data;
}

bool TUndoEngine::PasteTemplateText(const QByteArray& text, TInverter* inverter,
                                    TMainServices& services, const TIdfFolders& idfFolders) {
    // The whole text is checked before anything is applied, so a refused paste leaves the inverter
    // unchanged.
    if (!inverter || !ReadsAsOneTemplate(text))
        return false;
    // The check used an engine of its own and read it to the end, so the text is loaded again for
    // the actual reading.
    TIniLikeFileEngine engine;
    if (!engine.LoadFromBytes(text, QStringLiteral("clipboard")))
        return false;
    std::unique_ptr<TTemplate> templ =
        ReadTemplate(engine, inverter, 4, services, false, idfFolders);
    if (!templ)
        return false;
    // The template is applied and released before the settings are written. The write happens only
    // in the direct on-line mode; in other modes the result is still true.
    templ->ApplyToInverter();
    templ.reset();
    if (inverter->OnLineModeValue() == eolmDirect)
        inverter->Writer().WriteUserSettings(NewFlow(eecWriteUS_other), 0, false, true, std::nullopt,
                                    std::nullopt, false);
    return true;
}

void TUndoEngine::Paste() {
    QClipboard* board = clipboard();
    const QMimeData* data = board ? board->mimeData() : nullptr;
    if (!data)
        return;
    const bool editActive = m_host.ActiveEdit() == TClipboardEdit::Line;
    // Copies: the steps may change what the clipboard holds.
    const QByteArray realTemplate = data->data(QLatin1String(RealTemplateMime));
    const QByteArray paramList = data->data(QLatin1String(TemplateMime));
    const bool hasText = data->hasText();
    // The steps do not exclude each other: data that holds both own formats is applied as a
    // template and also makes a new view. An active line edit holds back the template only.
    if (!realTemplate.isEmpty() && !editActive)
        if (TInverter* inverter = InverterOf(m_host.CurrentView()))
            PasteTemplateText(realTemplate, inverter, m_services,
                              m_idfFolders ? *m_idfFolders : TIdfFolders());
    if (!paramList.isEmpty())
        if (TInverter* inverter = m_host.CurrentInverter())
            if (TVisualGroup* made = PasteParamListText(paramList, inverter))
                m_host.SelectView(made);
    if (hasText && editActive)
        m_host.PasteIntoEdit();
}

// The returned view belongs to the inverter's Groups; the caller must not delete it.
TVisualGroup* TUndoEngine::PasteParamListText(const QByteArray& text, TInverter* inverter) {
    if (!inverter || !IsUtf8(text))
        return nullptr;
    TIniLikeFileEngine engine;
    if (!engine.LoadFromBytes(text, QStringLiteral("clipboard")))
        return nullptr;
    return LoadGroupFromEngine(engine, inverter);
}

TVisualGroup* LoadGroupFromEngine(TIniLikeFileEngine& engine, TInverter* inverter) {
    if (!inverter)
        return nullptr;
    TViewContext& views = inverter->Context().Views();
    TTroubleReport& report = inverter->Context().TroubleReport();
    const QList<int> columns = StoredColumnOrder(views.Settings(), false, &report);
    // The view is built apart from the inverter and joins Groups only after a successful read. On
    // an early return the unique_ptr deletes it, so no half-filled view is left.
    auto view = std::make_unique<TVisualGroup>(columns, inverter, evgParamGroup, views);
    view->SetColumns(columns);
    bool read = false;
    // An EQvError counts as a list that could not be read; exceptions of other types pass on to
    // the caller.
    try {
        read = ReadParamList(engine, view.get(), report, inverter->Context().LanguageCode());
    } catch (const EQvError&) {
        read = false;
    }
    // A list that named none of the inverter's parameters read nothing.
    if (!read || view->Count() == 0)
        return nullptr;
    // The pointer is taken before the move, which empties the unique_ptr. It stays valid because
    // the move hands over ownership and leaves the view in its place.
    TVisualGroup* made = view.get();
    inverter->Groups.push_back(std::move(view));
    // Announced only after the view is in Groups, so that a listener going through them finds it.
    // An inverter may have no notifier.
    if (TInverterNotifier* notifier = inverter->Notifier())
        emit notifier->ViewsChanged();
    return made;
}
