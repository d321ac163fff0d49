/*
 * Builds a synthetic definition file in memory as a list of text lines and writes it out in one
 * go. GenerateIdf puts down the fixed header and procedures, then has AddParam append one section
 * per index, with Ident turning that index into the parameter's name. Everything in a section
 * follows from the index alone, so the same count gives the same text. The file goes to disk first
 * and is stamped afterwards, because StampIdfCrc works on the file by its name.
 */
#include "IdfGenerator.h"

#include "common/DataFileCrc.h"
#include "common/QvError.h"

#include <QSaveFile>
#include <QStringList>

namespace {

// The letter cycles fastest and the number rises after each six, so no two indexes share an
// identifier: 0 gives A001, 5 gives P001 and 7 gives B002. The index must not be negative, as it
// selects from the letter array.
QString Ident(int i) {
    static const char letters[] = "ABCFHP";
    return QStringLiteral("%1%2").arg(QLatin1Char(letters[i % 6])).arg(i / 6 + 1, 3, 10,
                                                                        QLatin1Char('0'));
}

void AddParam(QStringList& lines, int i) {
    const QString ident = Ident(i);
    lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=") + ident
          << QStringLiteral("name=en \"Setting %1\" de \"Einstellung %1\"").arg(i)
          << QStringLiteral("description=en \"Generated setting number %1\" de \"Erzeugte "
                            "Einstellung Nummer %1\"")
                 .arg(i)
          << QStringLiteral("function=en \"Group %1\" de \"Gruppe %1\"").arg(i % 12)
          << QStringLiteral("address=$%1").arg(0x100 + i, 4, 16, QLatin1Char('0'))
          << QStringLiteral("size=2");
    // The remainder picks one of four value kinds, so index 6 becomes a two-decimal current in A.
    // Together with the steps of 5 and 7 below, the mix of keys repeats after 140 parameters.
    switch (i % 4) {
    case 0:
        lines << QStringLiteral("displaykind=Menu")
              << QStringLiteral("valuestrings=0:\"Off\",1:\"On\",2:\"Automatic\",3:\"Test\"")
              << QStringLiteral("valuestrings=de: 0:\"Aus\",1:\"Ein\",2:\"Automatik\",3:\"Test\"")
              << QStringLiteral("defaultvalue=1");
        break;
    case 1:
        lines << QStringLiteral("decimalplaces=1") << QStringLiteral("unit=Hz")
              << QStringLiteral("rangelow=0 // stopped") << QStringLiteral("rangehigh=4000")
              << QStringLiteral("defaultvalue=500")
              << QStringLiteral("rangehighonversion=6000:[0..1999, 3000..]");
        break;
    case 2:
        lines << QStringLiteral("decimalplaces=2") << QStringLiteral("unit=A")
              << QStringLiteral("rangelow=20") << QStringLiteral("rangehigh=10000")
              << QStringLiteral("defaultvalue=250") << QStringLiteral("rte=1");
        break;
    default:
        lines << QStringLiteral("rangelow=0") << QStringLiteral("rangehigh=255")
              << QStringLiteral("defaultvalue=0") << QStringLiteral("accesstype=ReadWrite");
        break;
    }
    // The script refers to the preceding parameter, which is already in the list: index 5 (P001)
    // sets the limit of H001. Index 0 is left out because it has no predecessor.
    if (i % 5 == 0 && i > 0)
        lines << QStringLiteral("changeus={")
              << QStringLiteral("  if thisparam.us > 10 then")
              << QStringLiteral("    %1.hi := thisparam.us * 2;").arg(Ident(i - 1))
              << QStringLiteral("  end_if") << QStringLiteral("}");
    if (i % 7 == 0)
        lines << QStringLiteral("readas=thisparam.as := thisparam.ee;");
}

} // namespace

bool GenerateIdf(const QString& fileName, int count, QString* error) {
    QStringList lines{QStringLiteral("Generated definition file of %1 parameters").arg(count),
                      QStringLiteral("CRC=$00000000"),
                      QString(),
                      QStringLiteral("[inverter]"),
                      QStringLiteral("class=KT52"),
                      QStringLiteral("region=eu"),
                      QString(),
                      QStringLiteral("[invoptions]"),
                      QStringLiteral("stopindicatorinv_status1=1"),
                      QString(),
                      QStringLiteral("[procedures]"),
                      QStringLiteral("reset=thisparam.us := thisparam.def;"),
                      QStringLiteral("limit={"),
                      QStringLiteral("  if thisparam.us > thisparam.hi then"),
                      QStringLiteral("    thisparam.us := thisparam.hi;"),
                      QStringLiteral("  end_if"),
                      QStringLiteral("}")};
    for (int i = 0; i < count; ++i)
        AddParam(lines, i);
    QSaveFile file(fileName);
    const QByteArray bytes = lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    // QSaveFile replaces the target only on commit, so a failed open or a short write leaves an
    // existing file of that name as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    try {
        // An exception from the stamping is turned into the same false and message as a write
        // failure, so callers have one way to check.
        return StampIdfCrc(fileName, false, error);
    } catch (const EQvError& e) {
        if (error)
            *error = e.message();
        return false;
    }
}
