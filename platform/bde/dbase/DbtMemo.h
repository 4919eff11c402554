// Memo files: dBase III DBT (512-byte blocks, text ended by 0x1A 0x1A), dBase IV DBT (blocks
// with an 8-byte header FF FF 08 00 + length) and FoxPro FPT (big-endian block size in the
// header; each memo starts with its big-endian type and length), the last read only.
#pragma once

#include <QByteArray>
#include <QString>

namespace bde::dbase
{

class DbtMemo
{
public:
    enum class Format { DBase3, DBase4, FoxPro };

    // Opens an existing memo file; throws EDBEngineError naming it when it is damaged.
    // shared: other programs may append memos too; appends then lock and re-read the header.
    DbtMemo(const QString &path, bool writable, Format expected, bool shared = false);
    ~DbtMemo();
    DbtMemo(const DbtMemo &) = delete;
    DbtMemo &operator=(const DbtMemo &) = delete;

    // Writes an empty memo file.
    static void create(const QString &path, Format format, const QString &tableName);

    QString path() const { return path_; }
    // Memo at block; throws MEMOCORRUPT for a pointer outside the file.
    QByteArray read(quint32 block) const;
    // Stores data in new blocks at the end; returns its block.
    quint32 write(const QByteArray &data);
    // Puts the memos on the disk; false (errno says why) when the disk refused them.
    bool sync();
    // As sync(), a refusal thrown as an error naming the file.
    void flush();

private:
    [[noreturn]] void fail(int code, const QString &what) const;
    // A read that finds a memo running past the file's end: noted, so that no new memo pads
    // over the gap and turns the cut memo into content.
    [[noreturn]] void failCut(quint32 block) const;
    void readHeader();
    bool counts(quint32 onDisk) const;
    bool lastMemoWhole() const;

    QString path_;
    int fd_ = -1;
    bool writable_ = false;
    bool shared_ = false;
    Format format_;
    quint32 blockSize_ = 512;
    quint32 nextFree_ = 1;
    enum class Cut { No, HeaderAhead, InAMemo };
    mutable Cut cut_ = Cut::No; // shorter than its header says, or a memo found cut short
    mutable qint64 tailChecked_ = -1; // the size whose last, partial block was found whole
    mutable qint64 fileSize_ = 0; // grows when others append memos
};

} // namespace bde::dbase
