/*
 * Limits what may be typed into a string grid's cells and checks existing text against the same
 * rules. One rule function decides on each character, and the key filter of the in-place editor,
 * the static text check and the cell check all end up there. The locale is read anew at each
 * check, so a changed default locale takes effect at once.
 */
#include "views/wexGrid.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QStyledItemDelegate>

namespace
{

bool accepts(TEditAcceptKeyTypes rule, QChar c, bool farEast)
{
    const ushort u = c.unicode();
    // Tested before the locale exemption, so digits stay mandatory everywhere; only ASCII 0 to 9
    // pass, while isDigit below also takes other Unicode digits.
    if (rule == eaNum)
        return u >= '0' && u <= '9';
    if (farEast)
        return true;
    switch (rule) {
    case eaAlfa:
        return c.isLetter();
    case eaAlfaNum:
        return c.isLetter() || c.isDigit();
    case eaAlfaNumUnderscore:
        return c.isLetter() || c.isDigit() || u == '_';
    case eaAccess:
        return u >= 32 && u != '!' && u != '"' && u != '.' && u != '[' && u != ']' && u != '`';
    default:
        return true;
    }
}

// The in-place editor: refused characters are dropped with a beep, the length is limited.
class TWexInpLaceEdit : public QStyledItemDelegate
{
public:
    explicit TWexInpLaceEdit(TwexGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        QWidget *w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto *e = qobject_cast<QLineEdit *>(w)) {
            // A limit of 0 leaves the line edit's own maximum in place.
            if (grid_->EditMaxLength() > 0)
                e->setMaxLength(grid_->EditMaxLength());
            e->installEventFilter(const_cast<TWexInpLaceEdit *>(this));
        }
        return w;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            for (const QChar c : text)
                if (c.unicode() >= 32 && !grid_->CanEditAcceptKey(c)) {
                    QApplication::beep();
                    return true;
                }
        }
        return QStyledItemDelegate::eventFilter(watched, event);
    }

private:
    TwexGrid *grid_;
};

} // namespace

TwexGrid::TwexGrid(QWidget *parent) : TStringGrid(parent)
{
    // The view does not own its delegate; the grid passed as parent deletes it.
    setItemDelegate(new TWexInpLaceEdit(this));
}

bool TwexGrid::FarEastLocale()
{
    const QLocale::Language l = QLocale().language();
    return l == QLocale::Chinese || l == QLocale::Japanese || l == QLocale::Korean;
}

bool TwexGrid::AcceptsKey(TEditAcceptKeyTypes Rule, QChar Key)
{
    return accepts(Rule, Key, FarEastLocale());
}

int TwexGrid::ValidateText(const QString &Text, TEditAcceptKeyTypes Rule)
{
    const bool farEast = FarEastLocale();
    for (int i = 0; i < Text.size(); ++i)
        if (!accepts(Rule, Text[i], farEast))
            return i + 1;
    return 0;
}

bool TwexGrid::CanEditAcceptKey(QChar Key) const
{
    return AcceptsKey(fEditAcceptKeys, Key);
}

int TwexGrid::ValidateCell(int ACol, int ARow, TEditAcceptKeyTypes AcceptKeys)
{
    const TEditAcceptKeyTypes saved = fEditAcceptKeys;
    // CanEditAcceptKey reads the rule from this field, so it is swapped for the scan; the loop
    // breaks rather than returns so that the restore below runs.
    fEditAcceptKeys = AcceptKeys;
    const QString text = Cells(ACol, ARow);
    int result = 0;
    for (int i = 0; i < text.size(); ++i)
        if (!CanEditAcceptKey(text[i])) {
            result = i + 1;
            break;
        }
    fEditAcceptKeys = saved;
    return result;
}
