#pragma once

// Reading the parameter text export of the older parameter tool: a
// description line, the inverter line (model name, size, label) and one
// "code text = value" line per parameter. Values written as German words
// and a few index encodings of the older tool are turned into the current
// values; each value recognised becomes its parameter's preview setting.
// Applying puts the values as user settings into a new parameter view.

#include <QList>
#include <QString>

#include <optional>

class TInvParam;
class TInverter;
class TMainServices;
class TVisualGroup;

class TRavikTextImport {
public:
    // A file that cannot be taken is said through `services`.
    explicit TRavikTextImport(TMainServices& services) : m_services(services) {}

    // Only the older families can import (0, 1, 2, 5 and 6).
    static bool CanImport(const TInverter& inverter);

    // Reads the file for the inverter. False, with the reason said on the
    // status line as an error box, when the file cannot be read or is for
    // another model; the inverter is then left as it was. Params then holds
    // the parameters whose preview setting now holds an imported value.
    bool Read(const QString& path, TInverter& inverter);
    // The same from text already decoded.
    bool ReadText(const QString& text, const QString& path, TInverter& inverter);

    // A value text of the file for the parameter with the code; nothing when
    // it cannot be read.
    static std::optional<qint32> DecodeValue(const TInvParam& param, const QString& code,
                                             const QString& valueText);
    // The decoded value as the inverter's family holds it; nothing when the
    // family has no such setting.
    static std::optional<qint32> AdaptToFamily(const TInvParam& param, int family, qint32 value);
    // Whether the inverter's label fits the file's inverter line: letters
    // and digits must equal, a blank or "-" of the label matches any
    // character; the walk ends at the label's first other character or at
    // the end of the line.
    static bool LabelFitsLine(const QString& label, const QString& inverterLine);
    // The label to compare with (lower case); nothing when the inverter's
    // master view has no label parameter.
    static std::optional<QString> SizeLabel(const TInverter& inverter);

    // A new parameter view named `caption` holding the parameters, each with
    // its preview setting as user setting (set as read from a file, the
    // inverter marked as importing). The number of values set goes to `set`.
    static TVisualGroup* Apply(TInverter& inverter, const QList<TInvParam*>& params,
                               const QString& caption, int& set);

    QString Path;
    QString Description;
    QString InverterLine;
    QList<TInvParam*> Params;

private:
    TMainServices& m_services;
};
