// libFuzzer target over what the automation layer reads from other processes: a request as a
// server decodes it, a call's reply as a client decodes it, a running-object-table entry, and
// the activation message a later start sends to the running program.
#include "platform/automation/OleChannel.h"
#include "platform/automation/RunningObjectTable.h"
#include "platform/rtl/SingleInstance.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace wex::automation;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    const wire::Request req = wire::decodeRequest(bytes);
    if (req.call.args.size() > 4096)
        std::abort();
    for (const OleArg &a : req.call.args)
        (void)a.value.toString();

    qint32 status = 0;
    QString text;
    QList<OleValue> outs;
    (void)wire::decodeCallReply(bytes, 8, status, text, outs);
    if (outs.size() > 8)
        std::abort();

    RotEntry e;
    if (RunningObjectTable::ParseEntry(bytes, e) && (e.pid <= 0 || e.endpoint.isEmpty()))
        std::abort(); // an entry taken is a whole one

    for (bool ended : {false, true}) {
        QByteArray message;
        const auto state = rtl::SingleInstance::TakeMessage(bytes, ended, message);
        if (message.size() > rtl::SingleInstance::kMaxMessage || message.contains('\n'))
            std::abort();
        (void)state;
    }
    return 0;
}
