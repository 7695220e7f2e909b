/*
 * Tests reading and writing the eleven-line CP1251 data file, first on bytes in memory and then on
 * files in a ScratchFolder. The lines DecodeDataFileLines gives are checked against a table, then
 * serve as the yardstick for the streaming reader, which gets the same bytes in pieces through
 * ReadInPieces. Show turns columns into text for comparison, and MessageOf turns a thrown error
 * into its message. Limits and another user's rights are tried through RunInChild. The last part
 * covers the body and R lines that may follow the eleventh line.
 */
#include "files/data_file.h"

#include "files/codec.h"
#include "files/file_errors.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Texts beyond the column's size are dropped and missing ones stay empty, so a case needs to list
// only its first lines.
ValueColumn Column(const QStringList& first) {
    ValueColumn column;
    for (qsizetype i = 0; i < first.size() && i < qsizetype(column.size()); ++i) {
        column[static_cast<std::size_t>(i)] = first[i];
    }
    return column;
}

// The brackets make empty lines and blanks visible in a failure: a column starting with "a", ""
// and " x " shows as [a][][ x ] and so on.
std::string Show(const ValueColumn& column) {
    std::string text;
    for (const QString& line : column) {
        text += '[';
        text += line.toStdString();
        text += ']';
    }
    return text;
}

// Everything LoadInputData hands over, in call order.
struct Stored {
    // Kept in call order beside the texts, so that a row stored twice, left out or out of turn
    // shows up even when the texts are right.
    std::vector<int> rows;
    ValueColumn texts;
};

Stored Load(const QString& path) {
    Stored stored;
    LoadInputData(path, [&](int row, const QString& text) {
        stored.rows.push_back(row);
        // at() throws for a row outside the column, so a wrong row number fails the test instead
        // of writing past the end.
        stored.texts.at(static_cast<std::size_t>(row)) = text;
    });
    return stored;
}

// Rows 0 to 10 in order. A load must hand over each of them even when the file has fewer lines;
// the missing ones come as empty texts.
std::vector<int> AllRows() {
    std::vector<int> rows;
    for (int row = 0; row < 11; ++row) {
        rows.push_back(row);
    }
    return rows;
}

