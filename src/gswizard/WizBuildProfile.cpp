/*
 * Holds the constant tables of the three wizard builds and joins them into one profile each. The
 * two 52 builds share parameters, menus and texts and differ in accepted base classes, captions
 * and names; the 63 build has its own tables. The profiles only point at the tables, which live as
 * long as the program.
 */
#include "gswizard/WizBuildProfile.h"

#include <array>

namespace {

// The array size is written out, so it has to change with the list: too small does not compile,
// too large leaves null pointers at the end.
constexpr std::array<const char*, 18> kParams52{"A001", "A002", "A141", "A142", "A143", "A003",
                                                "A004", "A082", "A061", "A062", "A020", "F002",
                                                "F003", "A092", "A093", "A095", "A096", "A094"};
constexpr std::array<const char*, 5> kMenus52{"A001", "A002", "A141", "A142", "A143"};
// The same codes in the same order as kParams52, less A141, A142 and A143, which belong to the
// calculation page.
constexpr std::array<const char*, 15> kParams63{"A001", "A002", "A003", "A004", "A082",
                                                "A061", "A062", "A020", "F002", "F003",
                                                "A092", "A093", "A095", "A096", "A094"};
constexpr std::array<const char*, 2> kMenus63{"A001", "A002"};

// Names are compared whole, so "R52-2" is accepted by this list and not by kBases52, which has
// "R52".
constexpr std::array<const char*, 4> kBases52_2{"KT52-2", "R52-2", "PN31", "PG31"};
constexpr std::array<const char*, 2> kBases52{"KT52", "R52"};
constexpr std::array<const char*, 4> kBases63{"KT63", "R63P", "PN4", "PG4"};

constexpr std::array<RWizValueText, 4> kA001Texts52{{{0, GsWizard::mlA001info0},
                                                     {1, GsWizard::mlA001info1},
                                                     {2, GsWizard::mlA001info2},
                                                     {3, GsWizard::mlA001info3}}};
// A002 has no entry for 0, so that value shows as "?", while A001 has a text for it.
constexpr std::array<RWizValueText, 3> kA002Texts52{
    {{1, GsWizard::mlA002info1}, {2, GsWizard::mlA002info2}, {3, GsWizard::mlA002info3}}};
// The indexes come from GsWizard63 and fit only the form texts of Gs63FormTextDefs; the 52 tables
// pair with Gskt52FormTextDefs in the same way.
constexpr std::array<RWizValueText, 6> kA001Texts63{{{0, GsWizard63::mlA001info0},
                                                     {1, GsWizard63::mlA001info1},
                                                     {2, GsWizard63::mlA001info2},
                                                     {3, GsWizard63::mlA001Binfo3},
                                                     {4, GsWizard63::mlA001Binfo4},
                                                     {5, GsWizard63::mlA001Binfo5}}};
constexpr std::array<RWizValueText, 5> kA002Texts63{{{1, GsWizard63::mlA002info1},
                                                     {2, GsWizard63::mlA002info2},
                                                     {3, GsWizard63::mlA002Binfo3},
                                                     {4, GsWizard63::mlA002Binfo4},
                                                     {5, GsWizard63::mlA002Binfo5}}};

constexpr auto kFixedNotReady = "Quorvel Wizard Interface not ready";

} // namespace

// The values are matched to the fields of TWizBuildProfile by position, so a field added there
// must be added at the same place in all three profiles. The nullptr makes the not-ready box use
// the form text.
const TWizBuildProfile& WizProfileGSKT52_2() {
    static const TWizBuildProfile profile{
        "GSKT52_2",   "frmGSKT52_2", "Get Started Wizard KT52-2/R52-2", kBases52_2,   "KT52-2/R52-2",
        nullptr,      kParams52,     kMenus52,                          true,         Gskt52FormTextDefs(),
        kA001Texts52, kA002Texts52,  "Original_GSKT52_2.lng"};
    return profile;
}

const TWizBuildProfile& WizProfileGSKT52() {
    static const TWizBuildProfile profile{
        "GSKT52",     "frmGSKT52",  "Get Started Wizard R52/KT52", kBases52,    "KT52/R52",
        kFixedNotReady, kParams52,  kMenus52,                      true,        Gskt52FormTextDefs(),
        kA001Texts52, kA002Texts52, "Original_GSKT52.lng"};
    return profile;
}

// CalcPage is false here, in keeping with tables that leave out the codes of that page.
const TWizBuildProfile& WizProfileGS63() {
    static const TWizBuildProfile profile{
        "GS63",       "frmGS63",    "Get Started Wizard R63P/KT63", kBases63,   "KT63/R63P",
        kFixedNotReady, kParams63,  kMenus63,                       false,      Gs63FormTextDefs(),
        kA001Texts63, kA002Texts63, "Original_GS63.lng"};
    return profile;
}
