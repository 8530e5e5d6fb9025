/*
 * Checks that the Qt resource collection holds exactly the listed image and sound files and that
 * each one is stored uncompressed with the expected format, pixel size and layout. The table of
 * entries drives both the per-file test and the completeness test. Each file's bytes are read
 * through QFile and handed to a checker picked by its kind: PNGs are split into chunks and their
 * headers read, the ICO directory and its bitmaps are parsed by hand, and the WAV chunks are
 * walked. A last test shows that paths differing only in case or folder find nothing.
 */
#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QResource>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <string>

namespace {

// Selects which checker the switch in the first test runs for an entry.
enum class Kind { Png, AnimatedPng, Ico, Wav };

struct Entry
{
    const char* path;
    Kind kind;
    // Expected pixel size; Wav entries carry 0 and nothing reads it, and the AnimatedPng and Ico
    // checkers use their own fixed sizes instead.
    int width;
    int height;
};

// Any file added to the resources must also appear here, or the completeness test fails even when
// the file is valid.
const Entry kEntries[] = {
    {":/images/icons_16x16/normal_16.png", Kind::Png, 16, 16},
    {":/images/icons_16x16/offline_16.png", Kind::Png, 16, 16},
    {":/images/icons_16x16/update1_16.png", Kind::Png, 16, 16},
    {":/images/icons_16x16/update2_16.png", Kind::Png, 16, 16},
    {":/images/icons_16x16/update3_16.png", Kind::Png, 16, 16},
    {":/images/icons_16x16/install1_16.png", Kind::Png, 16, 16},
    {":/images/icons_16x16/install2_16.png", Kind::Png, 16, 16},
    {":/images/uninstall.png", Kind::Png, 16, 16},
    {":/images/windowFrame.png", Kind::Png, 590, 462},
    {":/images/tavrin_logo_97x98.png", Kind::Png, 97, 98},
    {":/images/tavrin_logo_47x48.png", Kind::Png, 47, 48},
    {":/images/kelt.png", Kind::AnimatedPng, 256, 256},
    {":/images/Vornmark_logo.ico", Kind::Ico, 256, 256},
    {":/sounds/siren.wav", Kind::Wav, 0, 0},
};

// Reads without bounds checks, so every caller first ensures at+4 (or at+2 for the 16-bit readers)
// does not exceed the array size.
quint32 be32(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

quint16 be16(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

quint32 le32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

quint16 le16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

struct Chunk
{
    QByteArray type;
    QByteArray data;
};

// The fixed 8-byte signature that opens every PNG file.
const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The chunks of a PNG file, in order; empty when the framing is broken.
QList<Chunk> pngChunks(const QByteArray& file)
{
    QList<Chunk> chunks;
    if (!file.startsWith(kPngSignature)) {
        return {};
    }
    // Each chunk is a 4-byte length, a 4-byte type, the data, then a 4-byte CRC that is stepped
    // over, so 12 bytes surround the data; an IHDR with length 13 takes 25 bytes.
    int pos = kPngSignature.size();
    while (pos + 12 <= file.size()) {
        const quint32 length = be32(file, pos);
        // Rejects a declared length that would run past the end, so mid() never silently truncates
        // a chunk.
        if (length > static_cast<quint32>(file.size() - pos - 12)) {
            return {};
        }
        chunks.append({file.mid(pos + 4, 4), file.mid(pos + 8, static_cast<int>(length))});
        pos += 12 + static_cast<int>(length);
    }
    // Leftover bytes too few to form a chunk also mean broken framing, so the whole list is
    // dropped.
    return pos == file.size() ? chunks : QList<Chunk>();
}

// Width, height, 8 bits per channel, RGBA.
void expectRgba8Png(const QByteArray& file, int width, int height, const std::string& what)
{
    const QList<Chunk> chunks = pngChunks(file);
    ASSERT_FALSE(chunks.isEmpty()) << what;
    ASSERT_EQ(chunks.first().type, QByteArray("IHDR")) << what;
    const QByteArray& header = chunks.first().data;
    // IHDR data is width (0), height (4), bit depth (8) and colour type (9), followed by three
    // method bytes.
    ASSERT_EQ(header.size(), 13) << what;
    EXPECT_EQ(be32(header, 0), static_cast<quint32>(width)) << what;
    EXPECT_EQ(be32(header, 4), static_cast<quint32>(height)) << what;
    EXPECT_EQ(header.at(8), 8) << what << ": bit depth";
    EXPECT_EQ(header.at(9), 6) << what << ": colour type RGBA";
    EXPECT_EQ(chunks.last().type, QByteArray("IEND")) << what;

    QImage image;
    // Besides the hand parse, Qt's own decoder must accept the file and agree on the size.
    ASSERT_TRUE(image.loadFromData(file, "PNG")) << what;
    EXPECT_EQ(image.size(), QSize(width, height)) << what;
    EXPECT_TRUE(image.hasAlphaChannel()) << what;
}

void expectAnimatedPng(const QByteArray& file, const std::string& what)
{
    expectRgba8Png(file, 256, 256, what);
    const QList<Chunk> chunks = pngChunks(file);
    int frames = 0;
    int declared = -1;
    // Frame sides expected in file order; the ASSERT_LT below keeps the index inside this array.
    const int sizes[] = {256, 128, 48, 32, 16};
    for (const Chunk& chunk : chunks) {
        if (chunk.type == "acTL") {
            ASSERT_EQ(chunk.data.size(), 8);
            declared = static_cast<int>(be32(chunk.data, 0));
            // acTL holds the frame count then the play count, where 0 means repeat forever.
            EXPECT_EQ(be32(chunk.data, 4), 0u) << "endless loop";
        } else if (chunk.type == "fcTL") {
            ASSERT_EQ(chunk.data.size(), 26);
            ASSERT_LT(frames, 5);
            const quint32 side = static_cast<quint32>(sizes[frames]);
            // fcTL fields: sequence number (0), width (4), height (8), x offset (12), y offset
            // (16), then delay numerator and denominator (20, 22), here 100/1000, a tenth of a
            // second per frame.
            EXPECT_EQ(be32(chunk.data, 4), side) << "frame " << frames;
            EXPECT_EQ(be32(chunk.data, 8), side) << "frame " << frames;
            EXPECT_EQ(be32(chunk.data, 12), 0u) << "at the left";
            EXPECT_EQ(be32(chunk.data, 16), 0u) << "at the top";
            EXPECT_EQ(be16(chunk.data, 20), 100);
            EXPECT_EQ(be16(chunk.data, 22), 1000);
            ++frames;
        }
    }
    EXPECT_EQ(declared, 5);
    EXPECT_EQ(frames, 5);
}

void expectIcon(const QByteArray& file, const std::string& what)
{
    // A 6-byte header plus four 16-byte directory entries gives 70 bytes at least.
    ASSERT_GE(file.size(), 6 + 4 * 16) << what;
    EXPECT_EQ(le16(file, 0), 0);
    EXPECT_EQ(le16(file, 2), 1) << "icon, not cursor";
    ASSERT_EQ(le16(file, 4), 4) << what;
    const int sizes[] = {256, 48, 32, 16};
    for (int i = 0; i < 4; ++i) {
        const int entry = 6 + 16 * i;
        // A width byte of 0 in a directory entry stands for 256, the only size here that does not
        // fit in a byte.
        const int side = static_cast<quint8>(file.at(entry)) == 0 ? 256 : static_cast<quint8>(file.at(entry));
        EXPECT_EQ(side, sizes[i]);
        EXPECT_EQ(le16(file, entry + 6), 32) << "bits per pixel";
        const quint32 length = le32(file, entry + 8);
        const quint32 offset = le32(file, entry + 12);
        // Widened to qint64 so a huge offset plus length cannot wrap around and slip past the
        // check.
        ASSERT_LE(static_cast<qint64>(offset) + length, file.size());
        const QByteArray image = file.mid(static_cast<int>(offset), static_cast<int>(length));
        if (sizes[i] == 256) {
            expectRgba8Png(image, 256, 256, what + " 256");
        } else {
            ASSERT_GE(image.size(), 40);
            EXPECT_EQ(le32(image, 0), 40u) << "bitmap header";
            EXPECT_EQ(static_cast<int>(le32(image, 4)), sizes[i]);
            // The bitmap height counts both the colour image and the AND mask, so it is twice the
            // side.
            EXPECT_EQ(static_cast<int>(le32(image, 8)), 2 * sizes[i]) << "colours and mask";
            EXPECT_EQ(le16(image, 14), 32);
            EXPECT_EQ(le32(image, 16), 0u) << "uncompressed";
            // Mask rows are 1 bit per pixel padded to 32 bits: for 48 this gives (48+31)/32*4 = 8
            // bytes, and the total 40+48*48*4+48*8 = 9640.
            const int maskRow = (sizes[i] + 31) / 32 * 4;
            EXPECT_EQ(image.size(), 40 + sizes[i] * sizes[i] * 4 + sizes[i] * maskRow);
        }
    }
    // Reads the resource by its fixed path rather than the bytes passed in, checking that Qt's
    // reader sees the same four images.
    QImageReader reader(QStringLiteral(":/images/Vornmark_logo.ico"));
    EXPECT_EQ(reader.imageCount(), 4);
}

void expectWave(const QByteArray& file)
{
    ASSERT_GE(file.size(), 44);
    EXPECT_EQ(file.left(4), QByteArray("RIFF"));
    // The RIFF size counts everything after the first 8 bytes.
    EXPECT_EQ(le32(file, 4), static_cast<quint32>(file.size() - 8));
    EXPECT_EQ(file.mid(8, 4), QByteArray("WAVE"));
    int pos = 12;
    bool sawFormat = false;
    bool sawData = false;
    while (pos + 8 <= file.size()) {
        const QByteArray id = file.mid(pos, 4);
        const quint32 length = le32(file, pos + 4);
        ASSERT_LE(static_cast<qint64>(pos) + 8 + length, file.size());
        if (id == "fmt ") {
            ASSERT_GE(length, 16u);
            EXPECT_EQ(le16(file, pos + 8), 1) << "PCM";
            EXPECT_EQ(le16(file, pos + 10), 2) << "channels";
            EXPECT_EQ(le32(file, pos + 12), 48000u);
            // Byte rate is the sample rate times the 4-byte block of two 16-bit channels.
            EXPECT_EQ(le32(file, pos + 16), 48000u * 4) << "bytes per second";
            EXPECT_EQ(le16(file, pos + 20), 4) << "block";
            EXPECT_EQ(le16(file, pos + 22), 16) << "bits per sample";
            sawFormat = true;
        } else if (id == "data") {
            EXPECT_TRUE(sawFormat) << "format before data";
            EXPECT_EQ(length, 888008u);
            sawData = true;
        }
        // Chunks with an odd length carry one pad byte: a 5-byte chunk advances 8+6 = 14.
        pos += 8 + static_cast<int>(length + (length & 1));
    }
    EXPECT_TRUE(sawFormat);
    EXPECT_TRUE(sawData);
}

} // namespace

TEST(Resources, EveryFileHasItsFormatAndSize)
{
    for (const Entry& entry : kEntries) {
        const QString path = QString::fromLatin1(entry.path);
        SCOPED_TRACE(entry.path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Stored as they are, so readers get the bytes without inflating.
        EXPECT_EQ(QResource(path).compressionAlgorithm(), QResource::NoCompression);
        switch (entry.kind) {
        case Kind::Png:
            expectRgba8Png(bytes, entry.width, entry.height, entry.path);
            break;
        case Kind::AnimatedPng:
            expectAnimatedPng(bytes, entry.path);
            break;
        case Kind::Ico:
            expectIcon(bytes, entry.path);
            break;
        case Kind::Wav:
            expectWave(bytes);
            break;
        }
    }
}

// Comparing sets catches both unlisted extra files and listed files that are absent.
TEST(Resources, TheCollectionHoldsTheseFilesAndNoOthers)
{
    QSet<QString> expected;
    for (const Entry& entry : kEntries) {
        expected.insert(QString::fromLatin1(entry.path));
    }
    QSet<QString> found;
    for (const QString& folder : {QStringLiteral(":/images"), QStringLiteral(":/sounds")}) {
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found.insert(it.next());
        }
    }
    EXPECT_EQ(found, expected);
}

// Resource lookups are case-sensitive and exact in folder, so each near miss must find neither a
// file nor an icon.
TEST(Resources, OtherPathsFindNothing)
{
    const char* const wrong[] = {
        ":/images/icons_16x16/Normal_16.png",
        ":/Images/icons_16x16/normal_16.png",
        ":/images/icons_16x16/normal_16.PNG",
        ":/images/normal_16.png",
        ":/images/icons_16X16/offline_16.png",
        ":/sounds/Siren.wav",
        ":/images/vornmark_logo.ico",
    };
    for (const char* path : wrong) {
        const QString name = QString::fromLatin1(path);
        EXPECT_FALSE(QFile::exists(name)) << path;
        EXPECT_TRUE(QIcon(name).pixmap(16, 16).isNull()) << path;
    }
    // The correct path still renders, so the null pixmaps above come from the paths and not from a
    // failing icon loader.
    EXPECT_FALSE(QIcon(QStringLiteral(":/images/icons_16x16/normal_16.png")).pixmap(16, 16).isNull());
}
