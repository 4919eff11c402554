// The string table of Rubrix: its captions and messages by number (1 to 48), in the language
// that Language.ini of the program folder names (Danish by default, English). The texts are text
// scripts "<code>_rubrix.rc" with their number file "rubrix_ids.inc", shipped beside the program
// and built into it; a script beside the program is taken first.
#pragma once

#include <QString>

namespace rubrix
{

// The text of Id, cut to 255 characters; empty when the table has none. Loads the language at
// the first call.
QString ResStr(int Id);

// Loads the string table of language Code, from Folder when a script lies there, else the built-in
// one (Danish for a language that is not built in). False when nothing could be read.
bool LoadRubrixTexts(const QString &Folder, const QString &Code);
// Loads the string table of the language that Language.ini of Folder names (section Language,
// key LangCode; Danish without one), from Folder or built in.
bool LoadRubrixLanguage(const QString &Folder);
// The language code that is loaded ("" before the first load).
QString RubrixLanguage();

} // namespace rubrix
