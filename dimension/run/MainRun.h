// The top of Torvelin: the whole run with its error handling, the start-up steps, reading and
// checking the model, the run loop from the main input dialog through the thermal iteration and
// the preliminary result to the short-circuit check and the write-back, and the clean-up.
#pragma once

#include <QString>

class TDialog1;
class TKVROle;

// Whether the reports show the back-up device columns ("BK_TYPE_SHOW" of TORVELIN.INI).
extern bool ShowBackupType;
// The main input dialog, made by the program body.
extern TDialog1 *Dialog1;

// The folder the run takes as its program folder: the executable's, unless set (tests, tools).
QString RunProgramDir();
void SetRunProgramDir(const QString &ADir);

void MainRun();
int StartUp();
bool CheckOleServerConflict(TKVROle *AClient, QString &ATitle);
void ReadIniSettings(const QString &AFileName);
int ReadModel();
int CheckSymbols();
int BuildNet();
int CheckSupportAndTemp();
int RunDimensioning();
// One step of the iteration of the assumed panel temperature; moves DTemp.
bool TempConverged(int APass);
// One iteration pass over the symbol list (the passes TempConverged judges).
void RunIterationPass();
int CleanUp();