// The names in a folder, hidden ones included: a failed save leaves no
// temporary file behind.
QStringList Entries(const QString& folder) {
    // Sorting by name gives a fixed order, so the result can be compared with a written-out list.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Two lines, where EncodeDataFile writes at least eleven, so a file that was replaced or cut short
// cannot pass for the old one.
const QByteArray kOldBytes = "old\r\ncontent\r\n";

// ---------------------------------------------------------------- reading

struct ReadCase {
    const char* name;
    QByteArray bytes;
    QStringList lines; // the first lines; the rest are empty
};

std::vector<ReadCase> ReadingRuleCases() {
    // Gets thirteen numbered lines, two more than are read into the column; eleven gets the first
    // eleven as the expected result.
    QByteArray twelve;
    QStringList eleven;
    for (int i = 1; i <= 13; ++i) {
        twelve += QByteArray::number(i) + "\r\n";
        if (i <= 11) {
            eleven << QString::number(i);
        }
    }
    // Longer than 65536 bytes, the piece size that Cuts below assumes for the reader, so this line
    // also runs across a piece boundary when streamed.
    const QByteArray longLine(100000, 'x');
    return {
        {"CR LF", "20\r\n\r\n1.5\r\n", {"20", "", "1.5"}},
        {"LF only", "a\nb\n", {"a", "b"}},
        {"lone CRs are dropped into one line", "a\rb\rc\r", {"abc"}},
        {"a CR before CR LF is dropped", "a\r\r\nb", {"a", "b"}},
        {"LF CR", "a\n\rb\n", {"a", "b"}},
        {"mixed line ends", "a\r\nb\nc\r\n", {"a", "b", "c"}},
        {"Ctrl-Z skips the rest of its line",
         QByteArray("ab\x1a"
                    "cd\r\nef\r\n"),
         {"ab", "ef"}},
        {"Ctrl-Z at a line's start", QByteArray("\x1a\r\nx\r\n"), {"", "x"}},
        {"Ctrl-Z in a last line without end", QByteArray("a\r\nb\x1azz"), {"a", "b"}},
        {"Ctrl-Z line ended by LF only", QByteArray("a\x1a\rz\nb"), {"a", "b"}},
        {"a BOM belongs to line 1",
         "\xEF\xBB\xBF"
         "20\r\n5\r\n",
         {FromCp1251("\xEF\xBB\xBF"
                     "20"),
          "5"}},
        {"fewer than eleven lines", "1\r\n2\r\n3\r\n", {"1", "2", "3"}},
        {"lines after the eleventh are ignored", twelve, eleven},
        {"empty file", "", {}},
        {"last line without end", "a\r\nlast", {"a", "last"}},
        {"last line ends in a lone CR", "a\r", {"a"}},
        {"empty middle line", "a\r\n\r\nc\r\n", {"a", "", "c"}},
        {"blanks are kept", " x \r\n\t\r\n", {" x ", "\t"}},
        {"a long line", longLine + "\r\nb", {QString::fromLatin1(longLine), "b"}},
        {"Cyrillic bytes", "\xD6\xE5\xEB\xFC\xF1\xE8\xFF\r\n", {QStringLiteral("Цельсия")}},
        {"commas are left to the caller", "1,5\r\n", {"1,5"}},
    };
}

TEST(DataFileReading, LinesFollowTheReadingRules) {
    // Both sides are whole columns, so a case also checks that the lines it does not list come out
    // empty.
    for (const ReadCase& c : ReadingRuleCases()) {
        EXPECT_EQ(Show(DecodeDataFileLines(c.bytes)), Show(Column(c.lines))) << c.name;
    }
}

// The replacement looks at nothing but the comma: "1.5,2" becomes "1.5.2" although a point is
// already there. Whether the result is a number is not decided here.
TEST(DataFileReading, CommaToSeparatorReplacesOnlyTheFirstComma) {
    const struct {
        QString line;
        QString expected;
    } cases[] = {
        {"1,5,2", "1.5,2"},
        {"2,5", "2.5"},
        {",", "."},
        {"", ""},
        {"1.5", "1.5"},
        {"1.5,2", "1.5.2"},
        {QStringLiteral("а,б"), QStringLiteral("а.б")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CommaToSeparator(c.line), c.expected) << c.line.toStdString();
    }
}

TEST(DataFileReading, LoadStoresEveryRowInOrderWithCommasConverted) {
    ScratchFolder folder;
    const QString path = folder.File("in.dat");
    // 0xC0 is the Cyrillic capital А in CP1251. The closing Ctrl-Z makes a fourth line that is
    // empty, and the rows after it have no line at all, yet the eleven rows are all stored.
    WriteBytes(path, "1,5,2\r\n2,5\r\n\xC0\r\n\x1a");
    const Stored stored = Load(path);
    EXPECT_EQ(stored.rows, AllRows());
    EXPECT_EQ(Show(stored.texts), Show(Column({"1.5,2", "2.5", QStringLiteral("А")})));
    EXPECT_EQ(ReadBytes(path), QByteArray("1,5,2\r\n2,5\r\n\xC0\r\n\x1a"))
        << "load changes nothing";
}

// ---------------------------------------------------------------- reading in pieces

using data_file_detail::kMaxLineBytes;
using data_file_detail::ReadDataFileLines;

// As a piece size this sets no bound of the test's own: a read is then limited by the capacity the
// reader offers and the bytes that remain.
constexpr qsizetype kWhole = std::numeric_limits<qsizetype>::max();

// The lines ReadDataFileLines makes of bytes handed over in pieces of at most
// `piece` bytes (and no more than the reader asks for), with one cut besides
// at `cut`. `handed`, when given, receives how many bytes were handed over.
ValueColumn ReadInPieces(const QByteArray& bytes, qsizetype cut, qsizetype piece,
                         qsizetype maxLineBytes = kMaxLineBytes, qsizetype* handed = nullptr) {
    qsizetype pos = 0;
    const auto read = [&](char* buffer, qsizetype capacity, bool) {
        // Once the bytes are used up this is 0, which the reader takes as the end of the file.
        qsizetype count = std::min({capacity, piece, bytes.size() - pos});
        if (pos < cut) {
            // Shortens a read that would cross the cut so that it ends there. With ten bytes, a
            // cut at 4 and no piece limit, the reads give 4 and then 6 bytes if the capacity
            // allows. A cut at 0 has no effect.
            count = std::min(count, cut - pos);
        }
        std::memcpy(buffer, bytes.constData() + pos, static_cast<std::size_t>(count));
        pos += count;
        return count;
    };
    // If the reader throws, the exception passes through here and handed keeps the value the
    // caller gave it.
    const ValueColumn lines = ReadDataFileLines(read, maxLineBytes);
    if (handed != nullptr) {
        *handed = pos;
    }
    return lines;
}

// Where to cut the bytes in two: everywhere in a short file; in a long one
// next to every line-end byte and to the reader's own piece boundaries.
std::vector<qsizetype> Cuts(const QByteArray& bytes) {
    std::vector<qsizetype> cuts;
    for (qsizetype at = 1; at < bytes.size(); ++at) {
        // A file of up to 400 bytes is cut at each inner position. Since each cut reads the file
        // anew, a longer one is cut just at chosen places: around multiples of 65536 that means
        // 65535, 65536 and 65537.
        bool near = bytes.size() <= 400 || at % 65536 <= 1 || at % 65536 == 65535;
        // The cut falls between bytes at - 1 and at, so this looks at two bytes on either side of
        // it. A sequence such as CR CR LF is thus split at each of its joints.
        for (qsizetype i = std::max<qsizetype>(at - 2, 0); i <= at + 1 && i < bytes.size(); ++i) {
            near = near || bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\x1a';
        }
        if (near) {
            cuts.push_back(at);
        }
    }
    return cuts;
}

// Lines(2) is "1\r\n2\r\n". With CR LF, ten lines take 9 * 3 + 4 = 31 bytes and eleven take 35,
// which helps when checking the byte counts expected further down.
QByteArray Lines(int count, const QByteArray& end = "\r\n") {
    QByteArray bytes;
    for (int i = 1; i <= count; ++i) {
        bytes += QByteArray::number(i) + end;
    }
    return bytes;
}

std::vector<ReadCase> PieceBoundaryCases() {
    // With 65535 letters in front, a CR lands at index 65535, the last byte of the first 65536,
    // and whatever follows it begins the next piece. The reader must therefore remember a CR from
    // one read to the next.
    const QByteArray piece(65536, 'p');
    QByteArray every; // every byte that is no line end, in one line
    for (int byte = 0; byte < 256; ++byte) {
        if (byte != '\r' && byte != '\n' && byte != '\x1a') {
            every += static_cast<char>(byte);
        }
    }
    // The lists of lines stay empty because the test using these cases takes the expected lines
    // from DecodeDataFileLines, not from here.
    return {
        {"CR LF between pieces of the reader's own", piece.left(65535) + "\r\nb", {}},
        {"a lone CR ending the reader's piece", piece.left(65535) + "\rb\r\n", {}},
        {"CR CR LF", "a\r\r\r\nb\r\n", {}},
        {"a CR then Ctrl-Z", "a\r\x1a\r\nb", {}},
        {"Ctrl-Z then CR LF", "a\x1a\r\nb\r\n", {}},
        {"Ctrl-Z then a long rest of line",
         "a\x1a" + QByteArray(200000, 'z') + "\r\x1a\r\nb\r\n",
         {}},
        {"Ctrl-Z then a long rest to the end",
         "a\r\nb\x1a" + QByteArray(100000, 'z') + "\r" + QByteArray(100000, 'z'),
         {}},
        {"Ctrl-Z ends the eleventh line", Lines(10) + "k\x1a" + "rest\r\n12\r\n", {}},
        {"the eleventh line ends in a lone CR", Lines(10) + "k\r", {}},
        {"a lone CR inside the eleventh line", Lines(10) + "k\rl\r\n12", {}},
        {"eleven lines, the last without end", Lines(10) + "k", {}},
        {"eleven lines ended by LF, then more", Lines(14, "\n"), {}},
        {"eleven lines ended by lone CRs", Lines(11, "\r"), {}},
        {"only line ends", QByteArray("\r\n\n\r\r\n\x1a\n\r").repeated(4), {}},
        {"a lone CR", "\r", {}},
        {"a lone LF", "\n", {}},
        {"a lone Ctrl-Z", "\x1a", {}},
        {"every other byte value", every + "\r\n" + every, {}},
    };
}

TEST(DataFileStreaming, PiecesGiveTheLinesOfTheWholeFile) {
    // The reading rules are run again in pieces. Their expected lines were checked against the
    // table above, so here it is enough to compare with the whole-file decoding.
    std::vector<ReadCase> cases = ReadingRuleCases();
    for (ReadCase& c : PieceBoundaryCases()) {
        cases.push_back(std::move(c));
    }
    for (const ReadCase& c : cases) {
        const std::string whole = Show(DecodeDataFileLines(c.bytes));
        // Even without a cut or a piece limit this is a different path from the line above, since
        // the reader's own capacity may split a long file.
        EXPECT_EQ(Show(ReadInPieces(c.bytes, 0, kWhole)), whole) << c.name;
        EXPECT_EQ(Show(ReadInPieces(c.bytes, 0, 1)), whole) << c.name << ", byte by byte";
        for (const qsizetype cut : Cuts(c.bytes)) {
            const std::string lines = Show(ReadInPieces(c.bytes, cut, kWhole));
            EXPECT_EQ(lines, whole) << c.name << ", cut at " << cut;
            if (lines != whole) {
                break; // one cut tells the fault
            }
        }
    }
}

TEST(DataFileStreaming, ReadsNoFurtherThanTheEleventhLineEnds) {
    const struct {
        const char* name;
        QByteArray bytes;
        qsizetype needed; // the bytes up to the end of the eleventh line
    } cases[] = {
        {"CR LF", Lines(12), Lines(11).size()},
        {"LF", Lines(12, "\n"), Lines(11, "\n").size()},
        {"a lone CR is known only by the byte after it", Lines(10) + "k\rl\n12\n",
         Lines(10).size() + 4},
        {"Ctrl-Z ends the line at once", Lines(10) + "k\x1a" + QByteArray(1000, 'z'),
         Lines(10).size() + 2},
        {"fewer lines: the whole file", Lines(5), Lines(5).size()},
    };
    for (const auto& c : cases) {
        // Handing over one byte at a time makes this count exact, with no buffer read ahead. In
        // the lone CR case the ten lines take 31 bytes and "k\rl\n" four more, as the line runs on
        // past the CR to its LF. After Ctrl-Z the eleventh line needs no LF, because nothing
        // behind it matters: 31 + 2 bytes are enough. In an earlier line the rest has to be passed
        // over to find the next one.
        qsizetype handed = 0;
        const ValueColumn lines = ReadInPieces(c.bytes, 0, 1, kMaxLineBytes, &handed);
        EXPECT_EQ(handed, c.needed) << c.name;
        EXPECT_EQ(Show(lines), Show(DecodeDataFileLines(c.bytes))) << c.name;
    }
}

TEST(DataFileStreaming, ALineLongerThanTheLimitIsOutOfMemory) {
    // A tiny limit in place of kMaxLineBytes lets the cases reach it with a few bytes. It counts
    // the bytes kept of a line, not those read: "1234\r\r5678\r\r\n" keeps exactly eight and fits.
    constexpr qsizetype kLimit = 8;
    const QByteArray most(kLimit, 'x');
    const QByteArray tooMany(kLimit + 1, 'x');
    const struct {
        const char* name;
        QByteArray bytes;
        bool fits;
    } cases[] = {
        {"a first line at the limit", most + "\r\n", true},
        {"a first line beyond it", tooMany + "\r\n", false},
        {"an eleventh line at the limit", Lines(10) + most, true},
        {"an eleventh line beyond it", Lines(10) + tooMany, false},
        {"a line beyond it in the middle", Lines(4) + tooMany + "\r\n" + Lines(6), false},
        {"dropped CRs are not kept", "1234\r\r5678\r\r\n", true},
        {"the rest after Ctrl-Z is not kept", "1234567\x1a" + QByteArray(100000, 'z') + "\n9",
         true},
        {"lines after the eleventh are not read", Lines(11) + tooMany, true},
    };
    for (const auto& c : cases) {
        // Either the decoded lines or the error text, so that one comparison serves both kinds of
        // case.
        const std::string expected = c.fits ? Show(DecodeDataFileLines(c.bytes)) : "Out of memory";
        const auto read = [&](qsizetype cut, qsizetype piece) {
            std::string result;
            const std::string message =
                MessageOf([&] { result = Show(ReadInPieces(c.bytes, cut, piece, kLimit)); });
            // MessageOf gives an empty text when nothing was thrown. Show's result is never empty,
            // as it has a pair of brackets for each line, so the two outcomes cannot be confused.
            return message.empty() ? result : message;
        };
        EXPECT_EQ(read(0, kWhole), expected) << c.name;
        EXPECT_EQ(read(0, 1), expected) << c.name << ", byte by byte";
        // Where the reader stands when the limit is passed must not change the outcome, so a line
        // is also split just before and after its last permitted byte.
        for (const qsizetype cut : Cuts(c.bytes)) {
            EXPECT_EQ(read(cut, kWhole), expected) << c.name << ", cut at " << cut;
        }
    }
}

TEST(DataFileStreaming, ALoadWithALineBeyondTheLimitStoresNothing) {
    constexpr qsizetype kLimit = 8;
    ScratchFolder folder;
    const QString path = folder.File("in.dn");
    std::vector<int> rows;
    const auto store = [&](int row, const QString&) { rows.push_back(row); };

    // The second line has eight characters, exactly the limit, so this load goes through and
    // stores the eleven rows.
    WriteBytes(path, "1,5\r\n12345678\r\n");
    EXPECT_EQ(MessageOf([&] { data_file_detail::LoadInputData(path, store, kLimit); }), "");
    EXPECT_EQ(rows, AllRows());

    // One character more, and the load must fail before its first call to store. A loader that
    // stored each row as soon as it was read would leave row 0 behind here.
    rows.clear();
    WriteBytes(path, "1,5\r\n123456789\r\n");
    EXPECT_EQ(MessageOf([&] { data_file_detail::LoadInputData(path, store, kLimit); }),
              "Out of memory");
    EXPECT_TRUE(rows.empty()) << "the lines before the long one are not stored either";
}

// A file of 4 GiB whose bytes past `head` are a hole: it costs no disk, and
// reading it all would take seconds and, held, gigabytes.
constexpr off_t kHugeSize = off_t{4} << 30;

// Truncating to a larger size extends the file, and the new part reads as zero bytes. A failed
// assertion returns from this helper alone; the calling test goes on.
void MakeSparseFile(const QString& path, const QByteArray& head) {
    WriteBytes(path, head);
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), kHugeSize), 0) << errno;
}

