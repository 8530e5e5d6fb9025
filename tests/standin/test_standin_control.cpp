// The stand-in's pieces in-process: control lines, line cutting, the settings
// file and the message log.

#include "tools/standin/ControlCommand.h"
#include "tools/standin/LineSplitter.h"
#include "tools/standin/MessageLog.h"
#include "tools/standin/StandinSettings.h"

#include "TestHex.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <sys/stat.h>

namespace {

using standin::ControlCommand;
using testsupport::fromHex;
using testsupport::toHex;

constexpr qint64 kNow = 1700000000;

// Parses a line that must be accepted. On refusal the expectation prints the line with the
// parser's reason, and the command is still returned, so the caller's checks fail instead of
// crashing.
ControlCommand parsed(const QByteArray& line)
{
    // Fixed clock handed to every parse, so a start time taken from "now" encodes to the same
    // bytes on every run.
    ControlCommand command;
    QString error;
    EXPECT_TRUE(standin::parseControlLine(line, kNow, command, error))
        << line.toStdString() << ": " << error.toStdString();
    return command;
}

// Each line is judged only by the serialized bytes of the message it builds. Comparing hex strings
// makes a mismatch print readable bytes on both sides.
TEST(ControlLine, MessagesEncodeAsTheLinkExpects)
{
    struct Case
    {
        const char* line;
        const char* hex;
    };
    // Command words and enum values match regardless of case (NOTIFY New-Version,
    // policy=ALWAYS_DENY), and a quoted value may hold backslash-escaped quotes.
    const Case cases[] = {
        {"notify ok", "08 09 10 01 1A 04 42 02 08 01"},
        {"notify network-error", "08 09 10 01 1A 04 42 02 08 02"},
        {"NOTIFY New-Version", "08 09 10 01 1A 04 42 02 08 03"},
        {"notify network-error Proxy  down", "08 09 10 01 1A 10 42 0E 08 02 12 0A 50 72 6F 78 79 20 64 6F 77 6E"},
        {"auth generic", "08 01 10 01 1A 06 0A 04 08 01 12 00"},
        {"auth proxy proxy.local:3128",
            "08 01 10 01 1A 16 0A 14 08 02 12 10 70 72 6F 78 79 2E 6C 6F 63 61 6C 3A 33 31 32 38"},
        {"remote stop", "08 0C 10 01 1A 04 5A 02 10 02"},
        {"remote approve", "08 0C 10 01 1A 04 5A 02 10 03"},
        // Start time now, shown, with the end button, unless the line says otherwise.
        {"remote start user=al", "08 0C 10 01 1A 12 5A 10 0A 02 61 6C 10 01 18 80 E2 CF AA 06 48 01 50 01"},
        {"remote start user=al time=5 show=0 endbutton=1",
            "08 0C 10 01 1A 0E 5A 0C 0A 02 61 6C 10 01 18 05 48 01 50 00"},
        {"remote approve policy=ask-then-allow timeout=-1 user=bob message=\"Please allow\" jid=j token=t",
            "08 0C 10 01 1A 2A 5A 28 0A 03 62 6F 62 10 03 20 02 28 FF FF FF FF FF FF FF FF FF 01"
            " 32 0C 50 6C 65 61 73 65 20 61 6C 6C 6F 77 3A 01 6A 42 01 74"},
        {"remote approve policy=ALWAYS_DENY message=\"say \\\"hi\\\"\"",
            "08 0C 10 01 1A 10 5A 0E 10 03 20 04 32 08 73 61 79 20 22 68 69 22"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ControlCommand command = parsed(c.line);
        EXPECT_EQ(command.kind, ControlCommand::Kind::Send);
        // SerializePartialAsString skips protobuf's required-field check, so a message missing
        // such a field still yields bytes to compare.
        EXPECT_EQ(toHex(command.message.SerializePartialAsString()), toHex(fromHex(c.hex)));
    }
}

TEST(ControlLine, OtherCommands)
{
    // raw takes hex digit pairs, and spaces may fall between pairs or between groups of pairs. The
    // result is the exact bytes to send, with no framing added.
    ControlCommand command = parsed("raw 00 00 00 0a 08");
    EXPECT_EQ(command.kind, ControlCommand::Kind::Raw);
    EXPECT_EQ(command.bytes,
        QByteArray::fromHex("000000"
                            "0a08"));
    command = parsed("raw FFFF FFFF");
    EXPECT_EQ(command.bytes, QByteArray::fromHex("ffffffff"));

    // Settings keys match regardless of case, a quoted value keeps its inner space, the port
    // accepts the full unsigned 32-bit maximum, and an empty value still marks its field present.
    // Fields the line does not name stay absent.
    command = parsed("settings isUseProxy=1 PROXYHOST=\"my proxy\" proxyPort=4294967295 proxyPassword=");
    EXPECT_EQ(command.kind, ControlCommand::Kind::Settings);
    EXPECT_TRUE(command.settings.has_isuseproxy() && command.settings.isuseproxy());
    EXPECT_EQ(command.settings.proxyhost(), "my proxy");
    EXPECT_EQ(command.settings.proxyport(), 4294967295u);
    EXPECT_TRUE(command.settings.has_proxypassword());
    EXPECT_EQ(command.settings.proxypassword(), "");
    EXPECT_FALSE(command.settings.has_isshowtrayicon());
    // A bare settings line is accepted and carries an empty record.
    EXPECT_EQ(parsed("settings").kind, ControlCommand::Kind::Settings);

    command = parsed("sleep 250");
    EXPECT_EQ(command.kind, ControlCommand::Kind::Sleep);
    EXPECT_EQ(command.ms, 250);
    command = parsed("wait");
    EXPECT_EQ(command.kind, ControlCommand::Kind::WaitForAgent);
    // Without a number, wait falls back to kDefaultConnectionWaitMs.
    EXPECT_EQ(command.ms, standin::kDefaultConnectionWaitMs);
    EXPECT_EQ(parsed("wait 10").ms, 10);
    EXPECT_EQ(parsed("about").kind, ControlCommand::Kind::About);
    EXPECT_EQ(parsed("drop").kind, ControlCommand::Kind::Drop);
    EXPECT_EQ(parsed("quit").kind, ControlCommand::Kind::Quit);
    // Empty lines, blank lines and lines starting with # succeed and do nothing.
    EXPECT_EQ(parsed("").kind, ControlCommand::Kind::Nothing);
    EXPECT_EQ(parsed("   \t ").kind, ControlCommand::Kind::Nothing);
    EXPECT_EQ(parsed("# notify ok").kind, ControlCommand::Kind::Nothing);
}

TEST(ControlLine, BadLinesAreRejectedWithAReason)
{
    // Lines that must be refused: unknown commands or actions, missing or extra arguments, ports
    // outside 1..65535 or without a host, repeated or unknown keys, non-boolean flags, a timeout
    // beyond signed 32 bits or with a plus sign, sleeps past 86400000 ms, bad hex, an unclosed
    // quote, invalid UTF-8, and a line one byte over kMaxControlLineLength.
    const QByteArray cases[] = {
        "bogus",
        "notify",
        "notify maybe",
        "auth",
        "auth proxy",
        "auth proxy host",
        "auth proxy :80",
        "auth proxy host:0",
        "auth proxy host:65536",
        "auth proxy host:-1",
        "auth proxy a:b:1",
        "auth proxy host:80 extra",
        "auth generic extra",
        "remote",
        "remote pause",
        "remote start",
        "remote start time=5",
        "remote start user=a show=2",
        "remote start user=a time=soon",
        "remote start user=a user=b",
        "remote start user=a colour=red",
        "remote start user",
        "remote stop now",
        "remote approve policy=sometimes",
        "remote approve timeout=2147483648",
        "remote approve timeout=+5",
        "settings proxyPort=abc",
        "settings proxyPort=-1",
        "settings proxyPort=4294967296",
        "settings isUseProxy=maybe",
        "settings nosuch=1",
        "settings proxyHost",
        "settings =1",
        "raw",
        "raw 0",
        "raw 0g",
        "raw 0x00",
        "sleep",
        "sleep -1",
        "sleep 86400001",
        "sleep 1 2",
        "wait soon",
        "about now",
        "drop it",
        "quit now",
        "notify ok \"unclosed",
        "notify ok \xff\xfe",
        QByteArray(standin::kMaxControlLineLength + 1, 'a'),
    };
    for (const QByteArray& line : cases) {
        // Trimmed to 80 bytes so the overlong case does not flood the trace.
        SCOPED_TRACE(line.left(80).toStdString());
        ControlCommand command;
        // Preset to a different kind, so the test shows that a refused line resets the kind to
        // Nothing.
        command.kind = ControlCommand::Kind::Quit;
        QString error;
        EXPECT_FALSE(standin::parseControlLine(line, kNow, command, error));
        EXPECT_FALSE(error.isEmpty());
        // The reason must fit on one line.
        EXPECT_FALSE(error.contains(QLatin1Char('\n')));
        EXPECT_EQ(command.kind, ControlCommand::Kind::Nothing);
    }
}

TEST(LineSplitter, CutsLinesAndSkipsOverlongOnes)
{
    // A limit of 8 bytes: a line of exactly 8 bytes is kept, and one of 9 or more is reported as
    // tooLong.
    standin::LineSplitter splitter(8);
    // The CR before the LF is dropped. "tw" has no newline yet, so it stays buffered until the
    // next feed completes it as "two".
    QVector<standin::LineSplitter::Line> lines = splitter.feed("one\r\ntw");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, "one");
    lines = splitter.feed("o\n12345678\n1234567890");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].text, "two");
    EXPECT_EQ(lines[1].text, "12345678");
    // "1234567890" is reported tooLong as soon as it passes 8 bytes, before its newline has
    // arrived.
    EXPECT_TRUE(lines[2].tooLong);
    // The rest of the overlong line is skipped, however long, in any pieces.
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(splitter.feed(QByteArray(1000, 'x')).isEmpty());
    }
    // The leading "x\n" ends the skipped line and yields nothing. The CR is not counted toward the
    // limit: "12345678\r\n" is kept with 8 bytes, while "123456789\r\n" has 9 and is too long.
    lines = splitter.feed("x\nafter\n12345678\r\n123456789\r\nlast");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].text, "after");
    EXPECT_FALSE(lines[0].tooLong);
    EXPECT_EQ(lines[1].text, "12345678");
    EXPECT_TRUE(lines[2].tooLong);
    // finish() hands out the unterminated tail "last" once; after that the buffer is empty.
    lines = splitter.finish();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, "last");
    EXPECT_TRUE(splitter.finish().isEmpty());
}

