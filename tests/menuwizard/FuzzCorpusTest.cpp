// Runs the committed seed corpus of the Rubrix fuzz target through its entry point, so that a
// target that no longer builds or an input that crashes again fails the tests.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

TEST(RubrixFuzzCorpus, EverySeedRunsCleanly)
{
    const QDir corpus(QStringLiteral(RUBRIX_CORPUS_DIR));
    const QStringList seeds = corpus.entryList(QDir::Files, QDir::Name);
    ASSERT_GE(seeds.size(), 6) << "the committed corpus is missing";
    bool szdd = false, tab = false;
    for (const QString &name : seeds) {
        QFile f(corpus.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = f.readAll();
        if (!bytes.isEmpty()) {
            szdd |= (bytes[0] & 1) == 0 && bytes.mid(1, 4) == "SZDD";
            tab |= (bytes[0] & 1) == 1;
        }
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0)
            << name.toStdString();
    }
    EXPECT_TRUE(szdd);
    EXPECT_TRUE(tab);
}
