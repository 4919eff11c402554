// Runs every committed seed of the drawing-file fuzzer through its entry point: a target that
// no longer builds or an input that crashes again fails here.
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

TEST(DrawingFilesFuzzCorpus, EverySeedRuns)
{
    const QDir corpus(QStringLiteral(WEX_SOURCE_DIR "/dimension/model/fuzz/corpus"));
    const QStringList seeds = corpus.entryList(QDir::Files);
    ASSERT_GE(seeds.size(), 7);
    const QString cwd = QDir::currentPath();
    for (const QString &name : seeds) {
        QFile f(corpus.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0)
            << name.toStdString();
    }
    QDir::setCurrent(cwd);
}
