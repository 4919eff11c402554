// The CAD program's automation interface IApp: its identifiers and the positions of the
// operations the client calls (positions 0 to 6 belong to IUnknown and IDispatch).
#pragma once

#include <QString>

namespace wex::automation
{

inline const QString IID_IApp = QStringLiteral("{C5E8FDA5-C88D-11D1-AE4B-0020AF16D64A}");
inline const QString IID_OrvalApp = QStringLiteral("{6CF6C0C6-D8FB-11D5-9030-0020AF16D6BF}");
inline const QString IID_TeskApp = QStringLiteral("{6CF6C0BF-D8FB-11D5-9030-0020AF16D6BF}");

namespace iapp
{
enum Position : int {
    GetProjectData = 11,
    SetProjectData = 12,
    UpdateList = 14,
    NewPage = 23,
    SetPageFunction = 24,
    GetPageCount = 26,
    PlaceSymbol = 27,
    GetSymbolHandle = 29,
    RemoveSymbol = 30,
    SetSymbolText = 31,
    GetSymbolText = 34,
    GetSymbolBox = 35,
    MoveSymbol = 36,
    GetSymbolPos = 37,
    UpdateDrawing = 45,
    GetSymbolConnectionCount = 48,
    GetSymbolDataFieldCount = 50,
    GetSymbolDataField = 51,
    SetSymbolDataField = 52,
    SetSymbolConnectionText = 53,
    GetSymbolConnectionText = 54,
    PlaceHeader = 55,
    GetSymbolFileName = 57,
    GetProgramEnv = 88,
    GetActiveProject = 100,
    RemoveLay = 102,
    GetApplicationData = 108,
    SetApplicationData = 109,
    GetMainWindowHandle = 111,
    RemovePage = 116,
    GetPageParms = 123,
    SetPageTitle = 136,
    SetPageExclIndexList = 139,
    GetPageData = 190,
};
} // namespace iapp

} // namespace wex::automation
