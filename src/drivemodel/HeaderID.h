#pragma once

// Column kinds of the parameter views, printouts and reports. A cell's text
// comes from TInvParam::GetColumnText with the column's id.

enum Enum_HeaderID : int {
    ehiIdentifier = 0,
    ehiDescription = 1,
    ehiRange = 2,
    ehiDefault = 3,
    ehiOFFLineEdit = 4,
    ehiActualValue = 5,
    ehiStatus = 6,
    ehiIOAREA = 7,
    ehiRTE = 8,
    ehiActionProcess = 9,
    ehiUnit = 10,
    ehiFunction = 11,
    ehiKPXDescriptor = 14,
    ehiName = 15,
    ehiAddress = 16,
    ehiKMXAddress = 17,
    // Columns that only SetColumnValue knows: the limits in force in
    // user-setting units, the unit texts of the actual setting and the
    // default, and the limits in actual-setting units.
    ehiRangeLow = 18,
    ehiRangeHigh = 19,
    ehiUnitAS = 20,
    ehiUnitDefault = 21,
    ehiRangeLowAS = 22,
    ehiRangeHighAS = 23,
    ehiRange2 = 24,
    ehiGenProperty = 50,
    ehiGenValue = 51,
    ehiIdentifier2 = 53,
    ehiSeparator = 54,
    ehiDrawHistory = 55,
    ehiPreviewSetting = 56,
    ehiTemplateSetting = 57,
    ehiOFFLineEdit2 = 58,
    ehiComparedDefault = 73,
    ehiComparedOFFLineEdit = 74,
    ehiComparedActualValue = 75,
};
