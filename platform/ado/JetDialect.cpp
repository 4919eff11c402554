/*
 * Translates Jet SQL into SQLite SQL. The text is cut into tokens without their quotes or
 * brackets, statement forms that differ are recognised by their leading words and edited as
 * tokens, and render writes the tokens back with SQLite's quoting. A statement that SQLite can run
 * after rewording comes back as sql in a JetStatement; one that needs more than that comes back as
 * a kind with its table, names and columns. The parsing helpers share one convention: they work on
 * a token list and an index, and those that consume tokens move the index past them.
 */
#include "platform/ado/JetDialect.h"

#include "platform/ado/AdoErrors.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>

namespace ado
{

namespace
{

// Word is a bare identifier or keyword, Name one written in brackets or backquotes. isWord matches
// Word alone, so a column written [Check] is not taken for the keyword.
struct Tok {
    enum Type { Space, Word, Name, String, Number, Date, Punct, Param } type;
    QString text; // Word/Number/Punct/Param: as written; Name/String/Date: the content
};

[[noreturn]] void syntaxError(const QString &what)
{
    raise(u"Syntax error in statement: %1"_qs.arg(what), DB_E_ERRORSINCOMMAND, -526847929, u"42000"_qs);
}

// One pass over the text in which each branch consumes at least one character. The order of the
// branches matters: "--" must be recognised before "-" can become punctuation, and ".5" before "."
// can. An unclosed bracket, quote or # raises a syntax error.
QList<Tok> tokenize(const QString &s)
{
    QList<Tok> out;
    const int n = s.size();
    int i = 0;
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            int j = i;
            while (j < n && s[j].isSpace())
                ++j;
            out.append({Tok::Space, s.mid(i, j - i)});
            i = j;
        } else if (c == u'-' && i + 1 < n && s[i + 1] == u'-') {
            int j = i;
            while (j < n && s[j] != u'\n')
                ++j;
            // A comment leaves one space, so the words on either side of it do not run together.
            out.append({Tok::Space, u" "_qs});
            i = j;
        } else if (c == u'[' || c == u'`') {
            // a closing character written twice stands for itself inside the name
            const QChar close = c == u'[' ? u']' : u'`';
            // Collects the name piece by piece up to a closing character that is not doubled:
            // [a]]b] first adds "a", then "]", then "b", and gives a]b.
            QString name;
            int j = i + 1;
            while (true) {
                const int k = s.indexOf(close, j);
                if (k < 0)
                    syntaxError(u"missing closing bracket"_qs);
                name += s.mid(j, k - j);
                if (k + 1 < n && s[k + 1] == close) {
                    name += close;
                    j = k + 2;
                    continue;
                }
                j = k;
                break;
            }
            out.append({Tok::Name, name});
            i = j + 1;
        } else if (c == u'\'' || c == u'"') {
            // Single and double quotes both make a string, and only the quote that opened it ends
            // it. Doubled it stands for itself, so 'it''s' gives it's.
            QString v;
            int j = i + 1;
            bool closed = false;
            while (j < n) {
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) {
                        v += c;
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                v += s[j++];
            }
            if (!closed)
                syntaxError(u"missing closing quote"_qs);
            out.append({Tok::String, v});
            i = j;
        } else if (c == u'#') {
            int j = s.indexOf(u'#', i + 1);
            if (j < 0)
                syntaxError(u"missing closing #"_qs);
            out.append({Tok::Date, s.mid(i + 1, j - i - 1)});
            i = j + 1;
        } else if (c.isDigit() || (c == u'.' && i + 1 < n && s[i + 1].isDigit())) {
            int j = i;
            while (j < n && (s[j].isDigit() || s[j] == u'.'))
                ++j;
            if (j < n && (s[j] == u'e' || s[j] == u'E')) {
                // The exponent belongs to the number only if a digit follows, after an optional
                // sign: 1e5 is one token, while 1em is the number 1 and the word em.
                int k = j + 1;
                if (k < n && (s[k] == u'+' || s[k] == u'-'))
                    ++k;
                if (k < n && s[k].isDigit()) {
                    j = k;
                    while (j < n && s[j].isDigit())
                        ++j;
                }
            }
            out.append({Tok::Number, s.mid(i, j - i)});
            i = j;
        } else if (c.isLetter() || c == u'_') {
            // "$" is accepted after the first character, so Sheet1$ stays one word.
            int j = i;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_' || s[j] == u'$'))
                ++j;
            out.append({Tok::Word, s.mid(i, j - i)});
            i = j;
        } else if (c == u'?') {
            out.append({Tok::Param, u"?"_qs});
            ++i;
        } else if (c == u':' && i + 1 < n && (s[i + 1].isLetterOrNumber() || s[i + 1] == u'_')) {
            int j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_'))
                ++j;
            out.append({Tok::Param, s.mid(i, j - i)});
            i = j;
        } else {
            // Pairs are tried first, or "<=" would become two tokens. At the last character the
            // pair is only one character long and matches nothing.
            static const QStringList two = {u"<="_qs, u">="_qs, u"<>"_qs, u"!="_qs, u"||"_qs};
            const QString pair = s.mid(i, 2);
            if (two.contains(pair)) {
                out.append({Tok::Punct, pair});
                i += 2;
            } else {
                out.append({Tok::Punct, QString(c)});
                ++i;
            }
        }
    }
    return out;
}