TEST(DataFileStreaming, AHugeFileWithItsLinesFirstLoadsThoseLines) {
    ScratchFolder folder;
    const QString path = folder.File("huge.dn");
    QStringList texts;
    for (int row = 0; row < 11; ++row) {
        texts << QString::number(row) + ",25";
    }
    // The lines are encoded with their commas, so this must come before replaceInStrings below,
    // which changes texts in place. The twelfth line then begins with a zero byte of the hole,
    // which cannot start a marked line and so ends the reading.
    MakeSparseFile(path, EncodeDataFile(Column(texts)));
    const Stored stored = Load(path);
    EXPECT_EQ(stored.rows, AllRows());
    EXPECT_EQ(Show(stored.texts), Show(Column(texts.replaceInStrings(",", "."))));
}

TEST(DataFileStreaming, AHugeRestAfterCtrlZIsPassedOver) {
    ScratchFolder folder;
    const QString path = folder.File("rest.dn");
    MakeSparseFile(path, "1\x1a");
    EXPECT_EQ(Show(Load(path).texts), Show(Column({"1"}))) << "a hole to the end";

    // Data after the hole: the line goes on up to its LF there.
    const QByteArray tail = "z\r\n2,5\r\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(kHugeSize));
    ASSERT_EQ(file.write(tail), tail.size());
    file.close();
    EXPECT_EQ(Show(Load(path).texts), Show(Column({"1", "2.5"})));
}