// Every field is set, with a multi-byte UTF-8 host and a quote and backslash in the password, to
// exercise JSON escaping.
TEST(SettingsFile, RoundTripsEveryFieldOwnerReadableOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    xanoIpc::IpcSettingsMessage record = standin::defaultSettings();
    record.set_isuseproxy(true);
    record.set_proxyhost("pr\xc3\xb6xy");
    record.set_proxyport(4294967295u);
    record.set_proxyuser("user");
    record.set_proxypassword("se\"cr\\et");
    QString error;
    ASSERT_TRUE(standin::saveSettingsFile(path, record, error)) << error.toStdString();
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // Only owner read and write are allowed, since the file holds the proxy password.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    xanoIpc::IpcSettingsMessage loaded;
    ASSERT_TRUE(standin::loadSettingsFile(path, loaded, error)) << error.toStdString();
    // Comparing serialized bytes checks field presence as well as values.
    EXPECT_EQ(toHex(loaded.SerializePartialAsString()), toHex(record.SerializePartialAsString()));

    // Only present fields are written, and absent keys stay absent.
    xanoIpc::IpcSettingsMessage partial;
    partial.set_isshowtrayicon(false);
    ASSERT_TRUE(standin::saveSettingsFile(path, partial, error));
    ASSERT_TRUE(standin::loadSettingsFile(path, loaded, error));
    // `loaded` still held the full record, yet it ends with only the one field: loading replaces
    // the record rather than merging into it.
    EXPECT_EQ(toHex(loaded.SerializePartialAsString()), "08 00");
}

