// Torvelin: dimensions the wiring of a switchboard drawn in the CAD program.
#include "dimension/cadlink/KVRComClient.h"
#include "dimension/run/CheckStages.h"
#include "dimension/run/Dialog1.h"
#include "dimension/run/DocWriteBack.h"
#include "dimension/run/MainRun.h"
#include "dimension/run/RunStages.h"
#include "platform/gui/StartCheck.h"
#include "platform/gui/WindowCaption.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    wex::gui::ArmStartCheck();
    // Its message boxes and small dialogs carry long captions: the title bars show them whole.
    wex::gui::installCaptionFit(&app);
    // The CAD-link start-up comes first: "/killservers" empties the instance table and ends.
    if (ComClientInitialization(arguments))
        return 0;
    InstallCheckStages();
    RunStages.WriteBackToDrawing = WriteBackToDrawing;
    {
        TDialog1 dialog;
        Dialog1 = &dialog;
        MainRun();
        Dialog1 = nullptr;
    }
    FinalizeComClient();
    return 0;
}
