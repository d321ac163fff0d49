/*
 * Passes each clipboard command, and each question about one, to ViewsNotAvailableYet with the
 * name of the called method.
 */
#include "views/UndoEngine.h"

#include "common/NotAvailable.h"

bool TUndoEngine::CanCopyOrCut(int) const {
    ViewsNotAvailableYet("TUndoEngine.CanCopyOrCut");
}
bool TUndoEngine::CanPaste() const {
    ViewsNotAvailableYet("TUndoEngine.CanPaste");
}
void TUndoEngine::CopyOrCut(int) {
    ViewsNotAvailableYet("TUndoEngine.CopyOrCut");
}
void TUndoEngine::Paste() {
    ViewsNotAvailableYet("TUndoEngine.Paste");
}