TEST(SettingsFile, BadFilesAreRefusedAndLeaveTheRecord)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    // Refused contents: empty or non-JSON text, a non-object top level, wrong JSON types, a
    // negative, over-32-bit or fractional port, a key in the wrong case (unlike control lines), an
    // unknown key, and a file larger than kMaxSettingsFileSize.
    const QByteArray cases[] = {
        "",
        "not json",
        "[]",
        "{\"isShowTrayIcon\": 1}",
        "{\"proxyPort\": -1}",
        "{\"proxyPort\": 4294967296}",
        "{\"proxyPort\": 80.5}",
        "{\"proxyPort\": \"80\"}",
        "{\"proxyHost\": 5}",
        "{\"isshowtrayicon\": true}",
        "{\"colour\": \"red\"}",
        "{\"proxyHost\": \"" + QByteArray(standin::kMaxSettingsFileSize, 'a') + "\"}",
    };
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.left(40).toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        // Starts from the defaults. After each failed load the record must still serialize as the
        // defaults, so nothing is applied before the whole file checks out.
        xanoIpc::IpcSettingsMessage record = standin::defaultSettings();
        QString error;
        EXPECT_FALSE(standin::loadSettingsFile(path, record, error));
        // The reason must name the file's path.
        EXPECT_TRUE(error.contains(path)) << error.toStdString();
        EXPECT_EQ(
            toHex(record.SerializePartialAsString()), toHex(standin::defaultSettings().SerializePartialAsString()));
    }
    xanoIpc::IpcSettingsMessage record;
    QString error;
    // A missing file is refused as well.
    EXPECT_FALSE(standin::loadSettingsFile(dir.filePath(QStringLiteral("missing.json")), record, error));
}