TEST(DataFileStreaming, AHugeFirstLineIsOutOfMemoryAndStoresNothing) {
    ScratchFolder folder;
    const QString path = folder.File("zeros.dn");
    // With no Ctrl-Z in front, the zero bytes are ordinary text of a first line that no LF ends,
    // so it grows until it passes the limit.
    MakeSparseFile(path, "");
    int calls = 0;
    EXPECT_EQ(MessageOf([&] { LoadInputData(path, [&](int, const QString&) { ++calls; }); }),
              "Out of memory");
    EXPECT_EQ(calls, 0);
}

// ---------------------------------------------------------------- writing

TEST(DataFileWriting, EncodesTextsAsCp1251LinesEachEndedByCrLf) {
    const ValueColumn values = Column({"20", "", "1.5", QStringLiteral("Ё"), " x "});
    const QByteArray bytes = EncodeDataFile(values);
    // Five texts are given and six stay empty, which makes eleven line ends. Blanks around a text
    // are written as they stand.
    EXPECT_EQ(bytes,
              QByteArray("20\r\n\r\n1.5\r\n\xA8\r\n x \r\n") + QByteArray("\r\n").repeated(6));

    qsizetype textBytes = 0;
    for (const QString& value : values) {
        textBytes += ToCp1251(value).size();
    }
    // The 22 are eleven CR LF pairs. The texts are counted as CP1251 bytes, in which Ё is one: 2 +
    // 0 + 3 + 1 + 3 = 9, so the file has 31 bytes.
    EXPECT_EQ(bytes.size(), textBytes + 22);
    EXPECT_EQ(EncodeDataFile(ValueColumn{}), QByteArray("\r\n").repeated(11));
}

