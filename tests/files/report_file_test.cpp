/*
 * Compares RTF made from text with exact expected bytes, and checks that saving puts those bytes
 * on disk or fails with a known message. Body cuts off the fixed header and tail, so the case
 * tables hold converted text only. The saves that need a size limit or another user run in a
 * forked child. The last tests hand a saved file to the unrtf program and compare the lines it
 * reads back, or skip when it is not installed.
 */
#include "files/report_file.h"

#include "test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

const QByteArray kHeader = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset204 "
                           "MS Sans Serif;}}\\viewkind4\\uc1\\pard\\f0\\fs20 ";
const QByteArray kOldBytes = "{\\rtf1 old}\r\n";

// The document's text between the header and the closing brace.
QByteArray Body(const QString& text) {
    const QByteArray rtf = RtfDocument(text);
    EXPECT_TRUE(rtf.startsWith(kHeader));
    EXPECT_TRUE(rtf.endsWith("}\r\n"));
    // The 3 is the length of the tail: a brace, a carriage return and a line feed.
    return rtf.mid(kHeader.size(), rtf.size() - kHeader.size() - 3);
}

TEST(RtfDocument, IsTheHeaderTheParagraphsAndAClosingBrace) {
    EXPECT_EQ(RtfDocument("a\nb\n"), kHeader + "a\\par\r\nb\\par\r\n}\r\n");
}