// Tries the formats in order and takes the first that fits the whole text. Dates with slashes are
// read month first, so 3/4/2024 gives 2024-03-04 00:00:00. The result has one fixed form, in which
// comparing as text is also comparing by time.
QString jetDateLiteral(const QString &text)
{
    const QString t = text.trimmed();
    static const char *formats[] = {"M/d/yyyy H:mm:ss",
                                    "M/d/yyyy H:mm",
                                    "M/d/yyyy",
                                    "yyyy-MM-dd HH:mm:ss",
                                    "yyyy-MM-dd",
                                    "yyyy-MM-ddTHH:mm:ss",
                                    "M/d/yyyy h:mm:ss AP",
                                    "M/d/yyyy h:mm AP",
                                    "H:mm:ss",
                                    "H:mm"};
    for (const char *f : formats) {
        QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
        if (dt.isValid()) {
            // Only the formats without a date start with H. They get 30 December 1899, day zero of
            // OLE Automation dates, so 8:30 gives 1899-12-30 08:30:00.
            if (QString::fromLatin1(f).startsWith(u'H'))
                dt.setDate(QDate(1899, 12, 30));
            return dt.toString(u"yyyy-MM-dd HH:mm:ss"_qs);
        }
    }
    syntaxError(u"invalid date #%1#"_qs.arg(text));
}

// Single quotes are used whatever quote the Jet text had, because SQLite reads double quotes as a
// name first.
QString sqlString(const QString &v)
{
    QString e = v;
    e.replace(u"'"_qs, u"''"_qs);
    return u'\'' + e + u'\'';
}

// Renders tokens as SQLite text.
QString render(const QList<Tok> &toks, int from = 0, int to = -1)
{
    // Without an end index the whole rest of the list is rendered; CREATE TABLE uses the range to
    // render single parts.
    if (to < 0)
        to = toks.size();
    QString out;
    for (int i = from; i < to; ++i) {
        const Tok &t = toks[i];
        switch (t.type) {
        case Tok::Space:
            out += u' ';
            break;
        case Tok::Name:
            out += JetDialect::quote(t.text);
            break;
        case Tok::String:
            out += sqlString(t.text);
            break;
        case Tok::Date:
            out += sqlString(jetDateLiteral(t.text));
            break;
        case Tok::Punct:
            // Jet joins strings with "&", which in SQLite is a bitwise AND.
            out += t.text == u"&"_qs ? u"||"_qs : t.text;
            break;
        case Tok::Param:
            // Named parameters lose their names, so values must be bound in order of appearance,
            // and a name used twice takes two values.
            out += u'?';
            break;
        case Tok::Word: {
            const QString up = t.text.toUpper();
            // Jet's Boolean literals, unless used as a name
            auto prevIsDot = [&] {
                // Looks back over spaces for a dot: in t.True the word is a column and stays,
                // while in x = True it becomes 1. A bracketed [True] is a Name and never comes
                // here.
                for (int k = i - 1; k >= 0; --k)
                    if (toks[k].type != Tok::Space)
                        return toks[k].type == Tok::Punct && toks[k].text == u"."_qs;
                return false;
            };
            if (up == u"TRUE"_qs && !prevIsDot())
                out += u'1';
            else if (up == u"FALSE"_qs && !prevIsDot())
                out += u'0';
            else
                out += t.text;
            break;
        }
        case Tok::Number:
            out += t.text;
            break;
        }
    }
    return out;
}