TEST(DataFileWriting, SavedTextsLoadBackUnchanged) {
    ValueColumn every;
    for (std::size_t i = 0; i < every.size(); ++i) {
        // Gives 0, 1.25, 2.5 and so on up to 12.5, so that each row holds a different text and two
        // swapped rows would be noticed.
        every[i] = QString::number(i * 1.25);
    }
    // None of these texts has a comma, because a load turns the first one of a line into a point
    // and the text would not come back unchanged. Texts that are no numbers are fine: the eleven
    // rows are saved as typed.
    const ValueColumn cases[] = {
        ValueColumn{},
        Column({QStringLiteral("Цельсия"), QStringLiteral("ёЁ№"), "", QStringLiteral("Ђ€™")}),
        Column({"1..2", "-3-", " x ", "", "\t", "1e-5", "a;b", "'"}),
        every,
    };
    ScratchFolder folder;
    const QString path = folder.File("round.dat");
    for (const ValueColumn& values : cases) {
        SaveInputData(path, values);
        EXPECT_EQ(ReadBytes(path), EncodeDataFile(values));
        EXPECT_EQ(Show(Load(path).texts), Show(values));
    }
    // After four saves over the same name the folder holds that one file and no leftover temporary
    // one.
    EXPECT_EQ(Entries(folder.path()), QStringList{"round.dat"});
}

