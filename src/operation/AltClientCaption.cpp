/*
 * Builds the bracketed caption that names an inverter from its tree node, its name and, for some
 * classes, its Modbus address.
 */
#include "operation/AltClientCaption.h"

#include "common/TViewNodeHandler.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"

#include <QAbstractItemModel>

QString BoundInverterCaption(const TInverter& inverter) {
    QString node;
    if (inverter.TreeNode && inverter.TreeNode->Node.isValid())
        node = inverter.TreeNode->Node.data(Qt::DisplayRole).toString().trimmed();
    const QString name = inverter.Name();
    // Node "Pump" and name "Drive 1" give "[Pump - Drive 1]"; a blank node, or one equal to the
    // name, gives "[Drive 1]".
    QString text = !node.isEmpty() && node != name ? node + QStringLiteral(" - ") + name : name;
    if (InvClassRowOf(inverter.InvClass()).ModbusUsb && inverter.ModbusAdrParam) {
        const TInvParam* adr = inverter.ModbusAdrParam;
        const RInverterValue value = adr->GetPrimaryAS();
        // Without a valid value a blank takes the number's place.
        text += QStringLiteral(" - ") + adr->Desc().Name + QLatin1Char(' ')
                + (value.Valid ? QString::number(value.Value) : QStringLiteral(" "));
    }
    return QLatin1Char('[') + text + QLatin1Char(']');
}
