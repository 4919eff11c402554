// The string table of Rubrix: its captions and messages by number (1 to 48), in the language
// that wexdb hands over when it starts Rubrix, else the one Language.ini of the program folder
// names (Danish by default, English). The texts are text scripts "<code>_rubrix.rc" with their
// number file "rubrix_ids.inc", shipped beside the program and built into it; a script beside the
// program is taken first.
#pragma once

#include <QString>

namespace rubrix
{

// The text of Id, cut to 255 characters; empty when the table has none. Loads the language at
// the first call.
QString ResStr(int Id);

// Loads the string table of language Code, from Folder when a script lies there, else the built-in
// one; a Code that is no language code gives Danish. False, with the message naming the script in
// RubrixLanguageError(), when the language has no script; the texts in use then stay.
bool LoadRubrixTexts(const QString &Folder, const QString &Code);
// Loads the string table of the language named by the environment variable LanguageCodeVariable
// (set by wexdb), else by Language.ini of Folder (section Language, key LangCode; Danish without
// one), from Folder or built in.
bool LoadRubrixLanguage(const QString &Folder);
QString RubrixLanguageError();
// The language code that is loaded ("" before the first load).
QString RubrixLanguage();

} // namespace rubrix