TEST(RtfDocument, EveryLineButTheLastEndsWithAParagraphMark) {
    // There are as many marks as newlines: "\n\n" gives two and nothing after them, while the b of
    // "a\nb" stays unmarked.
    const struct {
        QString text;
        QByteArray body;
    } cases[] = {
        {"", ""},
        {"a", "a"},
        {"a\n", "a\\par\r\n"},
        {"a\nb", "a\\par\r\nb"},
        {"\n\n", "\\par\r\n\\par\r\n"},
        {"a\n\nb\n", "a\\par\r\n\\par\r\nb\\par\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Body(c.text), c.body) << c.text.toStdString();
    }
}

TEST(RtfDocument, EscapesCharactersRtfGivesAMeaning) {
    const struct {
        QString text;
        QByteArray body;
    } cases[] = {
        {"\\", "\\\\"},
        {"{x}", "\\{x\\}"},
        {"a\tb", "a\\tab b"},
        {" t = 1.5 ", " t = 1.5 "},
        {"?;'\"", "?;'\""},
        {QStringLiteral("Цельсия"), "\\'d6\\'e5\\'eb\\'fc\\'f1\\'e8\\'ff"},
        {QStringLiteral("Ёё№€"), "\\'a8\\'b8\\'b9\\'88"},
        {QString(QChar(0x00A0)), "\\'a0"},
        {QString(QChar(0x0098)), "\\'98"},
        {QString(QChar(0x0001)), "\\'01"},
        {QStringLiteral("Ω"), "\\u937?"},
        {QStringLiteral("é"), "\\u233?"},
        {QStringLiteral("😀"), "\\u-10179?\\u-8704?"},
        {QString(QChar(0xFFFD)), "\\u-3?"},
        {QStringLiteral("1 Ω\\{Ж}"), "1 \\u937?\\\\\\{\\'c6\\}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Body(c.text), c.body) << c.text.toStdString();
    }
}

TEST(SaveReport, WritesTheDocumentWhateverTheExtension) {
    ScratchFolder folder;
    const QString text = QStringLiteral("Температура\n1\t2\n");
    for (const QString name : {"r.doc", "r.rtf", "r.txt", "r", "r.DAT"}) {
        SaveReport(folder.File(name), text);
        EXPECT_EQ(ReadBytes(folder.File(name)), RtfDocument(text)) << name.toStdString();
    }
    // The old content is longer than the new document, so bytes left over from it would show in
    // the comparison.
    WriteBytes(folder.File("old.rtf"), QByteArray(10000, 'o'));
    SaveReport(folder.File("old.rtf"), "x");
    EXPECT_EQ(ReadBytes(folder.File("old.rtf")), RtfDocument("x"));
}

TEST(SaveReport, FailuresNameTheFileAndTheCause) {
    ScratchFolder folder;
    const QString inside = folder.File("sub");
    ASSERT_TRUE(QDir().mkdir(inside));
    // The message must hold the absolute path even when the caller gave a relative one.
    const QString relative = "platefield-no-such-folder/r.doc";
    const struct {
        const char* name;
        QString path;
        std::string message;
    } cases[] = {
        {"missing folder", folder.File("missing/r.doc"),
         "Cannot create file \"" + folder.File("missing/r.doc").toStdString() +
             "\". No such file or directory"},
        {"relative path", relative,
         "Cannot create file \"" + QDir::current().absoluteFilePath(relative).toStdString() +
             "\". No such file or directory"},
        {"a folder chosen as the file", inside,
         "Cannot create file \"" + inside.toStdString() + "\". Is a directory"},
        {"a name too long", folder.File(QString(300, 'n')),
         "Cannot create file \"" + folder.File(QString(300, 'n')).toStdString() +
             "\". File name too long"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MessageOf([&] { SaveReport(c.path, "x"); }), c.message) << c.name;
    }
    // Failed saves must leave nothing behind. Hidden entries are listed too, so a temporary file
    // with a leading dot would be seen.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"sub"});
}

TEST(SaveReport, AFailedWriteIsFailedToSaveStreamAndKeepsTheOldFile) {
    // On Linux this device opens normally but refuses writes with a full-disk error, so the
    // failure comes after the opening.
    if (QFileInfo::exists("/dev/full")) {
        EXPECT_EQ(MessageOf([] { SaveReport("/dev/full", "x"); }), "Failed to Save Stream");
    }
    ScratchFolder folder;
    const QString path = folder.File("r.rtf");
    WriteBytes(path, kOldBytes);
    // The document for 5000 characters is well over 1024 bytes, so writing it fails. The limit is
    // set in a child because it would otherwise stay on the test process.
    const auto message = RunInChild(WithFileSizeLimit(1024), [&] {
        return MessageOf([&] { SaveReport(path, QString(5000, 'x')); });
    });
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, "Failed to Save Stream");
    EXPECT_EQ(ReadBytes(path), kOldBytes);
}

// Permission bits refuse nothing to root, so this runs as user nobody.
TEST(SaveReport, AReadOnlyFileCannotBeCreatedAndStaysIntact) {
    ScratchFolder folder;
    // mkdtemp makes the folder for its owner only, so the user nobody could not even reach the
    // file. With the folder open to all, only the file's own mode can refuse the save.
    SetMode(folder.path(), 0777);
    const QString path = folder.File("r.rtf");
    WriteBytes(path, kOldBytes);
    // Set after the write, since WriteBytes has to open the file for writing.
    SetMode(path, 0444);
    const auto message =
        RunInChild(AsNobody(), [&] { return MessageOf([&] { SaveReport(path, "x"); }); });
    if (!message) {
        GTEST_SKIP() << "cannot switch to an unprivileged user";
    }
    EXPECT_EQ(*message, "Cannot create file \"" + path.toStdString() + "\". Permission denied");
    EXPECT_EQ(ReadBytes(path), kOldBytes);
}

// ---------------------------------------------------------------- unrtf
//
// unrtf prints a run of blanks as one blank in both its modes, so its lines are
// compared with runs of blanks squeezed (RtfDocument's exact bytes are checked
// above).

QStringList SqueezeBlanks(QStringList lines) {
    static const QRegularExpression blanks(" {2,}");
    for (QString& line : lines) {
        line.replace(blanks, " ");
    }
    return lines;
}

// The output of unrtf in the given mode for a file, or nullopt without unrtf.
std::optional<QString> Unrtf(const QString& mode, const QString& path) {
    const QString program = QStandardPaths::findExecutable("unrtf");
    if (program.isEmpty()) {
        return std::nullopt;
    }
    QProcess process;
    process.start(program, {mode, path});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The lines of unrtf's HTML body: <br> ends a line, other tags go, and the
// character references are decoded (a surrogate pair comes as two numbers).
QStringList HtmlLines(const QString& html) {
    QString body = html.section("<body>", 1).section("</body>", 0, 0);
    // Newlines in the HTML source are layout only and must go before br tags become newlines,
    // which in turn must happen before the other tags are dropped.
    body.remove('\n');
    body.replace("<br>", "\n");
    body.remove(QRegularExpression("<[^>]*>"));
    static const QHash<QString, QString> kNamed = {
        {"amp", "&"},
        {"lt", "<"},
        {"gt", ">"},
        {"quot", "\""},
        {"nbsp", QString(QChar(0xA0))},
        {"Omega", QStringLiteral("Ω")},
        {"euro", QStringLiteral("€")},
        {"deg", QStringLiteral("°")},
        {"copy", QStringLiteral("©")},
    };
    // References are decoded after the tags are gone, so a decoded less-than sign cannot be taken
    // for the start of a tag.
    QString text;
    const QRegularExpression reference("&(#([0-9]+)|[A-Za-z]+);");
    qsizetype pos = 0;
    for (auto it = reference.globalMatch(body); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        text += body.mid(pos, match.capturedStart() - pos);
        // Group 2 holds the digits of a numeric reference and is empty for a named one. The
        // numbers 55357 and 56832 append two halves that together make one emoji.
        if (!match.captured(2).isEmpty()) {
            text += QChar(static_cast<char16_t>(match.captured(2).toUInt()));
        } else {
            const QString name = match.captured(0).mid(1).chopped(1);
            EXPECT_TRUE(kNamed.contains(name)) << "unknown entity " << name.toStdString();
            text += kNamed.value(name);
        }
        pos = match.capturedEnd();
    }
    text += body.mid(pos);
    return text.split('\n');
}

TEST(SaveReport, UnrtfReadsBackTheLinesWithTheirCyrillic) {
    const QStringList lines = {
        QStringLiteral("Температура пластины, °C"),
        QStringLiteral("  x = 0.5  t = 1.25  Ёё №7"),
        "",
        QStringLiteral("{braces} \\back\\slash Ω 😀 € ©"),
        "last",
    };
    ScratchFolder folder;
    const QString path = folder.File("report.doc");
    SaveReport(path, lines.join('\n'));
    const auto html = Unrtf("--html", path);
    if (!html) {
        GTEST_SKIP() << "unrtf is not installed";
    }
    EXPECT_EQ(HtmlLines(*html), SqueezeBlanks(lines));
}

// unrtf's plain-text mode knows no code page 1251 (it prints Cyrillic as
// other characters), so it is held to the ASCII lines only.
TEST(SaveReport, UnrtfTextModeReadsBackPlainLines) {
    const QStringList lines = {"Node  x, m  T, C", "  1  0.000  20.000 ", "", "{a}\\b", "end"};
    ScratchFolder folder;
    const QString path = folder.File("report.rtf");
    // The final newline makes splitting the output give one more, empty entry, which the last
    // comparison adds to the expected lines.
    SaveReport(path, lines.join('\n') + '\n');
    const auto output = Unrtf("--text", path);
    if (!output) {
        GTEST_SKIP() << "unrtf is not installed";
    }
    QStringList got = output->split('\n');
    // Skips the ### lines and empty lines ahead of the dashed mark. The loop stops at the mark, so
    // an empty line of the report itself is not lost.
    while (!got.isEmpty() && (got.front().startsWith("###") || got.front().isEmpty())) {
        got.removeFirst();
    }
    ASSERT_FALSE(got.isEmpty());
    EXPECT_EQ(got.front(), "-----------------") << "unrtf's body mark";
    got.removeFirst();
    EXPECT_EQ(got, SqueezeBlanks(lines) + QStringList{""});
}

} // namespace
