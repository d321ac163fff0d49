#pragma once

// Copy, cut and paste of parameters and templates through the clipboard.

class TUndoEngine {
public:
    // Mode 0 copy, 1 cut.
    bool CanCopyOrCut(int mode) const;
    bool CanPaste() const;
    // Mode 0 copy, 1 cut, 3 copy the result of a compare.
    void CopyOrCut(int mode);
    void Paste();
};
