#pragma once

// Result codes, value types and fixed texts of the data-access server, with
// the names and descriptions clients and the call trace show for them.

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

using HRESULT = qint32;

constexpr HRESULT MakeResult(quint32 code) { return static_cast<HRESULT>(code); }
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeResult(0x80004002u);
inline constexpr HRESULT E_FAIL = MakeResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeResult(0x8000FFFFu);
inline constexpr HRESULT E_OUTOFMEMORY = MakeResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeResult(0x80070057u);
inline constexpr HRESULT E_ACCESSDENIED = MakeResult(0x80070005u);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeResult(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeResult(0x80040201u);

inline constexpr HRESULT OPC_E_INVALIDHANDLE = MakeResult(0xC0040001u);
inline constexpr HRESULT OPC_E_BADTYPE = MakeResult(0xC0040004u);
inline constexpr HRESULT OPC_E_PUBLIC = MakeResult(0xC0040005u);
inline constexpr HRESULT OPC_E_BADRIGHTS = MakeResult(0xC0040006u);
inline constexpr HRESULT OPC_E_UNKNOWNITEMID = MakeResult(0xC0040007u);
inline constexpr HRESULT OPC_E_INVALIDITEMID = MakeResult(0xC0040008u);
inline constexpr HRESULT OPC_E_INVALIDFILTER = MakeResult(0xC0040009u);
inline constexpr HRESULT OPC_E_UNKNOWNPATH = MakeResult(0xC004000Au);
inline constexpr HRESULT OPC_E_RANGE = MakeResult(0xC004000Bu);
inline constexpr HRESULT OPC_E_DUPLICATENAME = MakeResult(0xC004000Cu);
inline constexpr HRESULT OPC_S_UNSUPPORTEDRATE = MakeResult(0x0004000Du);
inline constexpr HRESULT OPC_S_CLAMP = MakeResult(0x0004000Eu);
inline constexpr HRESULT OPC_S_INUSE = MakeResult(0x0004000Fu);
inline constexpr HRESULT OPC_E_INVALIDCONFIGFILE = MakeResult(0xC0040010u);
inline constexpr HRESULT OPC_E_NOTFOUND = MakeResult(0xC0040011u);
inline constexpr HRESULT OPC_E_INVALID_PID = MakeResult(0xC0040203u);
inline constexpr HRESULT OPC_S_ALREADYACKED = MakeResult(0x00040200u);
inline constexpr HRESULT OPC_S_INVALIDBUFFERTIME = MakeResult(0x00040201u);
inline constexpr HRESULT OPC_S_INVALIDMAXSIZE = MakeResult(0x00040202u);
inline constexpr HRESULT OPC_E_INVALIDTIME = MakeResult(0xC0040204u);
inline constexpr HRESULT OPC_E_BUSY = MakeResult(0xC0040205u);
inline constexpr HRESULT OPC_E_NOINFO = MakeResult(0xC0040206u);

// Value types of item values (the numbers clients know them by).
inline constexpr quint16 VT_EMPTY = 0;
inline constexpr quint16 VT_NULL = 1;
inline constexpr quint16 VT_I2 = 2;
inline constexpr quint16 VT_I4 = 3;
inline constexpr quint16 VT_R4 = 4;
inline constexpr quint16 VT_R8 = 5;
inline constexpr quint16 VT_CY = 6;
inline constexpr quint16 VT_DATE = 7;
inline constexpr quint16 VT_BSTR = 8;
inline constexpr quint16 VT_DISPATCH = 9;
inline constexpr quint16 VT_ERROR = 10;
inline constexpr quint16 VT_BOOL = 11;
inline constexpr quint16 VT_VARIANT = 12;
inline constexpr quint16 VT_UNKNOWN = 13;
inline constexpr quint16 VT_DECIMAL = 14;
inline constexpr quint16 VT_I1 = 16;
inline constexpr quint16 VT_UI1 = 17;
inline constexpr quint16 VT_UI2 = 18;
inline constexpr quint16 VT_UI4 = 19;
inline constexpr quint16 VT_I8 = 20;
inline constexpr quint16 VT_LASTALLOWED = VT_I8; // higher requested types are refused

// Fixed texts of the server.
inline constexpr auto OPCServerDescription = "Quorvel OPC Data Access Server";
inline constexpr auto OPCProductName = "Quorvel";
inline constexpr auto OPCProgID = "Quorvel.DA2";
inline constexpr auto OPCShutdownReason = "Quorvel server is shutting down";

// Locales a client may choose.
inline constexpr quint32 LOCALE_SYSTEM_DEFAULT = 2048;
inline constexpr quint32 LOCALE_USER_DEFAULT = 1024;

// S_FALSE when any per-item error is set, else S_OK.
HRESULT OPCAnyFailed(const QList<HRESULT>& errors);

// The name of a result code for the call trace: the standard name of the
// codes the server uses, else "code: " and the signed decimal number.
QString OPCResultName(HRESULT code);

// The description of a result code: the standard description of the server's
// own codes, the system's text of the common system codes (without trailing
// blanks, line breaks and period), empty for anything else.
QString OPCErrorText(HRESULT code);

// The QVariant type that holds values of `vt`; QMetaType::UnknownType for
// types no item value takes.
QMetaType::Type OPCVariantMetaType(quint16 vt);

// Converts `value` to the value type `vt` as the clients' conversion routine
// does: numbers and texts convert both ways within the target's range,
// truth values convert to -1 and 0, anything else fails. False when the value
// cannot be converted (out is then empty).
bool OPCChangeType(const QVariant& value, quint16 vt, QVariant& out);