// Index of the next non-space token at or after i (size() when none).
int skip(const QList<Tok> &t, int i)
{
    while (i < t.size() && t[i].type == Tok::Space)
        ++i;
    return i;
}

// False for an index past the end, so callers can pass the result of skip without testing it.
bool isWord(const QList<Tok> &t, int i, const char *w)
{
    return i < t.size() && t[i].type == Tok::Word &&
           t[i].text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}

bool isPunct(const QList<Tok> &t, int i, const char *p)
{
    return i < t.size() && t[i].type == Tok::Punct && t[i].text == QLatin1String(p);
}

// A name token (bracketed or bare word); advances i.
QString takeName(const QList<Tok> &t, int &i)
{
    // Strings are accepted as well, so a table or column name may stand in quotes.
    i = skip(t, i);
    if (i >= t.size() || (t[i].type != Tok::Name && t[i].type != Tok::Word && t[i].type != Tok::String))
        syntaxError(u"name expected"_qs);
    return t[i++].text;
}

// A parenthesised list of names (with optional ASC/DESC); advances i past ")".
QStringList takeNameList(const QList<Tok> &t, int &i, QStringList *orders = nullptr)
{
    i = skip(t, i);
    if (!isPunct(t, i, "("))
        syntaxError(u"( expected"_qs);
    ++i;
    // orders runs parallel to the names, with an empty entry where no direction is given: (a DESC,
    // b) gives a, b and "DESC", "".
    QStringList names;
    for (;;) {
        names << takeName(t, i);
        i = skip(t, i);
        QString order;
        if (isWord(t, i, "ASC") || isWord(t, i, "DESC")) {
            order = t[i].text.toUpper();
            i = skip(t, i + 1);
        }
        if (orders)
            *orders << order;
        if (isPunct(t, i, ",")) {
            ++i;
            continue;
        }
        if (isPunct(t, i, ")")) {
            ++i;
            break;
        }
        syntaxError(u") expected"_qs);
    }
    return names;
}

bool isCounterType(const QString &w)
{
    const QString u = w.toUpper();
    return u == u"COUNTER"_qs || u == u"AUTOINCREMENT"_qs || u == u"IDENTITY"_qs;
}

// Splits tokens [from, to) at top-level commas.
QList<QPair<int, int>> splitTopLevel(const QList<Tok> &t, int from, int to)
{
    // Commas inside parentheses do not split: "a DECIMAL(10,2), b INT" gives two ranges. An empty
    // range still gives one empty part, which CREATE TABLE reports as an empty definition.
    QList<QPair<int, int>> parts;
    int depth = 0;
    int start = from;
    for (int i = from; i < to; ++i) {
        if (isPunct(t, i, "("))
            ++depth;
        else if (isPunct(t, i, ")"))
            --depth;
        else if (depth == 0 && isPunct(t, i, ",")) {
            parts.append({start, i});
            start = i + 1;
        }
    }
    parts.append({start, to});
    return parts;
}

