#include "platform/rtl/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl
{

QString SystemErrorMessage(int errorCode)
{
    return QString::fromLocal8Bit(std::strerror(errorCode));
}

namespace
{

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The file a write really goes to: the target of a symbolic link, else the name itself.
QString resolveTarget(const QString &fileName)
{
    QFileInfo fi(fileName);
    if (fi.isSymLink()) {
        QString target = fi.symLinkTarget();
        if (!target.isEmpty())
            return target;
    }
    return fi.absoluteFilePath();
}

// Creates a fresh temporary file beside target; the process umask applies as for any new file.
int createTempBeside(const QString &target, QString &tempName)
{
    QFileInfo fi(target);
    QString dir = fi.absolutePath();
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = dir + QLatin1String("/.") + fi.fileName() + QLatin1String(".") +
                   QString::number(QRandomGenerator::global()->generate(), 36) + QLatin1String(".tmp");
        int fd =
            ::open(QFile::encodeName(tempName).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

void syncDirectory(const QString &dir)
{
    int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

AtomicFile::AtomicFile(const QString &fileName) : fileName_(fileName) {}

AtomicFile::~AtomicFile()
{
    Cancel();
}

bool AtomicFile::Open()
{
    Cancel();
    // An empty name would put the temporary file into the root folder.
    if (fileName_.isEmpty()) {
        error_ = QStringLiteral("Cannot write a file without a file name");
        return false;
    }
    target_ = resolveTarget(fileName_);
    int fd = createTempBeside(target_, temp_);
    if (fd < 0) {
        error_ =
            QStringLiteral("Cannot create a file beside %1: %2").arg(fileName_, SystemErrorMessage(errno));
        temp_.clear();
        return false;
    }
    struct stat st;
    if (::stat(QFile::encodeName(target_).constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    file_ = std::make_unique<QFile>();
    if (!file_->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error_ = file_->errorString();
        Cancel();
        return false;
    }
    return true;
}

QIODevice *AtomicFile::device()
{
    return file_.get();
}

bool AtomicFile::Commit()
{
    if (!file_) {
        error_ = QStringLiteral("File %1 is not open for writing").arg(fileName_);
        return false;
    }
    bool ok = file_->error() == QFileDevice::NoError && file_->flush();
    if (ok && ::fsync(file_->handle()) != 0)
        ok = false;
    if (!ok) {
        error_ = QStringLiteral("Cannot write %1: %2")
                     .arg(fileName_, file_->error() != QFileDevice::NoError ? file_->errorString()
                                                                            : SystemErrorMessage(errno));
        Cancel();
        return false;
    }
    file_->close();
    file_.reset();
    if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) != 0) {
        error_ = QStringLiteral("Cannot replace %1: %2").arg(fileName_, SystemErrorMessage(errno));
        Cancel();
        return false;
    }
    temp_.clear();
    syncDirectory(QFileInfo(target_).absolutePath());
    return true;
}

void AtomicFile::Cancel()
{
    if (file_) {
        file_->close();
        file_.reset();
    }
    if (!temp_.isEmpty()) {
        ::unlink(QFile::encodeName(temp_).constData());
        temp_.clear();
    }
}

bool AtomicWriteFile(const QString &fileName, const QByteArray &bytes, QString *error)
{
    AtomicFile f(fileName);
    if (!f.Open()) {
        setError(error, f.ErrorString());
        return false;
    }
    if (f.device()->write(bytes) != bytes.size()) {
        setError(error, QStringLiteral("Cannot write %1: %2").arg(fileName, f.device()->errorString()));
        f.Cancel();
        return false;
    }
    if (!f.Commit()) {
        setError(error, f.ErrorString());
        return false;
    }
    return true;
}

bool CopyFileKeepAttributes(const QString &source, const QString &dest, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot open %1: %2").arg(source, in.errorString()));
        return false;
    }
    struct stat st;
    if (::fstat(in.handle(), &st) != 0) {
        setError(error, QStringLiteral("Cannot read %1: %2").arg(source, SystemErrorMessage(errno)));
        return false;
    }
    AtomicFile out(dest);
    if (!out.Open()) {
        setError(error, out.ErrorString());
        return false;
    }
    QByteArray buf;
    while (!in.atEnd()) {
        buf = in.read(1 << 20);
        if (buf.isEmpty() && in.error() != QFileDevice::NoError)
            break;
        if (out.device()->write(buf) != buf.size()) {
            setError(error, QStringLiteral("Cannot write %1: %2").arg(dest, out.device()->errorString()));
            return false;
        }
    }
    if (in.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
        return false;
    }
    auto *qf = static_cast<QFile *>(out.device());
    qf->flush();
    ::fchmod(qf->handle(), st.st_mode & 07777);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(qf->handle(), times);
    if (!out.Commit()) {
        setError(error, out.ErrorString());
        return false;
    }
    return true;
}

bool RenameFile(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0) {
        setError(error,
                 QStringLiteral("Cannot rename %1 to %2: %3").arg(from, to, SystemErrorMessage(errno)));
        return false;
    }
    return true;
}

bool DeleteFile(const QString &fileName)
{
    return ::unlink(QFile::encodeName(fileName).constData()) == 0;
}

bool FileExists(const QString &fileName)
{
    QFileInfo fi(fileName);
    return fi.exists() && !fi.isDir();
}

bool DirectoryExists(const QString &dirName)
{
    return QFileInfo(dirName).isDir();
}

bool PathExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo::exists(path);
}

} // namespace rtl
