#include "platform/bde/FindAgain.h"

namespace bde::findagain
{

bool settle(const std::function<Look(int n)> &look)
{
    for (int n = 1; n <= kLooks; ++n) {
        switch (look(n)) {
        case Look::Confirmed:
            return true;
        case Look::Gone:
            return false;
        case Look::Again:
            break;
        }
    }
    return false;
}

bool confirms(bool shared, const QByteArray &compared, const QByteArray &now)
{
    if (!shared)
        return true;
    return !compared.isEmpty() && compared == now;
}

EDBEngineError gone(const QString &fileName)
{
    return recordDeletedError(fileName);
}

EDBEngineError cause(const EDBEngineError &e, const QString &fileName)
{
    if (e.errorCode() == dbierr::RECNOTFOUND)
        return gone(fileName);
    return e;
}

} // namespace bde::findagain