// A column definition: name, type with size, rest. Returns the SQLite text; reports a counter
// that is not a key and whether it carries PRIMARY KEY.
QString columnDefinition(const QList<Tok> &t, int from, int to, QString *name, bool *counter,
                         bool *primaryKey)
{
    int i = from;
    *name = takeName(t, i);
    i = skip(t, i);
    // skip runs to the end of the token list and not just to this part's end, so the bound is
    // tested before the token is read.
    if (i >= to)
        syntaxError(u"type expected for %1"_qs.arg(*name));
    if (t[i].type != Tok::Word)
        syntaxError(u"type expected for %1"_qs.arg(*name));
    QString type = t[i].text.toUpper();
    ++i;
    int j = skip(t, i);
    // two-word types
    if (j < to && t[j].type == Tok::Word) {
        const QString w2 = t[j].text.toUpper();
        // The second word is joined only for these pairs; in "a LONG NOT NULL" the NOT is left for
        // the rest of the definition.
        if ((type == u"DOUBLE"_qs && w2 == u"PRECISION"_qs) ||
            (type == u"LONG"_qs && (w2 == u"BINARY"_qs || w2 == u"TEXT"_qs)) ||
            (type == u"CHARACTER"_qs && w2 == u"VARYING"_qs)) {
            type += u' ' + w2;
            i = j + 1;
            j = skip(t, i);
        }
    }
    if (isPunct(t, j, "(")) {
        int k = j + 1;
        QString args;
        // Spaces inside the parentheses are dropped, so TEXT ( 50 ) becomes TEXT(50). A counter's
        // arguments are left out, so that the type still equals a bare counter name in
        // isCounterType below.
        while (k < to && !isPunct(t, k, ")")) {
            if (t[k].type != Tok::Space)
                args += t[k].text;
            ++k;
        }
        if (k >= to)
            syntaxError(u") expected"_qs);
        if (!isCounterType(type))
            type += u'(' + args + u')';
        i = k + 1;
    }
    // the rest, without WITH COMPRESSION / WITH COMP
    QList<Tok> rest;
    *primaryKey = false;
    // Copies the remaining tokens and notes PRIMARY on the way; the word itself stays in rest and
    // reaches the SQL text.
    for (int k = i; k < to; ++k) {
        if (isWord(t, k, "WITH")) {
            int m = skip(t, k + 1);
            if (isWord(t, m, "COMPRESSION") || isWord(t, m, "COMP")) {
                k = m;
                continue;
            }
        }
        if (isWord(t, k, "PRIMARY"))
            *primaryKey = true;
        rest.append(t[k]);
    }
    QString restSql = render(rest).trimmed();
    *counter = isCounterType(type);
    if (*counter) {
        // A counter that is the key numbers itself in SQLite, so it is no longer reported as a
        // counter: ID COUNTER PRIMARY KEY becomes "ID" INTEGER PRIMARY KEY AUTOINCREMENT. SQLite
        // allows AUTOINCREMENT on exactly this INTEGER form only.
        if (*primaryKey) {
            // the key: SQLite's own autoincrementing rowid
            restSql.replace(
                QRegularExpression(u"PRIMARY\\s+KEY"_qs, QRegularExpression::CaseInsensitiveOption),
                u"PRIMARY KEY AUTOINCREMENT"_qs);
            *counter = false;
            return JetDialect::quote(*name) + u" INTEGER "_qs + restSql;
        }
        // The other spellings of a counter are stored under one name.
        type = u"COUNTER"_qs;
    }
    return (JetDialect::quote(*name) + u' ' + JetDialect::storedType(type) + u' ' + restSql).trimmed();
}

// Jet type names that are text or binary columns but would get NUMERIC affinity in SQLite.
const char16_t *const numericTextTypes[] = {u"STRING", u"ALPHANUMERIC", u"MEMO", u"NOTE"};
// Both spellings of LONG BINARY are listed because the whole upper-cased name is compared, not its
// parts.
const char16_t *const numericBinaryTypes[] = {u"BINARY", u"VARBINARY", u"LONGBINARY", u"LONG BINARY",
                                             u"OLEOBJECT", u"IMAGE", u"GENERAL"};

// The array length is deduced from the argument, so a name added to a list above needs no other
// change.
template <std::size_t N> bool listed(const char16_t *const (&names)[N], const QString &upperBase)
{
    for (auto n : names)
        if (upperBase == QStringView(n))
            return true;
    return false;
}

// The type's name (before any "(") and the rest, the size arguments.
void splitType(const QString &type, QString *base, QString *args)
{
    // args keeps its parentheses: "STRING (50)" gives "STRING" and "(50)", and a type without a
    // size gives empty args.
    const qsizetype paren = type.indexOf(u'(');
    *base = (paren < 0 ? type : type.left(paren)).trimmed();
    *args = paren < 0 ? QString() : type.mid(paren).trimmed();
}

} // namespace

