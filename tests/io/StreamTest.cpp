/*
 * Exercises the IO library's stream classes against real temporary files, memory blocks,
 * registered resources and a recording fake. Input file streams expose the whole file through a
 * base address and are checked for reads, the end flag, the 32-bit size limit, reopening and open
 * failures whose messages carry the system reason and the file name. A table of seeks runs against
 * a file stream and a memory stream over the same ten bytes, pinning where the two end rules
 * differ: a file may sit one past its last byte, a memory stream only on it. Memory streams are
 * checked for freeing blocks by release mode, and output file streams for open modes, seeking and
 * write errors. The null, fan-out, debugger and text-writer streams are checked for exactly the
 * bytes they pass on.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bkcode/common/BKException.h"
#include "io/BKResources.h"
#include "io/BKStream.h"
#include "tests/io/TempDir.h"

using namespace Brakko::IO;
using Brakko::Data::CBKString;
using Brakko::Data::Exceptions::CBKException;
using Brakko::Data::Exceptions::CBKFileNotFoundException;
using fendrel::test::TempDir;

namespace {

// Ten distinct bytes in which byte i is the digit i, so any position can be checked by the value
// read there.
const std::string kTen = "0123456789";

// Remembers what was written to it, for fan-out and text-writer checks.
class RecordingStream : public CBKOStream<char> {
public:
    // Nothing stands behind this stream, so it marks itself open on construction; Close clears the
    // flag, which lets the fan-out test see each target closed.
    RecordingStream() { m_bOpen = true; }
    // Accepts every byte and returns the full length. It also records two counts: the bytes,
    // through the inherited write count, and the calls, so a test can tell how many writes a
    // formatter issued as well as what they held.
    int Write(const char* buffer, int length) override
    {
        ++calls;
        text.append(buffer, size_t(length));
        m_iWriteCount += length;
        return length;
    }
    void Close() override { m_bOpen = false; }

    std::string text;
    // Counts Write invocations, not bytes; the text-writer test relies on it to show that empty
    // texts issue no write.
    int calls = 0;
};

// Reads in chunks of 7 by default, so a ten-byte input takes a full read and then a short one (7,
// then 3) before the zero that ends the loop. A negative return also stops the loop.
std::string ReadAll(IBKIStream<char>& stream, int chunk = 7)
{
    std::string out;
    std::vector<char> buffer(static_cast<size_t>(chunk));
    for (int n; (n = stream.Read(buffer.data(), chunk)) > 0;)
        out.append(buffer.data(), size_t(n));
    return out;
}

// Turns the message into a std::string, so expectations can compare it with == and build the
// expected text by concatenation.
std::string MessageOf(const CBKException& e)
{
    return e.GetMessage();
}

}  // namespace

// --- input files ---------------------------------------------------------------

TEST(InputFileStream, ReadsWholeFileThroughItsMappedView)
{
    TempDir dir;
    std::string path = dir.Write("ten.bin", kTen);
    CBKIFStream<char> in{CBKString(path.c_str())};

    EXPECT_TRUE(in.IsOpen());
    EXPECT_FALSE(in.IsEOF());
    // A plain input stream opens for reading and only an existing file, so its mode is exactly
    // these two flags combined.
    EXPECT_EQ(in.GetMode(), BK_OPEN_READ | BK_OPEN_EXISTING);
    EXPECT_EQ(in.GetSize(), 10);
    EXPECT_EQ(in.GetPosition(), 0);
    ASSERT_NE(in.GetBaseAddress(), nullptr);
    EXPECT_EQ(std::string(in.GetBaseAddress(), 10), kTen);

    // A read of 10 with 3 left delivers 3 and sets the end flag; then nothing.
    char buffer[10];
    ASSERT_EQ(in.Read(buffer, 7), 7);
    EXPECT_FALSE(in.IsEOF());
    // The current address is the base plus the position, so the view and the position move
    // together.
    EXPECT_EQ(in.GetCurrentAddress(), in.GetBaseAddress() + 7);
    EXPECT_EQ(in.Read(buffer, 10), 3);
    EXPECT_EQ(std::string(buffer, 3), "789");
    EXPECT_TRUE(in.IsEOF());
    EXPECT_EQ(in.Read(buffer, 10), 0);
    // The read count adds up what was delivered (7 + 3 + 0), not what was asked for (27).
    EXPECT_EQ(in.GetReadCount(), 10);

    in.Close();
    EXPECT_FALSE(in.IsOpen());
    // Closing drops the view, so the base address is null again. The Read that follows must
    // therefore not touch the old address.
    EXPECT_EQ(in.GetBaseAddress(), nullptr);
    EXPECT_EQ(in.Read(buffer, 10), 0);  // closed: nothing, no stale view
    in.Close();                         // twice is harmless
}

TEST(InputFileStream, EmptyFileOpensAtTheEndWithAValidAddress)
{
    TempDir dir;
    CBKIFStream<char> in{CBKString(dir.Write("empty", "").c_str())};
    char buffer[4];
    EXPECT_TRUE(in.IsOpen());
    EXPECT_TRUE(in.IsEOF());
    EXPECT_EQ(in.GetSize(), 0);
    // Even with zero bytes the base address is non-null, so callers can form pointers from it
    // without a special case.
    EXPECT_NE(in.GetBaseAddress(), nullptr);
    EXPECT_EQ(in.Read(buffer, 4), 0);
    // Under the file rule a zero-length file's end is position 0. A seek to 1 from the beginning
    // lies past it and returns -1.
    EXPECT_EQ(in.Seek(0, BK_SEEK_END), 0);
    EXPECT_EQ(in.Seek(1, BK_SEEK_BEGIN), -1);
}

TEST(InputFileStream, LargeFileIsMappedWhole)
{
    TempDir dir;
    // 24 << 20 is 25,165,824 bytes, filled with a pattern that depends on the position, so a view
    // that was partial or shifted would fail the memcmp.
    std::string bytes(24 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 24);
    CBKIFStream<char> in{CBKString(dir.Write("large", bytes).c_str())};

    ASSERT_EQ(in.GetSize(), int(bytes.size()));
    EXPECT_EQ(std::memcmp(in.GetBaseAddress(), bytes.data(), bytes.size()), 0);
    // -4 from the end lands at size - 4, so the 8-byte read that follows returns only the 4 bytes
    // left.
    ASSERT_EQ(in.Seek(-4, BK_SEEK_END), int(bytes.size()) - 4);
    char tail[8];
    ASSERT_EQ(in.Read(tail, 8), 4);
    EXPECT_EQ(std::string(tail, 4), bytes.substr(bytes.size() - 4));
}

// Sizes and positions are 32-bit: a larger file is refused, not wrapped.
TEST(InputFileStream, FileBeyondTwoGigabytesIsRefused)
{
    TempDir dir;
    std::string path = dir.Write("huge", "");
    // 2^31 + 10 is 2,147,483,658 bytes, 11 more than the 2,147,483,647 that the message names, so
    // Open must throw rather than wrap the size.
    std::filesystem::resize_file(path, (uint64_t(1) << 31) + 10);  // sparse
    CBKIFStream<char> in;
    try {
        in.Open(CBKString(path.c_str()));
        ADD_FAILURE() << "opened";
    } catch (const CBKException& e) {
        EXPECT_EQ(MessageOf(e), "The file '" + path + "' is too large: streams hold at most 2147483647 bytes");
    }
    // A refused open leaves the stream closed.
    EXPECT_FALSE(in.IsOpen());
}

TEST(InputFileStream, OpeningAnotherFileReplacesTheFirst)
{
    TempDir dir;
    CBKIFStream<char> in{CBKString(dir.Write("a", "first").c_str())};
    char buffer[3];
    in.Read(buffer, 3);
    // Reopening replaces both the view and the position: after 3 bytes of "first" were read, the
    // new file starts at 0 with size 2.
    in.Open(CBKString(dir.Write("b", "xy").c_str()));
    EXPECT_EQ(in.GetSize(), 2);
    EXPECT_EQ(in.GetPosition(), 0);
    EXPECT_EQ(ReadAll(in), "xy");
    EXPECT_STREQ(in.GetFileName().c_str(), dir.Path("b").c_str());
}

// The player opens its own running executable to find the appended archive;
// an input stream must not ask for write access it cannot get.
TEST(InputFileStream, OpensTheRunningExecutable)
{
    // On Linux, /proc/self/exe links to the running binary, so the stream opens the test's own
    // executable while it runs.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    CBKIFStream<char> in{CBKString(self.c_str())};
    EXPECT_GT(in.GetSize(), 4);
    // In an ELF binary, bytes 1 to 3 spell "ELF", which shows that the view starts at the file's
    // first byte.
    EXPECT_EQ(std::string(in.GetBaseAddress() + 1, 3), "ELF");
}

TEST(InputFileStream, OpenFailuresNameTheFileAndTheSystemReason)
{
    TempDir dir;
    // The directory exists, so opening it fails with the directory reason rather than with
    // not-found.
    std::filesystem::create_directories(dir.Path("folder"));
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.Path("missing.txt"), "No such file or directory"},
        {dir.Path("folder"), "Is a directory"},
        {"", "No such file or directory"},
        {"/dev/null", "Invalid argument"},  // not a regular file: cannot be mapped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CBKIFStream<char> in;
        try {
            in.Open(CBKString(c.path.c_str()));
            ADD_FAILURE() << "opened";
        } catch (const CBKFileNotFoundException& e) {
            // The message is the reason, then " Filename: '", the path and a closing quote. For
            // the empty path this gives "No such file or directory Filename: ''".
            EXPECT_EQ(MessageOf(e), std::string(c.reason) + " Filename: '" + c.path + "'");
            EXPECT_STREQ(e.GetFileName().c_str(), c.path.c_str());
        }
        // After each failed open the stream stays closed and a read returns 0.
        EXPECT_FALSE(in.IsOpen());
        char buffer[4];
        EXPECT_EQ(in.Read(buffer, 4), 0);
    }
}

// --- seek rules ----------------------------------------------------------------

// The same ten bytes as a file stream and as a memory stream: the two rules
// differ at the end on purpose.
TEST(SeekRules, FileAndMemoryStreamsDifferAtTheEnd)
{
    TempDir dir;
    std::string path = dir.Write("ten", kTen);
    // Each case seeks from the beginning to start, then by offset from origin, and -1 means
    // refused. Trace {0, -4, END}: the file's end is 10, so 10 - 4 = 6; the memory stream's end is
    // the last byte, 9, so 9 - 4 = 5.
    struct Case {
        int start;  // position to seek to first (from the beginning)
        int offset, origin;
        int file, memory;  // expected results
    } cases[] = {
        {0, 0, BK_SEEK_BEGIN, 0, 0},
        {0, 9, BK_SEEK_BEGIN, 9, 9},
        {0, 10, BK_SEEK_BEGIN, 10, -1},  // one past the end: files only
        {0, 11, BK_SEEK_BEGIN, -1, -1},
        {0, -1, BK_SEEK_BEGIN, -1, -1},
        {0, 0, BK_SEEK_END, 10, 9},
        {0, -4, BK_SEEK_END, 6, 5},
        {0, -10, BK_SEEK_END, 0, -1},
        {0, -11, BK_SEEK_END, -1, -1},
        {0, 1, BK_SEEK_END, -1, -1},
        {4, 3, BK_SEEK_CURRENT, 7, 7},
        {4, -5, BK_SEEK_CURRENT, -1, -1},
        {4, INT_MAX, BK_SEEK_CURRENT, -1, -1},  // no overflow into range
        {0, INT_MIN, BK_SEEK_END, -1, -1},
        {0, 0, 3, -1, -1},  // unknown origin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " Seek(" << c.offset << ", " << c.origin << ")");
        // Each case builds fresh streams, so a refused seek cannot leave state behind for the next
        // case.
        CBKIFStream<char> file{CBKString(path.c_str())};
        std::string bytes = kTen;
        CBKIMStream<char> memory(bytes.data(), 10);
        IBKSeekableStream* streams[] = {&file, &memory};
        int expected[] = {c.file, c.memory};
        for (int i = 0; i < 2; ++i) {
            IBKSeekableStream& s = *streams[i];
            // Read is reached by casting from the seekable interface to the input interface, which
            // both stream types implement.
            auto& in = dynamic_cast<IBKIStream<char>&>(s);
            ASSERT_EQ(s.Seek(c.start, BK_SEEK_BEGIN), c.start);
            EXPECT_EQ(s.Seek(c.offset, c.origin), expected[i]) << (i == 0 ? "file" : "memory");
            // The position must match the result too, so a refused seek on these input streams
            // leaves the position at -1.
            EXPECT_EQ(s.GetPosition(), expected[i]);
            char next = 0;
            // Position 10 is allowed only for the file and lies at the end, so no byte follows it.
            // With no position at all, a read must also return 0.
            if (expected[i] < 0 || expected[i] == 10) {
                EXPECT_EQ(in.Read(&next, 1), 0);  // not positioned, or at the end
            } else {
                ASSERT_EQ(in.Read(&next, 1), 1);
                EXPECT_EQ(next, kTen[size_t(expected[i])]);
            }
        }
    }
}

TEST(SeekRules, EndFlagFollowsTheRule)
{
    TempDir dir;
    CBKIFStream<char> file{CBKString(dir.Write("ten", kTen).c_str())};
    std::string bytes = kTen;
    CBKIMStream<char> memory(bytes.data(), 10);

    // The file's end flag is set at position 10 and cleared once the position moves back to 2.
    EXPECT_EQ(file.Seek(0, BK_SEEK_END), 10);
    EXPECT_TRUE(file.IsEOF());
    EXPECT_EQ(file.Seek(2, BK_SEEK_BEGIN), 2);
    EXPECT_FALSE(file.IsEOF());

    char buffer[16];
    // Reading all 10 bytes sets the flag. Seeking to the end then lands on byte 9, which clears it
    // because one byte remains, and reading that byte sets it again.
    EXPECT_EQ(memory.Read(buffer, 16), 10);
    EXPECT_TRUE(memory.IsEOF());
    EXPECT_EQ(memory.Seek(0, BK_SEEK_END), 9);  // the last byte
    EXPECT_FALSE(memory.IsEOF());
    EXPECT_EQ(memory.Read(buffer, 16), 1);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_TRUE(memory.IsEOF());
}

// --- memory streams ------------------------------------------------------------

TEST(MemoryStream, ReleasesItsBlockByTheReleaseMode)
{
    // The sanitizer build reports a block freed the wrong way or not at all.
    char* freed = static_cast<char*>(std::malloc(4));
    std::memcpy(freed, "abcd", 4);
    // eReleaseFree hands the malloc'd block to the stream, which releases it by the mode given;
    // after Close the base address reads null.
    CBKIMStream<char> byFree(freed, 4, CBKMStream<char>::eReleaseFree);
    EXPECT_EQ(ReadAll(byFree), "abcd");
    byFree.Close();
    EXPECT_FALSE(byFree.IsOpen());
    EXPECT_EQ(byFree.GetBaseAddress(), nullptr);

    { CBKIMStream<char> byDelete(new char('x'), 1, CBKMStream<char>::eReleaseDelete); }
    { CBKIMStream<char> byDeleteArray(new char[8](), 8, CBKMStream<char>::eReleaseDeleteArray); }

    // A stream built without a release mode borrows the block: the mode reads eReleaseNone, and
    // the bytes are unchanged after the stream is destroyed.
    char kept[] = "keep";
    {
        CBKIMStream<char> notOwned(kept, 4);
        EXPECT_EQ(notOwned.GetReleaseMode(), CBKMStream<char>::eReleaseNone);
    }
    EXPECT_STREQ(kept, "keep");
}

TEST(MemoryStream, EmptyBlockAndClosedStreamReadNothing)
{
    // A null block of size 0 counts as open but already at the end. Both seeks fail, because a
    // memory stream has no last byte to stand on.
    CBKIMStream<char> empty(nullptr, 0);
    char buffer[4];
    EXPECT_TRUE(empty.IsOpen());
    EXPECT_TRUE(empty.IsEOF());
    EXPECT_EQ(empty.Read(buffer, 4), 0);
    EXPECT_EQ(empty.Seek(0, BK_SEEK_BEGIN), -1);
    EXPECT_EQ(empty.Seek(0, BK_SEEK_END), -1);

    char bytes[] = "abc";
    // A negative length gives size 0, so nothing is read from the block.
    CBKIMStream<char> negative(bytes, -5);
    EXPECT_EQ(negative.GetSize(), 0);
    EXPECT_EQ(negative.Read(buffer, 4), 0);

    CBKIMStream<char> closed(bytes, 3);
    closed.Close();
    EXPECT_EQ(closed.Read(buffer, 4), 0);
}

TEST(MemoryStream, OpenThrowsAHeapAllocatedException)
{
    char bytes[] = "abc";
    CBKIMStream<char> in(bytes, 3);
    try {
        // Open throws a pointer made with new, so the handler catches CBKException* and must
        // delete it.
        in.Open(CBKString("x"));
        ADD_FAILURE() << "Open returned";
    } catch (CBKException* e) {
        EXPECT_STREQ(e->GetMessage(), "Open is not supported on CBKIMStream");
        delete e;
    }
    EXPECT_EQ(ReadAll(in), "abc");  // unaffected
}

TEST(ResourceStream, ReadsRegisteredBytesAndNamesAMissingId)
{
    static const char kPicture[] = "\x89PNG-ish";
    // Registers 8 bytes under id 121. The stream's base address equals the array's, so the bytes
    // are read in place.
    BKRegisterResource(121, kPicture, 8);
    {
        CBKIResByteStream in(121);
        EXPECT_EQ(in.GetSize(), 8);
        EXPECT_EQ(in.GetBaseAddress(), kPicture);
        EXPECT_EQ(in.Seek(0, BK_SEEK_END), 7);  // memory rule
        in.Seek(0, BK_SEEK_BEGIN);
        EXPECT_EQ(ReadAll(in), std::string(kPicture, 8));
    }
    EXPECT_EQ(kPicture[0], '\x89');  // not freed

    // Registering a null block of size 0 under the same id leaves nothing to find. Constructing
    // the stream then throws, naming the resource type and the system reason.
    BKRegisterResource(121, nullptr, 0);
    try {
        CBKIResByteStream missing(121);
        ADD_FAILURE() << "found";
    } catch (const CBKException& e) {
        EXPECT_EQ(MessageOf(e), "Finding resource of type 'IMAGE' failed: No such file or directory.");
    }
}

// --- output files --------------------------------------------------------------

TEST(OutputFileStream, OpenModesOnExistingAndMissingFiles)
{
    // Each case writes "XY" into a file that either holds "abcdef" or is missing, then checks what
    // is left. BK_OPEN_WRITE | BK_OPEN_EXISTING starts at 0 without truncating, so "XY" replaces
    // "ab" and gives "XYcdef". BK_OPEN_ALWAYS starts at the end and gives "abcdefXY".
    struct Case {
        int mode;
        bool exists;
        bool fails;
        const char* after;  // file content after writing "XY"
    } cases[] = {
        {BK_OPEN_WRITE | BK_OPEN_CREATE_ALWAYS, true, false, "XY"},
        {BK_OPEN_WRITE | BK_OPEN_CREATE_ALWAYS, false, false, "XY"},
        {BK_OPEN_WRITE | BK_OPEN_CREATE_NEW, true, true, "abcdef"},
        {BK_OPEN_WRITE | BK_OPEN_CREATE_NEW, false, false, "XY"},
        {BK_OPEN_ALWAYS, true, false, "abcdefXY"},  // appends
        {BK_OPEN_ALWAYS, false, false, "XY"},
        {BK_OPEN_WRITE | BK_OPEN_EXISTING, true, false, "XYcdef"},
        {BK_OPEN_WRITE | BK_OPEN_EXISTING, false, true, nullptr},
        {BK_OPEN_WRITE | BK_OPEN_TRUNCATE_EXISTING, true, false, "XY"},
        {BK_OPEN_WRITE | BK_OPEN_TRUNCATE_EXISTING, false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode 0x" << std::hex << c.mode << (c.exists ? " existing" : " missing"));
        TempDir dir;
        std::string path = c.exists ? dir.Write("out", "abcdef") : dir.Path("out");
        try {
            CBKOFStream<char> out(CBKString(path.c_str()), c.mode);
            EXPECT_FALSE(c.fails);
            EXPECT_EQ(out.GetMode(), c.mode);
            EXPECT_EQ(out.Write("XY", 2), 2);
            EXPECT_EQ(out.GetWriteCount(), 2);
        } catch (const CBKFileNotFoundException& e) {
            // Failing modes throw CBKFileNotFoundException naming the path. CREATE_NEW leaves an
            // existing "abcdef" untouched, and modes that need an existing file create none.
            EXPECT_TRUE(c.fails) << MessageOf(e);
            EXPECT_NE(MessageOf(e).find("Filename: '" + path + "'"), std::string::npos);
        }
        if (c.after != nullptr)
            EXPECT_EQ(dir.Read("out"), c.after);
        else
            EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(OutputFileStream, SeekAndWriteFollowTheFileRule)
{
    TempDir dir;
    CBKOFStream<char> out(CBKString(dir.Path("out").c_str()), BK_OPEN_WRITE | BK_OPEN_CREATE_ALWAYS);
    out.Write("abcdef", 6);
    EXPECT_EQ(out.GetSize(), 6);
    EXPECT_EQ(out.GetPosition(), 6);
    // -4 from an end of 6 is 2, so "XY" replaces "cd" and leaves the position at 4.
    EXPECT_EQ(out.Seek(-4, BK_SEEK_END), 2);
    out.Write("XY", 2);
    EXPECT_EQ(out.GetPosition(), 4);
    EXPECT_EQ(out.Seek(7, BK_SEEK_BEGIN), -1);  // beyond the end: refused, not moved
    out.Write("Z", 1);                          // continues where the file pointer is
    EXPECT_EQ(out.GetPosition(), 5);
    EXPECT_EQ(out.Seek(0, BK_SEEK_END), 6);
    out.Write("!", 1);
    EXPECT_EQ(out.GetSize(), 7);
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    // Trace: "abcdef", then "abXYef", then "Z" at 4 gives "abXYZf", and "!" at the end gives
    // "abXYZf!" with size 7.
    EXPECT_EQ(dir.Read("out"), "abXYZf!");
}

TEST(OutputFileStream, WriteFailuresCarryTheSystemText)
{
    TempDir dir;
    // Every failed write must throw with the system text and leave the write count at 0, so a
    // failure counts nothing.
    auto expectWriteError = [](CBKOFStream<char>& out, const std::string& expected) {
        try {
            out.Write("x", 1);
            ADD_FAILURE() << "write accepted";
        } catch (const CBKException& e) {
            EXPECT_EQ(MessageOf(e), expected);
        }
        EXPECT_EQ(out.GetWriteCount(), 0);
    };

    // On Linux /dev/full opens normally, but every write to it fails with "No space left on
    // device".
    CBKOFStream<char> full(CBKString("/dev/full"), BK_OPEN_WRITE | BK_OPEN_EXISTING);
    expectWriteError(full, "Error writing to file '/dev/full' : 'No space left on device'");

    std::string path = dir.Write("ro", "abc");
    CBKOFStream<char> readOnly;
    // Read access is set before Open, so the descriptor cannot write: the write fails with "Bad
    // file descriptor" and the file keeps "abc".
    readOnly.SetAccess(CBKFStream<char>::eAccessRead);
    readOnly.Open(CBKString(path.c_str()), BK_OPEN_EXISTING);
    expectWriteError(readOnly, "Error writing to file '" + path + "' : 'Bad file descriptor'");

    CBKOFStream<char> closed;
    // A stream that was never opened has an empty name in the message and still fails through the
    // descriptor.
    expectWriteError(closed, "Error writing to file '' : 'Bad file descriptor'");
    EXPECT_EQ(dir.Read("ro"), "abc");
}

// --- null, fan-out and debugger streams ----------------------------------------

TEST(NullStream, DiscardsEverything)
{
    // Any name opens the null stream. Reads return 0 and writes report every byte as taken.
    CBKIONullStream<char> null;
    char buffer[4];
    null.Open(CBKString("anything"));
    EXPECT_EQ(null.Read(buffer, 4), 0);
    EXPECT_EQ(null.Write("abc", 3), 3);
    null.Close();
}

TEST(MultiStream, WritesToEveryTargetAndClosesThem)
{
    RecordingStream first, second;
    CBKOMultiStream<char> fan;
    // The targets are passed by address. A single Write reaches each of them and returns the
    // length, and Close closes both targets and the fan stream itself.
    fan.AddStream(&first);
    fan.AddStream(&second);
    EXPECT_EQ(fan.Write("hello", 5), 5);
    EXPECT_EQ(first.text, "hello");
    EXPECT_EQ(second.text, "hello");
    fan.Close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_FALSE(second.IsOpen());
    EXPECT_FALSE(fan.IsOpen());
}

TEST(DebuggerStream, WritesExactlyTheGivenBytesToStandardError)
{
    CBKOByteDbgStream debug;
    testing::internal::CaptureStderr();
    // Only the first 6 bytes appear, so the length, not a terminator, bounds what the stream
    // writes.
    EXPECT_EQ(debug.Write("line\r\nNOT THIS", 6), 6);  // no terminating NUL needed
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "line\r\n");
}

TEST(TextWriters, WriteTextFormsWithoutTerminators)
{
    RecordingStream out;
    // Eleven values, two of them empty texts, give 9 writes. The values run together without
    // separators, and the booleans come out as true and false.
    out << "a" << "" << CBKString("B") << CBKString() << 1.0f << 0.5f << true << false << int64_t(-9000000000)
        << 4294967295u << -7;
    EXPECT_EQ(out.text, "aB1.0.5truefalse-90000000004294967295-7");
    EXPECT_EQ(out.calls, 9);  // empty texts write nothing at all
}
