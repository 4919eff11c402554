/*
 * Expands SZDD streams and copies all other input unchanged. LZCopyFile opens both files and hands
 * them to LZCopyStream, which looks at the first bytes and either passes the stream to
 * LZExpandStream or copies it in chunks. The expander pulls single bytes through ByteSource and
 * pushes them through ByteSink, so the devices see large blocks. A failed stream call may already
 * have written part of its output; LZCopyFile discards that by cancelling the destination.
 */
#include "menuwizard/LZExpand.h"

#include "platform/rtl/FileUtils.h"

#include <QFile>
#include <QIODevice>

#include <array>
#include <cstring>

namespace rubrix
{

namespace
{

constexpr char kSignature[8] = {'S', 'Z', 'D', 'D', char(0x88), char(0xF0), char(0x27), char(0x33)};
constexpr int kWindowSize = 4096;
constexpr int kChunk = 64 * 1024;

// Buffered byte reader over a device.
class ByteSource
{
public:
    explicit ByteSource(QIODevice &dev) : dev_(dev) {}
    // -1 at the end of the stream, -2 on a read error.
    int get()
    {
        if (pos_ == len_) {
            const qint64 n = dev_.read(buf_.data(), kChunk);
            if (n < 0)
                return -2;
            if (n == 0)
                return -1;
            len_ = int(n);
            pos_ = 0;
        }
        // The cast keeps byte 0xFF as 255, so data cannot be mistaken for the negative results.
        return uchar(buf_[size_t(pos_++)]);
    }

private:
    QIODevice &dev_;
    std::array<char, kChunk> buf_{};
    int pos_ = 0;
    int len_ = 0;
};

// Buffered writer that counts what it wrote.
class ByteSink
{
public:
    explicit ByteSink(QIODevice &dev) : dev_(dev) {}
    bool put(char c)
    {
        buf_[size_t(len_++)] = c;
        // Flushing as soon as the buffer is full leaves room for the next byte, so the store above
        // needs no check.
        return len_ < kChunk || flush();
    }
    bool flush()
    {
        if (len_ > 0 && dev_.write(buf_.data(), len_) != len_)
            return false;
        written_ += len_;
        len_ = 0;
        return true;
    }
    qint64 written() const { return written_ + len_; }

private:
    QIODevice &dev_;
    std::array<char, kChunk> buf_{};
    int len_ = 0;
    qint64 written_ = 0;
};

} // namespace

bool IsSzddHeader(const QByteArray &head)
{
    return head.size() >= 8 && std::memcmp(head.constData(), kSignature, 8) == 0;
}

qint64 LZExpandStream(QIODevice &src, QIODevice &dst)
{
    const QByteArray header = src.read(kSzddHeaderSize);
    if (header.size() < kSzddHeaderSize || !IsSzddHeader(header))
        return LZERROR_BADVALUE;
    if (header[8] != 'A')
        return LZERROR_UNKNOWNALG;
    const auto *h = reinterpret_cast<const uchar *>(header.constData());
    // Unsigned bytes avoid sign extension: 00 10 00 00 gives 0x1000, or 4096.
    const quint64 expected = quint64(h[10]) | quint64(h[11]) << 8 | quint64(h[12]) << 16 | quint64(h[13]) << 24;

    // LZSS: a window of 4096 bytes filled with blanks, writing from 16 before its end; each
    // control byte tells, bit by bit from the lowest, a literal (1) or a match (0) of 3 to 18
    // bytes given by a 12-bit window position and a 4-bit length.
    std::array<char, kWindowSize> window;
    window.fill(' ');
    int pos = kWindowSize - 16;
    ByteSource in(src);
    ByteSink out(dst);
    quint64 produced = 0;
    auto put = [&](char c) {
        window[size_t(pos)] = c;
        // The mask wraps because the window size is a power of two: 4095 + 1 becomes 0.
        pos = (pos + 1) & (kWindowSize - 1);
        ++produced;
        return out.put(c);
    };
    while (produced < expected) {
        const int control = in.get();
        if (control == -2)
            return LZERROR_READ;
        // Input may end cleanly only here, between groups; the length check after the loop decides
        // whether it was enough.
        if (control < 0)
            break;
        // Once bit reaches 256 the mask gives 0, which ends the group after eight items.
        for (int bit = 1; bit & 0xFF && produced < expected; bit <<= 1) {
            if (control & bit) {
                const int c = in.get();
                if (c < 0)
                    return LZERROR_READ;
                if (!put(char(c)))
                    return LZERROR_WRITE;
                continue;
            }
            const int lo = in.get();
            const int hi = lo < 0 ? lo : in.get();
            if (lo < 0 || hi < 0)
                return LZERROR_READ;
            // For example, lo 0xF0 and hi 0xF2 give position 0xFF0 (4080) and length 2 + 3 = 5.
            int matchPos = lo | ((hi & 0xF0) << 4);
            int matchLen = (hi & 0x0F) + 3;
            while (matchLen-- > 0 && produced < expected) {
                // Read one byte at a time, since a match may overlap what it writes: starting at
                // pos - 1, it repeats the last byte.
                const char c = window[size_t(matchPos)];
                matchPos = (matchPos + 1) & (kWindowSize - 1);
                if (!put(c))
                    return LZERROR_WRITE;
            }
        }
    }
    if (!out.flush())
        return LZERROR_WRITE;
    // A stream that stops short of its declared length is damaged, not a shorter file.
    if (produced != expected)
        return LZERROR_READ;
    return out.written();
}

qint64 LZCopyStream(QIODevice &src, QIODevice &dst)
{
    // Peeking leaves the header unread, as both routes need the stream from its start.
    const QByteArray head = src.peek(kSzddHeaderSize);
    if (IsSzddHeader(head))
        return LZExpandStream(src, dst);
    QByteArray chunk(kChunk, Qt::Uninitialized);
    qint64 written = 0;
    for (;;) {
        const qint64 n = src.read(chunk.data(), kChunk);
        if (n < 0)
            return LZERROR_READ;
        if (n == 0)
            break;
        if (dst.write(chunk.constData(), n) != n)
            return LZERROR_WRITE;
        written += n;
    }
    return written;
}

qint64 LZCopyFile(const QString &Source, const QString &Dest)
{
    try {
        QFile src(Source);
        if (!src.open(QIODevice::ReadOnly))
            return -1;
        rtl::AtomicFile dst(Dest);
        if (!dst.Open())
            return -1;
        const qint64 result = LZCopyStream(src, *dst.device());
        if (result < 0) {
            dst.Cancel();
            return result;
        }
        if (!dst.Commit())
            return -1;
        return result;
    } catch (...) {
        return -1;
    }
}

} // namespace rubrix