// SQLite derives a column's affinity from words inside the declared type, so adding TEXT or BLOB
// sets it while the Jet name stays readable: STRING(50) becomes STRING TEXT(50). Types not listed
// pass unchanged.
QString JetDialect::storedType(const QString &jetType)
{
    QString base, args;
    splitType(jetType, &base, &args);
    const QString upper = base.simplified().toUpper();
    if (listed(numericTextTypes, upper))
        return base + u" TEXT"_qs + args;
    if (listed(numericBinaryTypes, upper))
        return base + u" BLOB"_qs + args;
    return jetType;
}

// Undoes storedType. The added word is removed only when what precedes it is a listed name, so
// STRING TEXT(50) gives STRING(50) again, while a LONG TEXT column keeps its type. Both functions
// must go by the same two lists.
QString JetDialect::jetType(const QString &declaredType)
{
    QString base, args;
    splitType(declaredType, &base, &args);
    const QString upper = base.simplified().toUpper();
    if (upper.endsWith(u" TEXT"_qs) && listed(numericTextTypes, upper.chopped(5)))
        return base.chopped(4).trimmed() + args;
    if (upper.endsWith(u" BLOB"_qs) && listed(numericBinaryTypes, upper.chopped(5)))
        return base.chopped(4).trimmed() + args;
    return declaredType;
}

// Quotes every name, keywords included, and doubles embedded quotes: a"b becomes "a""b".
QString JetDialect::quote(const QString &name)
{
    QString n = name;
    n.replace(u"\""_qs, u"\"\""_qs);
    return u'"' + n + u'"';
}

QString JetDialect::counterTriggerName(const QString &table, const QString &column)
{
    // Table and column are both part of the name, so two counters in one table get separate
    // triggers.
    return u"wex_counter_"_qs + table + u'_' + column;
}

QString JetDialect::counterTriggerSql(const QString &table, const QString &column)
{
    const QString t = quote(table), c = quote(column);
    // Numbers a row inserted without a value. The new row is already in the table, but MAX ignores
    // its NULL: existing values 1, 2 and 7 give 8, and an empty table gives 0 + 1 = 1. A value
    // supplied by the INSERT is kept, since the WHEN clause then does not hold. The three
    // arguments are filled in at one go, so a name that contains %1 is not expanded again.
    return u"CREATE TRIGGER %1 AFTER INSERT ON %2 FOR EACH ROW WHEN NEW.%3 IS NULL BEGIN "
           "UPDATE %2 SET %3 = (SELECT IFNULL(MAX(%3), 0) + 1 FROM %2) WHERE rowid = NEW.rowid; "
           "END"_qs.arg(quote(counterTriggerName(table, column)), t, c);
}

// For a fragment such as a condition: literals, names and operators are converted, but no
// statement form is recognised.
QString JetDialect::translateExpression(const QString &jetSql)
{
    return render(tokenize(jetSql)).trimmed();
}