TEST(DataFileWriting, ReplacesTheWholeOldFileAndKeepsItsPermissions) {
    ScratchFolder folder;
    const QString path = folder.File("in.dat");
    // Much longer than the 23 bytes written next, so old content left behind the new would show in
    // the comparison.
    WriteBytes(path, QByteArray(5000, 'z'));
    // An explicit mode that a file created afresh would usually not get, so the check below
    // notices permissions that were not carried over.
    SetMode(path, 0640);
    SaveInputData(path, Column({"1"}));
    EXPECT_EQ(ReadBytes(path), EncodeDataFile(Column({"1"})));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(DataFileWriting, SavingThroughALinkReplacesTheFileItNames) {
    ScratchFolder folder;
    const QString real = folder.File("real.dat");
    const QString link = folder.File("link.dat");
    WriteBytes(real, kOldBytes);
    ASSERT_TRUE(QFile::link(real, link));
    SaveInputData(link, Column({"7"}));
    // Renaming a new file onto the link's own name would turn the link into a plain file and leave
    // real.dat with its old bytes; these two checks catch both.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(real), EncodeDataFile(Column({"7"})));
}

// ---------------------------------------------------------------- failures

TEST(DataFileErrors, LoadFailuresNameTheCauseAndStoreNothing) {
    ScratchFolder folder;
    const QString file = folder.File("plain.dat");
    WriteBytes(file, "1\r\n");
    // Opening a file fails with the same system error whether the file or its folder is missing,
    // yet the messages must differ, so the folder has to be looked at as well. The 300 letters of
    // the last name exceed the usual limit of 255 bytes.
    const struct {
        const char* name;
        QString path;
        std::string message;
    } cases[] = {
        {"missing file", folder.File("missing.dat"), "File not found"},
        {"missing folder", folder.File("missing/in.dat"), "Invalid filename"},
        {"a file used as a folder", file + "/in.dat", "Invalid filename"},
        {"a folder chosen as the file", folder.path(), "File access denied"},
        {"a name too long", folder.File(QString(300, 'n')), "I/O error 123"},
    };
    for (const auto& c : cases) {
        int calls = 0;
        EXPECT_EQ(MessageOf([&] { LoadInputData(c.path, [&](int, const QString&) { ++calls; }); }),
                  c.message)
            << c.name;
        EXPECT_EQ(calls, 0) << c.name;
    }
    EXPECT_FALSE(QFileInfo::exists(folder.File("missing.dat"))) << "a load creates nothing";
}

TEST(DataFileErrors, SaveFailuresNameTheCauseAndChangeNothing) {
    ScratchFolder folder;
    const QString file = folder.File("plain.dat");
    const QString inside = folder.File("sub");
    ASSERT_TRUE(QDir().mkdir(inside));
    WriteBytes(file, kOldBytes);
    WriteBytes(inside + "/keep.dat", kOldBytes);
    // There is no case for a missing file as in the load test, because a save creates it.
    const struct {
        const char* name;
        QString path;
        std::string message;
    } cases[] = {
        {"missing folder", folder.File("missing/out.dat"), "Invalid filename"},
        {"a file used as a folder", file + "/out.dat", "Invalid filename"},
        {"a folder chosen as the file", inside, "File access denied"},
        {"a name too long", folder.File(QString(300, 'n')), "I/O error 123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf([&] { SaveInputData(c.path, Column({"1"})); }), c.message) << c.name;
    }
    // Checked once after the whole table: no failed save may have touched a file, nor left a
    // temporary one in either folder.
    EXPECT_EQ(ReadBytes(file), kOldBytes);
    EXPECT_EQ(ReadBytes(inside + "/keep.dat"), kOldBytes);
    EXPECT_EQ(Entries(folder.path()), (QStringList{"plain.dat", "sub"}));
    EXPECT_EQ(Entries(inside), QStringList{"keep.dat"});
}

TEST(DataFileErrors, AFullDiskIsIoError112) {
    // This Linux device can be opened for writing, but each write to it fails as if the disk were
    // full.
    if (!QFileInfo::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    EXPECT_EQ(MessageOf([] { SaveInputData("/dev/full", Column({"1"})); }), "I/O error 112");
}

TEST(DataFileErrors, AFailedWriteKeepsTheOldFile) {
    ScratchFolder folder;
    const QString path = folder.File("in.dat");
    WriteBytes(path, kOldBytes);
    ValueColumn big;
    // Eleven lines of 1000 characters and a CR LF make 11022 bytes, well over the limit of 4096,
    // so the write fails partway.
    big.fill(QString(1000, 'x'));
    // The limit holds for a whole process, so it is set in a child and leaves the other tests
    // alone. The child returns the message as its result.
    const auto message = RunInChild(WithFileSizeLimit(4096),
                                    [&] { return MessageOf([&] { SaveInputData(path, big); }); });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, "I/O error " + std::to_string(EFBIG));
    EXPECT_EQ(ReadBytes(path), kOldBytes);
    EXPECT_EQ(Entries(folder.path()), QStringList{"in.dat"});
}

TEST(DataFileErrors, RunningOutOfFileHandlesIsTooManyOpenFiles) {
    ScratchFolder folder;
    const QString path = folder.File("in.dat");
    WriteBytes(path, kOldBytes);
    // Meet the failures once with descriptors to spare: UBSan checks an
    // exception's dynamic type the first time it sees it through a pipe of
    // its own, which the child below has no descriptor left for.
    MessageOf([&] { Load(folder.File("missing.dat")); });
    MessageOf([&] { SaveInputData(folder.path(), Column({"1"})); });
    // A process may use descriptor numbers below its limit. With the limit at the lowest free
    // number those are all taken, and the next open has none to get.
    const int limit = LowestFreeDescriptor();
    const auto load =
        RunInChild(WithFileLimit(limit), [&] { return MessageOf([&] { Load(path); }); });
    const auto save = RunInChild(WithFileLimit(limit), [&] {
        return MessageOf([&] { SaveInputData(path, Column({"1"})); });
    });
    ASSERT_TRUE(load.has_value() && save.has_value()) << "cannot lower the file limit";
    EXPECT_EQ(*load, "Too many open files");
    EXPECT_EQ(*save, "Too many open files");
    EXPECT_EQ(ReadBytes(path), kOldBytes);
}

// Permission bits refuse nothing to root, so these run as user nobody.
TEST(DataFileErrors, PermissionsAreHonoured) {
    ScratchFolder folder;
    // Lets the unprivileged child create and rename files here, so the refusals below come from
    // the files and from the closed folder, not from this one.
    SetMode(folder.path(), 0777);
    const QString readOnly = folder.File("read-only.dat");
    const QString unreadable = folder.File("unreadable.dat");
    const QString closed = folder.File("closed");
    ASSERT_TRUE(QDir().mkdir(closed));
    WriteBytes(readOnly, kOldBytes);
    WriteBytes(unreadable, kOldBytes);
    WriteBytes(closed + "/writable.dat", kOldBytes);
    SetMode(readOnly, 0444);
    SetMode(unreadable, 0222);
    SetMode(closed + "/writable.dat", 0666);
    // Done last, since the file inside has to be written while the folder still takes new entries.
    SetMode(closed, 0555);

    const auto messages = RunInChild(AsNobody(), [&] {
        std::string all;
        // The folder itself would let a new file be renamed over this one, so the save must go by
        // the file's own permissions to refuse.
        all += MessageOf([&] { SaveInputData(readOnly, Column({"1"})); }) + "|";
        all += MessageOf([&] { Load(unreadable); }) + "|";
        all += MessageOf([&] { SaveInputData(closed + "/new.dat", Column({"1"})); }) + "|";
        // The folder takes no new file, but the file itself may be written.
        all += MessageOf([&] { SaveInputData(closed + "/writable.dat", Column({"2"})); });
        return all;
    });
    if (!messages) {
        GTEST_SKIP() << "cannot switch to an unprivileged user";
    }
    // Nothing follows the last bar: the fourth save gives an empty message, meaning that it
    // succeeded.
    EXPECT_EQ(*messages, "File access denied|File access denied|File access denied|");
    EXPECT_EQ(ReadBytes(readOnly), kOldBytes);
    EXPECT_FALSE(QFileInfo::exists(closed + "/new.dat"));
    EXPECT_EQ(ReadBytes(closed + "/writable.dat"), EncodeDataFile(Column({"2"})));
    EXPECT_EQ(Entries(folder.path()), (QStringList{"closed", "read-only.dat", "unreadable.dat"}));
}

} // namespace

// ---------------------------------------------------------------- a body's lines

namespace {

// A body's choice as a test states it: the body, the radius text, and the
// lines they came from.
BodyChoice Choice(Body body, const QString& radius = "0", int bodyLine = 0, int radiusLine = 0) {
    // A line number of 0 stands for a line the file did not have, and "0" is also the radius a
    // file without an R line gives. The defaults thus describe a plain plate file.
    BodyChoice choice;
    choice.body = body;
    choice.radius = radius;
    choice.bodyLine = bodyLine;
    choice.radiusLine = radiusLine;
    return choice;
}

// Compares the line numbers too, so a body read from the wrong line fails even if its values are
// right. The radius is bracketed to show blanks.
std::string Show(const BodyChoice& choice) {
    return std::string(BodyName(choice.body)) + " R=[" + choice.radius.toStdString() + "] lines " +
           std::to_string(choice.bodyLine) + "," + std::to_string(choice.radiusLine);
}

// What a whole file decodes to: its values and body, or the message.
std::string Decoded(const QByteArray& bytes) {
    std::string shown;
    // The text is filled in only when decoding gets through. It starts with a bracket, so a table
    // of cases can hold results and error messages side by side.
    const std::string message = MessageOf([&] {
        const DataFileContent content = DecodeDataFile(bytes);
        shown = Show(content.values) + " " + Show(content.body);
    });
    return message.empty() ? shown : message;
}

} // namespace

// A plate's file is the eleven lines alone, to the byte, whatever radius the
// window holds; a cylinder's or sphere's adds its two marked lines.
TEST(DataFileBody, APlateFileIsTheElevenLinesAloneAndABodyAddsTwoMarkedLines) {
    const ValueColumn values = Column({"20", "", "1.5", QStringLiteral("Ё")});
    const QByteArray eleven = EncodeDataFile(values);
    EXPECT_EQ(EncodeDataFile(values, Body::Plate, "5"), eleven);
    EXPECT_EQ(EncodeDataFile(values, Body::Cylinder, "5"), eleven + "body=cylinder\r\nR=5\r\n");
    EXPECT_EQ(EncodeDataFile(values, Body::Sphere, QStringLiteral(" 0.5 ")),
              eleven + "body=sphere\r\nR= 0.5 \r\n");

    ScratchFolder folder;
    const QString path = folder.File("plate.dn");
    SaveInputData(path, values, Body::Plate, "abc");
    EXPECT_EQ(ReadBytes(path), eleven) << "a plate's radius is neither written nor checked";
}

// Save then load gives back the values, the body and the radius as typed
// (a comma turned into a point, as in the rows).
TEST(DataFileBody, ABodysFileLoadsBackItsBodyAndRadius) {
    const ValueColumn values = Column({"15", "300", "-20", "45,5", "12", "20"});
    const struct {
        Body body;
        QString radius;
        BodyChoice loaded;
    } cases[] = {
        {Body::Plate, "7", Choice(Body::Plate)},
        {Body::Cylinder, "5", Choice(Body::Cylinder, "5", 12, 13)},
        {Body::Sphere, "0", Choice(Body::Sphere, "0", 12, 13)},
        {Body::Sphere, " 1e-3 ", Choice(Body::Sphere, " 1e-3 ", 12, 13)},
        {Body::Cylinder, "2,5", Choice(Body::Cylinder, "2.5", 12, 13)},
        {Body::Cylinder, "-1", Choice(Body::Cylinder, "-1", 12, 13)}, // the calculation refuses it
    };
    ScratchFolder folder;
    const QString path = folder.File("body.dn");
    // The plate saved with radius 7 comes back with "0" and line numbers 0, as nothing of its body
    // was written. The other bodies find their lines at 12 and 13, right after the eleven rows. A
    // negative radius passes, because a save asks only for a number.
    for (const auto& c : cases) {
        SaveInputData(path, values, c.body, c.radius);
        Stored stored;
        const BodyChoice loaded = LoadInputData(path, [&](int row, const QString& text) {
            stored.rows.push_back(row);
            stored.texts.at(static_cast<std::size_t>(row)) = text;
        });
        EXPECT_EQ(Show(loaded), Show(c.loaded)) << c.radius.toStdString();
        EXPECT_EQ(stored.rows, AllRows());
        // The comma rule applies to the rows as well: this one was saved as "45,5".
        EXPECT_EQ(stored.texts[3], "45.5");
        EXPECT_EQ(Show(stored.texts), Show(Load(path).texts));
    }
}

// A radius that is no number would make a file that does not load again:
// the save refuses it and leaves the old file.
TEST(DataFileBody, ASaveRefusesARadiusThatIsNoNumber) {
    ScratchFolder folder;
    const QString path = folder.File("body.dn");
    WriteBytes(path, kOldBytes);
    const struct {
        const char* radius;
        const char* read; // as a load would read it
    } cases[] = {{"abc", "abc"}, {"", ""}, {"1,5,", "1.5,"}, {"1 e5", "1 e5"}};
    // The message quotes the radius after the comma rule: "1,5," becomes "1.5,", whose second
    // comma still makes it no number. A blank inside is refused too, while blanks around a number
    // pass, as " 1e-3 " does in the test above.
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf([&] { SaveInputData(path, Column({"1"}), Body::Sphere, c.radius); }),
                  "'" + std::string(c.read) + "' is not a valid floating point value");
    }
    EXPECT_EQ(ReadBytes(path), kOldBytes);
    EXPECT_EQ(Entries(folder.path()), QStringList{"body.dn"});
}

