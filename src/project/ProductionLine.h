#pragma once

// A production line of the project: a named group of inverters with its
// property view.

class TInvParam;
class TVisualGroup;

class TProductionLine {
public:
    // A new line named "Production line" with the first unused number.
    static TProductionLine* Create();

    TInvParam* NameParam = nullptr;
    TVisualGroup* PropertyGroup = nullptr;
};
