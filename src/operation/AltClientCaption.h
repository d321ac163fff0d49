#pragma once

// The caption of the header panel of an alternative client's window: which
// inverter the window is bound to, as "[node text - name - ModbusAdr 3]".

#include <QString>

class TInverter;

// The project-tree node's text when it is there and not the name, then the
// name; with a Modbus address for classes that have one; in brackets.
QString BoundInverterCaption(const TInverter& inverter);
