#pragma once

// The question asked before parameter rows dragged from a view of one
// inverter are pasted onto another inverter ("Copy Parameters"): a message
// naming both inverters and the rows with the values that will be copied.
// The program's prompt shows it in the copy confirmation window.

#include <QString>
#include <QStringList>

class TMainServices;
class TTemplate;

class TCopyPasteConfirmation {
public:
    // Message 48 with the source inverter's name and the name of the
    // inverter the template is bound to; the details are message 49 and one
    // line per row in dependency order: the identifier and, in brackets,
    // the row's value text. A null template raises EQvError.
    // `sourceName` is the name of the inverter the rows come from: a
    // template converted for the target names the target in its identity.
    static TCopyPasteConfirmation PrepareInfoMessage(const TTemplate* templ, const QString& sourceName);

    QString Message;
    QStringList Details;

    // Asks through the program's prompt; true on OK, and when no prompt asks.
    bool Ask(TMainServices& services) const;
};