// The first word selects the branch, and each recognised form returns from inside its branch. What
// no branch claims falls through to the last lines, where only the tokens are converted.
JetStatement JetDialect::translate(const QString &jetSql)
{
    QList<Tok> t = tokenize(jetSql);
    // a trailing ";" is allowed
    while (!t.isEmpty() &&
           (t.last().type == Tok::Space || (t.last().type == Tok::Punct && t.last().text == u";"_qs)))
        t.removeLast();
    JetStatement st;
    int i = skip(t, 0);

    // DELETE * FROM / DELETE t.* FROM
    if (isWord(t, i, "DELETE")) {
        // SQLite accepts nothing between DELETE and FROM. The star, or the whole "t.*", is cut
        // from the token list, so DELETE t.* FROM t keeps only DELETE FROM t.
        int j = skip(t, i + 1);
        if (isPunct(t, j, "*")) {
            t.removeAt(j);
        } else if (j < t.size() && (t[j].type == Tok::Name || t[j].type == Tok::Word) &&
                   !isWord(t, j, "FROM")) {
            int k = skip(t, j + 1);
            if (isPunct(t, k, ".")) {
                int m = skip(t, k + 1);
                if (isPunct(t, m, "*")) {
                    int f = skip(t, m + 1);
                    // Cut only when FROM really follows; any other wording is passed on as it is.
                    if (isWord(t, f, "FROM"))
                        t.erase(t.begin() + j, t.begin() + m + 1);
                }
            }
        }
        st.sql = render(t).trimmed();
        return st;
    }

    // SELECT [DISTINCT] TOP n ...
    if (isWord(t, i, "SELECT")) {
        int j = skip(t, i + 1);
        if (isWord(t, j, "DISTINCT") || isWord(t, j, "DISTINCTROW") || isWord(t, j, "ALL")) {
            // SQLite does not know DISTINCTROW; DISTINCT takes its place.
            if (isWord(t, j, "DISTINCTROW"))
                t[j].text = u"DISTINCT"_qs;
            j = skip(t, j + 1);
        }
        if (isWord(t, j, "TOP")) {
            int k = skip(t, j + 1);
            // Moves the row count to the end: SELECT TOP 5 a FROM t ORDER BY a becomes SELECT a
            // FROM t ORDER BY a LIMIT 5. This relies on the trailing ";" having been removed
            // above. Without a number after it, TOP is left alone, as it may be a column's name.
            if (k < t.size() && t[k].type == Tok::Number) {
                const QString n = t[k].text;
                int m = skip(t, k + 1);
                if (isWord(t, m, "PERCENT"))
                    syntaxError(u"TOP PERCENT is not supported"_qs);
                t.erase(t.begin() + j, t.begin() + k + 1);
                st.sql = render(t).trimmed() + u" LIMIT "_qs + n;
                return st;
            }
        }
        st.sql = render(t).trimmed();
        return st;
    }

    if (isWord(t, i, "CREATE")) {
        int j = skip(t, i + 1);
        if (isWord(t, j, "TABLE")) {
            int k = j + 1;
            const QString table = takeName(t, k);
            k = skip(t, k);
            if (!isPunct(t, k, "("))
                syntaxError(u"( expected after CREATE TABLE %1"_qs.arg(table));
            // the matching ")"
            int depth = 0, end = -1;
            // Counts depth so that the parentheses of sizes such as TEXT(50) do not end the list.
            // What follows the matching one is added unchanged at the end of the SQL.
            for (int m = k; m < t.size(); ++m) {
                if (isPunct(t, m, "("))
                    ++depth;
                else if (isPunct(t, m, ")") && --depth == 0) {
                    end = m;
                    break;
                }
            }
            if (end < 0)
                syntaxError(u") expected"_qs);
            QStringList defs;
            for (const auto &part : splitTopLevel(t, k + 1, end)) {
                int a = skip(t, part.first);
                if (a >= part.second)
                    syntaxError(u"empty column definition"_qs);
                // Table constraints need no type mapping and are only rendered. The test is on
                // bare words, so a column with such a name must be bracketed.
                if (isWord(t, a, "CONSTRAINT") || isWord(t, a, "PRIMARY") || isWord(t, a, "UNIQUE") ||
                    isWord(t, a, "FOREIGN") || isWord(t, a, "CHECK")) {
                    defs << render(t, part.first, part.second).trimmed();
                    continue;
                }
                QString name;
                bool counter = false, pk = false;
                defs << columnDefinition(t, a, part.second, &name, &counter, &pk);
                // Only counters that are not the key are listed here; the key already numbers
                // itself.
                if (counter)
                    st.counterColumns << name;
            }
            st.kind = JetStatement::CreateTable;
            st.table = table;
            st.sql = u"CREATE TABLE "_qs + quote(table) + u" ("_qs + defs.join(u", "_qs) + u')' +
                     render(t, end + 1);
            return st;
        }
        bool unique = false;
        if (isWord(t, j, "UNIQUE")) {
            unique = true;
            j = skip(t, j + 1);
        }
        if (isWord(t, j, "INDEX")) {
            int k = j + 1;
            const QString name = takeName(t, k);
            k = skip(t, k);
            if (!isWord(t, k, "ON"))
                syntaxError(u"ON expected"_qs);
            ++k;
            const QString table = takeName(t, k);
            QStringList orders;
            const QStringList cols = takeNameList(t, k, &orders);
            bool primary = false, disallowNull = false;
            k = skip(t, k);
            if (isWord(t, k, "WITH")) {
                ++k;
                for (;;) {
                    k = skip(t, k);
                    if (k >= t.size())
                        break;
                    if (isWord(t, k, "PRIMARY"))
                        primary = true;
                    else if (isWord(t, k, "DISALLOW")) {
                        disallowNull = true;
                        k = skip(t, k + 1); // NULL
                    } else if (isWord(t, k, "IGNORE")) {
                        // Stops on the word after IGNORE, and the increment at the end of the loop
                        // steps over it.
                        k = skip(t, k + 1);
                    } else
                        syntaxError(u"unknown index option %1"_qs.arg(t[k].text));
                    ++k;
                }
            } else if (k < t.size())
                syntaxError(u"unexpected %1"_qs.arg(t[k].text));
            Q_UNUSED(disallowNull);
            // An index declared WITH PRIMARY is the table's key in Jet, so it is returned as
            // AddPrimaryKey. Its columns are bare names, whereas CreateIndex below returns them
            // quoted.
            if (primary) {
                st.kind = JetStatement::AddPrimaryKey;
                st.table = table;
                st.name = name;
                st.columns = cols;
                return st;
            }
            st.kind = JetStatement::CreateIndex;
            st.table = table;
            st.name = name;
            st.unique = unique;
            // These entries are finished SQL, quoted and with their direction: [a] DESC becomes
            // "a" DESC. They must not be quoted again.
            for (int c = 0; c < cols.size(); ++c)
                st.columns << (quote(cols[c]) + (orders[c].isEmpty() ? QString() : u' ' + orders[c]));
            return st;
        }
    }

    // Only DROP INDEX is taken apart; DROP TABLE is rendered by the last lines. Without an ON
    // clause the table stays empty.
    if (isWord(t, i, "DROP")) {
        int j = skip(t, i + 1);
        if (isWord(t, j, "INDEX")) {
            int k = j + 1;
            st.name = takeName(t, k);
            k = skip(t, k);
            if (isWord(t, k, "ON")) {
                ++k;
                st.table = takeName(t, k);
            }
            st.kind = JetStatement::DropIndex;
            return st;
        }
    }

    if (isWord(t, i, "ALTER")) {
        int j = skip(t, i + 1);
        if (isWord(t, j, "DATABASE")) {
            int k = skip(t, j + 1);
            if (!isWord(t, k, "PASSWORD"))
                syntaxError(u"PASSWORD expected"_qs);
            ++k;
            auto pw = [&](int &p) {
                p = skip(t, p);
                if (p >= t.size())
                    syntaxError(u"password expected"_qs);
                // The bare word NULL means no password and gives a null string; a bracketed [NULL]
                // is a password of that text.
                QString v = isWord(t, p, "NULL") ? QString() : t[p].text;
                ++p;
                return v;
            };
            st.kind = JetStatement::SetPassword;
            // The new password comes first in the statement, so the order of these two calls
            // matters: each moves k on.
            st.newPassword = pw(k);
            st.oldPassword = pw(k);
            return st;
        }
        if (isWord(t, j, "TABLE")) {
            int k = j + 1;
            const QString table = takeName(t, k);
            st.table = table;
            k = skip(t, k);
            if (isWord(t, k, "ALTER")) {
                k = skip(t, k + 1);
                if (isWord(t, k, "COLUMN"))
                    ++k;
                int a = skip(t, k);
                QString name;
                bool counter = false, pk = false;
                const QString def = columnDefinition(t, a, t.size(), &name, &counter, &pk);
                st.kind = JetStatement::AlterColumn;
                st.column = name;
                // The definition starts with the quoted name, so cutting off exactly that length
                // leaves the type and the rest. The length must come from quote, since doubled
                // quotes make it longer than the name.
                st.typeDecl = def.mid(quote(name).size()).trimmed();
                st.primaryKey = pk;
                if (counter)
                    st.counterColumns << name;
                return st;
            }
            if (isWord(t, k, "ADD")) {
                k = skip(t, k + 1);
                if (isWord(t, k, "CONSTRAINT") || isWord(t, k, "PRIMARY")) {
                    // The name used when the statement gives the key none.
                    QString cname = u"PrimaryKey"_qs;
                    if (isWord(t, k, "CONSTRAINT")) {
                        ++k;
                        cname = takeName(t, k);
                        k = skip(t, k);
                    }
                    if (isWord(t, k, "PRIMARY")) {
                        k = skip(t, k + 1);
                        if (!isWord(t, k, "KEY"))
                            syntaxError(u"KEY expected"_qs);
                        ++k;
                        st.kind = JetStatement::AddPrimaryKey;
                        st.name = cname;
                        st.columns = takeNameList(t, k);
                        return st;
                    }
                    if (isWord(t, k, "UNIQUE")) {
                        ++k;
                        const QStringList cols = takeNameList(t, k);
                        // SQLite cannot add a constraint to an existing table, so a unique
                        // constraint becomes a unique index of the same name.
                        st.kind = JetStatement::CreateIndex;
                        st.name = cname;
                        st.unique = true;
                        for (const QString &c : cols)
                            st.columns << quote(c);
                        return st;
                    }
                    syntaxError(u"PRIMARY KEY or UNIQUE expected"_qs);
                }
                if (isWord(t, k, "COLUMN"))
                    ++k;
                int a = skip(t, k);
                QString name;
                bool counter = false, pk = false;
                QString def = columnDefinition(t, a, t.size(), &name, &counter, &pk);
                st.kind = JetStatement::AddColumn;
                st.column = name;
                st.primaryKey = pk;
                if (pk) {
                    // SQLite cannot add a key column: add it plain, then rebuild with the key
                    def.remove(QRegularExpression(
                        u"(CONSTRAINT\\s+(\"(?:[^\"]|\"\")*\"|\\S+)\\s+)?PRIMARY\\s+KEY(\\s+AUTOINCREMENT)?"_qs,
                        QRegularExpression::CaseInsensitiveOption));
                    // The constraint's name is looked up in the original text, because it has just
                    // been removed from def. Brackets are stripped, so CONSTRAINT [pk] PRIMARY
                    // gives pk.
                    QRegularExpressionMatch m =
                        QRegularExpression(u"CONSTRAINT\\s+(\\[[^\\]]*\\]|\\S+)\\s+PRIMARY"_qs,
                                           QRegularExpression::CaseInsensitiveOption)
                            .match(jetSql);
                    st.name = m.hasMatch() ? m.captured(1).remove(u'[').remove(u']') : u"PrimaryKey"_qs;
                    st.columns = {name};
                    // columnDefinition turned a counter key into INTEGER. Since the column is
                    // first added without the key, it has to be a counter again: "id" INTEGER
                    // PRIMARY KEY AUTOINCREMENT has become "id" INTEGER with a space left at its
                    // end, which is what the search matches, and it ends as "id" COUNTER. The
                    // original text tells it from a plain INTEGER key.
                    if (def.contains(u" INTEGER "_qs) && isCounterType(def) == false &&
                        jetSql.contains(QRegularExpression(u"\\b(COUNTER|AUTOINCREMENT|IDENTITY)\\b"_qs,
                                                           QRegularExpression::CaseInsensitiveOption))) {
                        def.replace(u" INTEGER "_qs, u" COUNTER "_qs);
                        counter = true;
                    }
                }
                if (counter)
                    st.counterColumns << name;
                st.sql = u"ALTER TABLE "_qs + quote(table) + u" ADD COLUMN "_qs + def.trimmed();
                return st;
            }
            if (isWord(t, k, "DROP")) {
                k = skip(t, k + 1);
                if (isWord(t, k, "CONSTRAINT")) {
                    ++k;
                    // Constraints are added as keys or indexes above, so dropping one is returned
                    // as dropping the index of that name; the table is already set.
                    st.kind = JetStatement::DropIndex;
                    st.name = takeName(t, k);
                    return st;
                }
                if (isWord(t, k, "COLUMN"))
                    ++k;
                const QString col = takeName(t, k);
                st.sql = u"ALTER TABLE "_qs + quote(table) + u" DROP COLUMN "_qs + quote(col);
                return st;
            }
        }
    }

    // INSERT, UPDATE, DROP TABLE and the like need no change of form, only converted tokens.
    st.sql = render(t).trimmed();
    return st;
}

} // namespace ado
