// The redo note file both engines keep their in-place changes in: what is written reads back
// complete, and a note cut short anywhere, or with a byte changed, is torn and gives nothing.
#include "platform/bde/RedoNote.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using bde::RedoNote;
using testsupport::TempDir;

namespace
{
constexpr char kHead[4] = {'T', 'E', 'S', '1'};
constexpr char kTail[4] = {'T', 'E', 'S', 'E'};
} // namespace

TEST(RedoNote, ReadsBackWhatWasWrittenAndNothingOfATornNote)
{
    TempDir dir;
    const QString path = dir.file(QStringLiteral("t.note"));
    EXPECT_EQ(RedoNote::read(path, kHead, kTail).state, RedoNote::State::None);
    const std::vector<RedoNote::Entry> entries = {
        {0, 12, "abc"}, {0x82, 0x123456789LL, QByteArray(300, 'x')}, {1, 4096, {}}};
    ASSERT_TRUE(RedoNote::write(path, kHead, kTail, 5, entries));
    const RedoNote back = RedoNote::read(path, kHead, kTail);
    ASSERT_EQ(back.state, RedoNote::State::Complete);
    EXPECT_EQ(back.flags, 5u);
    ASSERT_EQ(back.entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(back.entries[i].kind, entries[i].kind);
        EXPECT_EQ(back.entries[i].offset, entries[i].offset);
        EXPECT_EQ(back.entries[i].bytes, entries[i].bytes);
    }
    // another engine's marks do not read it
    const char other[4] = {'W', 'X', 'J', '1'};
    EXPECT_EQ(RedoNote::read(path, other, kTail).state, RedoNote::State::Torn);

    const QByteArray whole = testsupport::readAll(path);
    for (qsizetype cut = 0; cut < whole.size(); cut += 7) {
        dir.write(QStringLiteral("t.note"), whole.left(cut));
        const RedoNote torn = RedoNote::read(path, kHead, kTail);
        EXPECT_EQ(torn.state, RedoNote::State::Torn) << cut;
        EXPECT_TRUE(torn.entries.empty());
    }
    for (qsizetype at = 0; at < whole.size(); at += 13) {
        QByteArray changed = whole;
        changed[at] = char(changed[at] ^ 0x10);
        dir.write(QStringLiteral("t.note"), changed);
        EXPECT_EQ(RedoNote::read(path, kHead, kTail).state, RedoNote::State::Torn) << at;
    }
}
