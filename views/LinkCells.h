// Link cells: which texts of a field are links (web and FTP addresses, e-mail addresses, file
// paths, references into the CAD product's database folder), the expansion of link variables,
// and the opening of a link through the desktop's opener.
//
// Opening never goes through a shell string: documents and addresses are handed to the
// desktop's opener as one argument; a link that names a program or a script is started only
// after the user has confirmed it.
#pragma once

#include "platform/rtl/StringList.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace db
{
class TField;
}
class QWidget;

// Link variables, one NAME=VALUE line each (names without regard to case); none at start.
extern std::unique_ptr<rtl::StringList> LinkEnvList;
// Folder in which a "FILE=" link without a folder is looked for.
extern QString LinkDefaultDir;

bool IsLinkEnvName(const QString &Name);
QString GetLinkEnvValue(const QString &Name);
// Text with %NAME% references replaced by link variables or environment variables. A variable
// whose value refers to itself stops after a bounded number of rounds.
QString ExpandLinkVars(const QString &Text);
bool IsMailAddress(const QString &Text);
bool IsWebAddress(const QString &Text);
void LoadTLDList();
// The loaded top-level domains (lower case, stored order).
const QStringList &TLDList();
bool IsLinkField(const db::TField *Field);
// Opens the link of the field's current text; true when opened or reported missing, false when
// the text is no link (the caller then goes on with its ordinary double-click).
bool OpenFieldLink(const db::TField *Field, QWidget *Parent);

// What is handed to the desktop: a document, address or file to open; AsText: a file of a kind
// no program is associated with, to be shown in a text editor. Executable is set for a target
// that is a program or a script (opened only after the user confirmed it).
struct TLinkOpenRequest {
    QString Target;
    bool AsText = false;
    bool Executable = false;
};

// The opener answers like the shell did: above 32 success, else the shell's error number
// (2 file not found, 31 no application associated, ...). Tests replace it; the default hands
// the target to the desktop's opener (QDesktopServices), or for AsText starts a text editor
// with the file as its one argument.
using TLinkOpener = std::function<int(const TLinkOpenRequest &)>;
void SetLinkOpener(TLinkOpener Opener);
TLinkOpener DefaultLinkOpener();

// The message for a shell result of 32 or less (empty when that result shows nothing); Target
// is appended in parentheses where the shell's message names the path.
QString ShellErrorMessage(int Result, const QString &Target);
// A file whose opening would start a program: executable files and scripts.
bool IsExecutableTarget(const QString &Path);