// Which lines after the eleventh count, how they are read, and the messages
// of the marked lines this version cannot read, each naming its line.
TEST(DataFileBody, MarkedLinesAfterTheEleventhGiveTheBody) {
    const QByteArray eleven = Lines(11);
    const std::string values = Show(DecodeDataFileLines(eleven));
    const auto body = [&](const BodyChoice& choice) { return values + " " + Show(choice); };
    const std::string unread = "Строка ";
    const std::string tail = " файла данных не читается этой версией программы: ";
    const struct {
        const char* name;
        QByteArray bytes;
        std::string expected;
    } cases[] = {
        {"an old plate file", eleven, body(Choice(Body::Plate))},
        {"old files with lines after the eleventh", eleven + "12\r\nbody=sphere\r\n",
         body(Choice(Body::Plate))},
        {"a comment line ends the marked lines", eleven + "# body=sphere\r\nbody=sphere\r\n",
         body(Choice(Body::Plate))},
        {"a name without = ends them", eleven + "body\r\nbody=sphere\r\n",
         body(Choice(Body::Plate))},
        {"a cylinder", eleven + "body=cylinder\r\nR=5\r\n",
         body(Choice(Body::Cylinder, "5", 12, 13))},
        {"LF only, R first, no last line end", eleven + "R=5\nbody=sphere",
         body(Choice(Body::Sphere, "5", 13, 12))},
        {"spaces around the name and the body", eleven + "  body  =  sphere  \r\n R =1,5\r\n",
         body(Choice(Body::Sphere, "1.5", 12, 13))},
        {"empty lines between", eleven + "\r\n   \r\nbody=sphere\r\n\r\nR=2\r\n",
         body(Choice(Body::Sphere, "2", 14, 16))},
        {"without R the radius is 0", eleven + "body=sphere\r\n",
         body(Choice(Body::Sphere, "0", 12, 0))},
        {"a plate named", eleven + "body=plate\r\n", body(Choice(Body::Plate, "0", 12, 0))},
        {"a later line wins", eleven + "body=sphere\r\nbody=cylinder\r\nR=1\r\nR=2\r\n",
         body(Choice(Body::Cylinder, "2", 13, 15))},
        {"Ctrl-Z ends a marked line", eleven + "body=sphere\x1azz\r\nR=3\x1a",
         body(Choice(Body::Sphere, "3", 12, 13))},
        {"a lone CR is dropped", eleven + "bo\rdy=sph\rere\r\n",
         body(Choice(Body::Sphere, "0", 12, 0))},
        {"fewer than eleven lines", "1\r\n2\r\n",
         Show(Column({"1", "2"})) + " " + Show(Choice(Body::Plate))},
        {"an unknown name", eleven + "body=sphere\r\nTn=5\r\n",
         unread + "13" + tail + "неизвестное имя «Tn»; эта версия знает только body и R"},
        {"names are case-sensitive", eleven + "Body=sphere\r\n",
         unread + "12" + tail + "неизвестное имя «Body»; эта версия знает только body и R"},
        {"an unknown body", eleven + "\r\nbody=cube\r\n",
         unread + "13" + tail + "неизвестное тело «cube»; тела: plate, cylinder, sphere"},
        {"a body's title is no name", eleven + "body=" + ToCp1251(QStringLiteral("шар")) + "\r\n",
         unread + "12" + tail + "неизвестное тело «шар»; тела: plate, cylinder, sphere"},
        {"an R that is no number", eleven + "body=sphere\r\nR=abc\r\n",
         unread + "13" + tail + "R = «abc» не число"},
        {"an empty R", eleven + "R=\r\n", unread + "12" + tail + "R = «» не число"},
        {"an R of two commas", eleven + "R=1,5,\r\n", unread + "12" + tail + "R = «1,5,» не число"},
    };
    for (const auto& c : cases) {
        // The outcome for the whole bytes is compared with the table first and is then the
        // yardstick for the pieces.
        const std::string whole = Decoded(c.bytes);
        EXPECT_EQ(whole, c.expected) << c.name;
        // In pieces, byte by byte and cut anywhere, the same.
        for (const qsizetype piece : {qsizetype{1}, kWhole}) {
            for (const qsizetype cut : Cuts(c.bytes)) {
                // Starts anew for each cut, since the reader is given the bytes from the beginning
                // again.
                qsizetype pos = 0;
                std::string shown;
                const std::string message = MessageOf([&] {
                    // Hands over the bytes as ReadInPieces does, but to ReadDataFile, which reads
                    // on behind the eleventh line for the body; ReadDataFileLines stops at that
                    // line.
                    const DataFileContent content =
                        data_file_detail::ReadDataFile([&](char* buffer, qsizetype capacity, bool) {
                            qsizetype count = std::min({capacity, piece, c.bytes.size() - pos});
                            if (pos < cut)
                                count = std::min(count, cut - pos);
                            std::memcpy(buffer, c.bytes.constData() + pos,
                                        static_cast<std::size_t>(count));
                            pos += count;
                            return count;
                        });
                    shown = Show(content.values) + " " + Show(content.body);
                });
                ASSERT_EQ(message.empty() ? shown : message, whole) << c.name << ", cut at " << cut;
            }
        }
    }
}

