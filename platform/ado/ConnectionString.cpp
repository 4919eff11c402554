#include "platform/ado/ConnectionString.h"

namespace ado
{

namespace
{

// A value from just past its opening quote or brace up to the closing one (doubled, it stands
// for itself); anything after it up to the next ";" is ignored.
QString readEnclosed(const QString &text, int &i, QChar close)
{
    const int n = text.size();
    QString value;
    while (i < n) {
        if (text[i] == close) {
            if (i + 1 < n && text[i + 1] == close) {
                value += close;
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        value += text[i++];
    }
    while (i < n && text[i] != u';')
        ++i;
    return value;
}

// A bare value: up to the next ";", without the blanks around it.
QString readPlain(const QString &text, int &i)
{
    const int start = i;
    while (i < text.size() && text[i] != u';')
        ++i;
    return text.mid(start, i - start).trimmed();
}

} // namespace

QList<ConnectionPart> splitConnectionString(const QString &text)
{
    QList<ConnectionPart> parts;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        // key: up to a single "=", "==" is a literal "="
        ConnectionPart part;
        while (i < n) {
            const QChar c = text[i];
            if (c == u'=') {
                if (i + 1 < n && text[i + 1] == u'=') {
                    part.key += u'=';
                    i += 2;
                    continue;
                }
                break;
            }
            if (c == u';')
                break;
            part.key += c;
            ++i;
        }
        part.key = part.key.trimmed();
        if (i < n && text[i] == u'=') {
            ++i;
            part.hasValue = true;
            part.valueStart = i;
            int j = i;
            while (j < n && text[j].isSpace())
                ++j;
            if (j < n && (text[j] == u'"' || text[j] == u'\'')) {
                const QChar q = text[j++];
                part.value = readEnclosed(text, j, q);
                part.quoted = true;
            } else {
                j = i;
                while (j < n && text[j] != u';')
                    ++j;
                part.value = text.mid(i, j - i);
            }
            i = j;
            part.valueEnd = i;
        } else {
            part.valueStart = part.valueEnd = i;
        }
        if (i < n && text[i] == u';')
            ++i;
        parts.append(part);
    }
    return parts;
}

ConnectionString ConnectionString::parse(const QString &text)
{
    ConnectionString cs;
    for (const ConnectionPart &p : splitConnectionString(text))
        if (!p.key.isEmpty())
            cs.set(p.key, p.quoted ? p.value : p.value.trimmed());
    return cs;
}

bool ConnectionString::contains(const QString &key) const
{
    for (const auto &p : items_)
        if (p.first.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString ConnectionString::value(const QString &key, const QString &defaultValue) const
{
    for (const auto &p : items_)
        if (p.first.compare(key, Qt::CaseInsensitive) == 0)
            return p.second;
    return defaultValue;
}

void ConnectionString::set(const QString &key, const QString &value)
{
    for (auto &p : items_)
        if (p.first.compare(key, Qt::CaseInsensitive) == 0) {
            p.second = value;
            return;
        }
    items_.append({key, value});
}

void ConnectionString::remove(const QString &key)
{
    items_.removeIf([&](const auto &p) { return p.first.compare(key, Qt::CaseInsensitive) == 0; });
}

QString quoteConnectionValue(const QString &value)
{
    const bool needs = value.contains(u';') || value.contains(u'"') || value.contains(u'\'') ||
                       value.contains(u'=') ||
                       (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!needs)
        return value;
    if (!value.contains(u'"'))
        return u'"' + value + u'"';
    if (!value.contains(u'\''))
        return u'\'' + value + u'\'';
    QString v = value;
    v.replace(u"\""_qs, u"\"\""_qs);
    return u'"' + v + u'"';
}

QString connectionPair(const QString &key, const QString &value)
{
    QString k = key;
    k.replace(u"="_qs, u"=="_qs);
    return k + u'=' + quoteConnectionValue(value);
}

QString ConnectionString::toString() const
{
    QStringList parts;
    for (const auto &p : items_)
        parts << connectionPair(p.first, p.second);
    return parts.join(u';');
}

QString quoteOdbcValue(const QString &value)
{
    const bool needs = value.contains(u';') || value.contains(u'{') || value.contains(u'}') ||
                       value.contains(u'=') ||
                       (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!needs)
        return value;
    QString v = value;
    v.replace(u"}"_qs, u"}}"_qs);
    return u'{' + v + u'}';
}

QList<QPair<QString, QString>> parseOdbcString(const QString &text)
{
    QList<QPair<QString, QString>> out;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const int ks = i;
        while (i < n && text[i] != u'=' && text[i] != u';')
            ++i;
        const QString key = text.mid(ks, i - ks).trimmed();
        QString value;
        if (i < n && text[i] == u'=') {
            ++i;
            while (i < n && text[i] == u' ')
                ++i;
            if (i < n && text[i] == u'{') {
                ++i;
                value = readEnclosed(text, i, u'}');
            } else {
                value = readPlain(text, i);
            }
        }
        if (i < n)
            ++i;
        if (!key.isEmpty())
            out.append({key, value});
    }
    return out;
}

QString buildOdbcString(const QList<QPair<QString, QString>> &items)
{
    QStringList parts;
    for (const auto &p : items)
        parts << p.first + u'=' + quoteOdbcValue(p.second);
    return parts.join(u';');
}

} // namespace ado
