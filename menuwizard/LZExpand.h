// The file copy of Rubrix: a source compressed by the DOS and Windows COMPRESS tool (the "SZDD"
// format) is expanded, any other file is copied byte for byte.
#pragma once

#include <QString>

class QIODevice;

namespace rubrix
{

// Error answers of the copy, numbered as the LZ routines of the old system number them.
enum LZError : int {
    LZERROR_BADINHANDLE = -1,
    LZERROR_BADOUTHANDLE = -2,
    LZERROR_READ = -3,
    LZERROR_WRITE = -4,
    LZERROR_GLOBALLOC = -5,
    LZERROR_GLOBLOCK = -6,
    LZERROR_BADVALUE = -7,
    LZERROR_UNKNOWNALG = -8,
};

// Size of the SZDD header: signature (8), method 'A', the missing last character of the name,
// the expanded length (32-bit little-endian).
constexpr int kSzddHeaderSize = 14;

// True when the bytes begin with the SZDD signature.
bool IsSzddHeader(const QByteArray &head);

// Expands an SZDD stream (header included) from src into dst. The result is the number of bytes
// written, or a negative LZError: LZERROR_UNKNOWNALG for another method, LZERROR_READ for a
// stream that ends before the length its header declares, LZERROR_WRITE when dst refuses bytes.
// Never writes more than the declared length, so a damaged stream cannot grow without bound.
qint64 LZExpandStream(QIODevice &src, QIODevice &dst);

// Copies src to dst: expanded when src is an SZDD stream, else unchanged. Result as above.
qint64 LZCopyStream(QIODevice &src, QIODevice &dst);

// Copies the file Source to Dest (which is replaced only when the copy is complete). The result
// is the size of the written file in bytes, a negative LZError, or -1 after any other failure
// (a missing source, a folder that cannot be written). Never raises. No limit on name lengths.
qint64 LZCopyFile(const QString &Source, const QString &Dest);

} // namespace rubrix
