#pragma once

// The column kinds of the parameter views: caption, default width and how a
// click on the header sorts, in one table.

#include <QString>

#include <optional>

enum class TOptionKey;

// How a header click sorts by a column.
enum Enum_HeaderSort : quint8 {
    ehsNone = 0,       // no sorting
    ehsIdentifier = 1, // by identifier (group order by the panel-order flag)
    ehsColour = 2,     // by the colour weights of the cells
    ehsIcon = 3,       // by the status icon
    ehsText = 4,       // by text
    ehsValue = 5,      // by value
};

struct RHeaderColumn {
    int Id;
    quint16 Caption; // message id; 0 none
    qint32 DefaultWidth;
    Enum_HeaderSort Sort;
};

// The row of a header id; nullptr for an id not in the table.
const RHeaderColumn* FindHeaderColumn(int headerId);
// The caption of a column kind; empty for ids not in the table.
QString GetHeaderIDCaption(int headerId);
// The built-in default width; 80 for unknown ids.
qint32 DefaultColumnWidth(int headerId);
// The option that keeps the width of the column the user gave it (stored
// under the id 100 + header id); none for an id not in the table.
std::optional<TOptionKey> ColumnWidthKey(int headerId);
bool IsSortableHeader(int headerId);
// The text of the header hint shown while the mouse is pressed on a header;
// empty when the column has none. `panelOrder`: the view's panel-order flag.
QString HeaderHintText(int headerId, bool panelOrder);
