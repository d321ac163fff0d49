#pragma once

// The wizard programs' fixed message table and their error box. Of the 250
// entries only 240, "Error", is used: the caption of the error boxes. The
// table is not translated.

#include <QString>

class TMainServices;

inline constexpr int WizMessageCount = 250;
inline constexpr int WizMsgError = 240;

// The text of an entry; empty for an entry without text or an index
// outside the table.
QString GetWizMessageText(int index);

// A modal error box: the text, the caption "Error" and the error icon, asked
// through the wizard program's services (common/MainServices.h).
void ShowWizErrorBox(TMainServices& services, const QString& text);
