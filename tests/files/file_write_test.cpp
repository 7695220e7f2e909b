// The streamed safe write: content made piece by piece arrives whole and in
// order, a writer that fails leaves the old file and no temporary one, and a
// failed write stops the writer.

#include "files/file_write.h"

#include "test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const QByteArray kOldBytes = "old content\r\n";

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Pieces of every size around the sink's buffer (some KiB): empty ones, one
// byte, pieces that fill it up unevenly, and pieces larger than it.
std::vector<std::string> MixedPieces() {
    std::vector<std::string> pieces;
    unsigned state = 7;
    for (const std::size_t size : {0u, 1u, 1000u, 65535u, 2u, 65536u, 0u, 200000u, 3u, 70000u}) {
        std::string piece(size, '\0');
        for (char& ch : piece) {
            state = state * 1103515245u + 12345u;
            ch = static_cast<char>(state >> 23);
        }
        pieces.push_back(piece);
    }
    for (int i = 0; i < 5000; ++i) {
        pieces.push_back(std::to_string(i) + ",");
    }
    return pieces;
}

TEST(StreamedWrite, PiecesOfAnySizeArriveWholeAndInOrder) {
    ScratchFolder folder;
    const std::vector<std::string> pieces = MixedPieces();
    QByteArray expected;
    for (const std::string& piece : pieces) {
        expected.append(piece.data(), static_cast<qsizetype>(piece.size()));
    }
    for (const bool existing : {false, true}) {
        const QString path = folder.File("out.csv");
        if (existing) {
            WriteBytes(path, kOldBytes);
        }
        const auto failure = ReplaceFileContentsStreamed(path, [&](ByteSink& sink) {
            for (const std::string& piece : pieces) {
                sink.Write(piece);
            }
        });
        EXPECT_FALSE(failure.has_value()) << existing;
        EXPECT_EQ(ReadBytes(path), expected) << existing;
        EXPECT_EQ(Entries(folder.path()), QStringList{"out.csv"}) << existing;
    }
}

// A writer that throws after a good part of its content (more than the
// buffer holds, so some of it is already in the new file) leaves the target
// as it was, or absent, and no temporary file; the exception reaches the
// caller unchanged.
TEST(StreamedWrite, AWriterThatThrowsLeavesTheTargetAndNoTemporaryFile) {
    ScratchFolder folder;
    for (const bool existing : {true, false}) {
        const QString path = folder.File("table.csv");
        QFile::remove(path);
        if (existing) {
            WriteBytes(path, kOldBytes);
        }
        std::string caught;
        try {
            ReplaceFileContentsStreamed(path, [](ByteSink& sink) {
                for (int i = 0; i < 1000; ++i) {
                    sink.Write(std::string(1000, 'x'));
                }
                throw std::runtime_error("the content cannot be made");
            });
        } catch (const std::runtime_error& error) {
            caught = error.what();
        }
        EXPECT_EQ(caught, "the content cannot be made") << existing;
        EXPECT_EQ(Entries(folder.path()), existing ? QStringList{"table.csv"} : QStringList())
            << existing;
        if (existing) {
            EXPECT_EQ(ReadBytes(path), kOldBytes);
        }
    }
}

// A write that fails mid-way (the file size limit) is reported as a failed
// write with its error number, the writer is stopped at its next piece,
// however it reacts, and the old file stays.
TEST(StreamedWrite, AFailedWriteStopsTheWriterAndKeepsTheOldFile) {
    ScratchFolder folder;
    const QString path = folder.File("table.csv");
    WriteBytes(path, kOldBytes);
    const auto result = RunInChild(WithFileSizeLimit(100000), [&] {
        int written = 0;
        int stops = 0;
        const auto failure = ReplaceFileContentsStreamed(path, [&](ByteSink& sink) {
            for (int i = 0; i < 1000; ++i) {
                try {
                    sink.Write(std::string(1000, 'x'));
                    ++written;
                } catch (...) {
                    // A writer that swallows the stop is stopped again.
                    if (++stops == 2) {
                        throw;
                    }
                }
            }
        });
        if (!failure) {
            return std::string("no failure");
        }
        return std::to_string(failure->creating) + " " + std::to_string(failure->posixError) + " " +
               std::to_string(stops) + " " + std::to_string(written < 200);
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, "0 " + std::to_string(EFBIG) + " 2 1");
    EXPECT_EQ(ReadBytes(path), kOldBytes);
    EXPECT_EQ(Entries(folder.path()), QStringList{"table.csv"});
}

TEST(StreamedWrite, FailuresBeforeTheContentDoNotRunTheWriter) {
    ScratchFolder folder;
    int calls = 0;
    const auto failure =
        ReplaceFileContentsStreamed(folder.File("missing/out.csv"), [&](ByteSink&) { ++calls; });
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->creating);
    EXPECT_EQ(failure->posixError, ENOENT);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Entries(folder.path()), QStringList());
}

TEST(StreamedWrite, AFullDeviceIsAFailedWrite) {
    if (!QFileInfo::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    const auto failure = ReplaceFileContentsStreamed(
        "/dev/full", [](ByteSink& sink) { sink.Write(std::string(200000, 'x')); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->creating);
    EXPECT_EQ(failure->posixError, ENOSPC);
}

} // namespace