// A load that meets a marked line it cannot read stores nothing and names
// the file (for the command line); lines that are no marked lines, however
// long, end the reading within a few hundred bytes, so a huge file after its
// eleven lines still costs only those.
TEST(DataFileBody, ALoadFailsOnAnUnreadableMarkedLineAndReadsNoFurtherThanItNeeds) {
    ScratchFolder folder;
    const QString path = folder.File("new.dn");
    WriteBytes(path, Lines(11) + "body=torus\r\n");
    int calls = 0;
    // Caught here rather than through MessageOf, because the path carried by the error is checked
    // besides its message.
    try {
        LoadInputData(path, [&](int, const QString&) { ++calls; });
        ADD_FAILURE() << "loaded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), path);
        EXPECT_EQ(error.message(), "Строка 12 файла данных не читается этой версией программы: "
                                   "неизвестное тело «torus»; тела: plate, cylinder, sphere");
    }
    // The eleven rows were readable, yet none may be stored: the loader has to read the marked
    // lines before its first call to store.
    EXPECT_EQ(calls, 0);

    const struct {
        const char* name;
        QByteArray bytes;
        qsizetype needed; // at most this many bytes handed over
    } cases[] = {
        {"a long line of a name's letters", Lines(11) + QByteArray(1 << 20, 'x'),
         Lines(11).size() + 65},
        {"a long line of spaces", Lines(11) + QByteArray(1 << 20, ' '), Lines(11).size() + 257},
        {"a line of zeros", Lines(11) + QByteArray(1 << 20, '\0'), Lines(11).size() + 1},
        {"after the marked lines", Lines(11) + "body=sphere\r\n\r\n12" + QByteArray(1 << 20, '3'),
         Lines(11).size() + 16},
    };
    for (const auto& c : cases) {
        qsizetype pos = 0;
        const DataFileContent content =
            data_file_detail::ReadDataFile([&](char* buffer, qsizetype, bool) {
                // One byte per call, whatever the capacity, so pos counts what the reader needed
                // and not what its buffer could hold.
                const qsizetype count = std::min<qsizetype>(1, c.bytes.size() - pos);
                std::memcpy(buffer, c.bytes.constData() + pos, static_cast<std::size_t>(count));
                pos += count;
                return count;
            });
        EXPECT_LE(pos, c.needed) << c.name;
        EXPECT_EQ(Show(content.values), Show(DecodeDataFileLines(c.bytes))) << c.name;
    }

    // The huge sparse file of eleven lines and a hole loads as a plate.
    const QString huge = folder.File("huge.dn");
    MakeSparseFile(huge, EncodeDataFile(Column({"1"}), Body::Sphere, "4"));
    EXPECT_EQ(Show(LoadInputData(huge, [](int, const QString&) {})),
              Show(Choice(Body::Sphere, "4", 12, 13)));
}