TEST(MessageLog, LinesNameTheFieldsAndMaskThePassword)
{
    QByteArray output;
    // The sink gets each finished line, newline included, and appends it to `output`.
    standin::MessageLog log([&output](const QByteArray& line) { output += line; });

    xanoIpc::IpcMessage settings;
    settings.set_type(xanoIpc::SETTINGS);
    settings.set_direction(xanoIpc::RESPONSE);
    xanoIpc::IpcSettingsMessage* record = settings.mutable_response()->mutable_settings()->mutable_settings();
    record->set_proxypassword("hunter2");
    record->set_proxyport(8080);
    // The query's record is not what a SETTINGS response carries.
    settings.mutable_query()->mutable_settings()->mutable_settings()->set_proxyhost("elsewhere");
    log.message("in", settings);

    xanoIpc::IpcMessage remote;
    remote.set_type(xanoIpc::REMOTE_CONNECTION);
    remote.set_direction(xanoIpc::QUERY);
    remote.mutable_query()->mutable_remoteconnection()->set_action(xanoIpc::RemoteConnectionMessage::DENY);
    // The qint64 maximum checks that 64-bit values are logged as decimal strings, because a JSON
    // number (a double) cannot hold them exactly.
    remote.mutable_query()->mutable_remoteconnection()->set_starttime(std::numeric_limits<qint64>::max());
    // Field number 99 is unknown to the schema, so the log reports one unknown field.
    remote.mutable_query()->mutable_remoteconnection()->mutable_unknown_fields()->AddVarint(99, 1);
    log.message("out", remote);

    xanoIpc::IpcMessage bare;
    bare.set_type(xanoIpc::ABOUT_INFO);
    bare.set_direction(xanoIpc::QUERY);
    log.message("in", bare);
    log.event(QStringLiteral("connected"), {{QStringLiteral("peerPort"), 5}});

    // The real password appears nowhere in the raw output.
    EXPECT_FALSE(output.contains("hunter2"));
    const QList<QByteArray> lines = output.split('\n');
    // Three messages and one event, each ending in a newline, so splitting leaves an empty fifth
    // part.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[4].isEmpty());
    QVector<QJsonObject> objects;
    for (int i = 0; i < 4; ++i) {
        // Each line starts with the event key, so its key order is fixed.
        EXPECT_TRUE(lines[i].startsWith("{\"event\":\"")) << lines[i].toStdString();
        const QJsonDocument document = QJsonDocument::fromJson(lines[i]);
        ASSERT_TRUE(document.isObject()) << lines[i].toStdString();
        objects << document.object();
        EXPECT_FALSE(objects.last().value(QStringLiteral("time")).toString().isEmpty());
    }
    EXPECT_EQ(objects[0].value(QStringLiteral("event")).toString(), QStringLiteral("message"));
    EXPECT_EQ(objects[0].value(QStringLiteral("dir")).toString(), QStringLiteral("in"));
    EXPECT_EQ(objects[0].value(QStringLiteral("type")).toString(), QStringLiteral("SETTINGS"));
    EXPECT_EQ(objects[0].value(QStringLiteral("direction")).toString(), QStringLiteral("RESPONSE"));
    const QJsonObject shown = objects[0]["payload"].toObject()["settings"].toObject();
    EXPECT_EQ(shown.value(QStringLiteral("proxyPassword")).toString(), QStringLiteral("********"));
    EXPECT_EQ(shown.value(QStringLiteral("proxyPort")).toInt(), 8080);
    // Exactly two keys: only present fields are listed, and the query's proxyHost does not leak
    // in.
    EXPECT_EQ(shown.size(), 2);

    const QJsonObject answer = objects[1]["payload"].toObject();
    EXPECT_EQ(objects[1].value(QStringLiteral("dir")).toString(), QStringLiteral("out"));
    EXPECT_EQ(answer.value(QStringLiteral("action")).toString(), QStringLiteral("DENY"));
    EXPECT_EQ(answer.value(QStringLiteral("startTime")).toString(), QStringLiteral("9223372036854775807"));
    EXPECT_EQ(answer.value(QStringLiteral("unknownFields")).toInt(), 1);

    // A query with no payload logs its payload as null.
    EXPECT_TRUE(objects[2].value(QStringLiteral("payload")).isNull());
    // Extra fields given to event() sit at the top level of the line.
    EXPECT_EQ(objects[3].value(QStringLiteral("peerPort")).toInt(), 5);

    // An empty secret masks to an empty string, not to asterisks.
    EXPECT_EQ(standin::maskedSecret(std::string()), QString());
}

} // namespace
