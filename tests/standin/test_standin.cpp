// The daemon stand-in as a process, with the agent's own transport as its
// client: answers, settings file, control channel and bad input.

#include "ipc/IpcFrame.h"
#include "ipc/TcpClient.h"
#include "proto/xanoIpc.pb.h"

#include "QtMessageCapture.h"
#include "QtPrinters.h"
#include "StandinProcess.h"
#include "TestHex.h"
#include "TestTimeouts.h"
#include "TestWait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

using testsupport::scaledMs;
using testsupport::StandinProcess;
using testsupport::toHex;
using testsupport::waitUntil;

// Turns spaced hex text into raw bytes through testsupport::fromHex, so the pinned encodings below
// can be sent as payloads.
QByteArray hex(const char* text)
{
    return QByteArray::fromStdString(testsupport::fromHex(text));
}

// Short UTF-8 to QString conversion; it keeps the many JSON key and value comparisons readable.
QString str(const char* text)
{
    return QString::fromUtf8(text);
}

// The agent's transport, keeping every payload it receives.
class Client final
{
public:
    // The context object is the transport itself, so the connection ends with it; the lambda holds
    // this, so a Client must stay where it was built while its transport lives.
    Client()
    {
        QObject::connect(&transport, &TcpClient::sigProcessData, &transport,
            [this](const char* data, int length) { payloads.append(QByteArray(data, length)); });
    }

    // The spy is set up before doOpen so an established signal emitted during the call is not
    // missed; false when the open fails or no signal comes within the scaled 5 s.
    bool open(quint16 port)
    {
        QSignalSpy established(&transport, &TcpClient::sigConnectionEstablished);
        return transport.doOpen("127.0.0.1", port) && established.wait(scaledMs(5000));
    }

    // IpcFrame::encode adds the same framing the transport uses, and the result goes through
    // sendRaw, so framed and unframed writes share one path.
    void send(const QByteArray& payload) { sendRaw(IpcFrame::encode(payload.constData(), payload.size())); }
    void send(const xanoIpc::IpcMessage& message)
    {
        send(QByteArray::fromStdString(message.SerializePartialAsString()));
    }
    // The ASSERTs here only return from this helper; the calling test goes on after a fatal
    // failure. The first QTcpSocket child of the transport is taken as its connection.
    void sendRaw(const QByteArray& bytes)
    {
        ASSERT_TRUE(transport.isOpen());
        // The transport frames what it sends; bytes that are no frame go past it.
        QTcpSocket* socket = transport.findChild<QTcpSocket*>();
        ASSERT_NE(socket, nullptr);
        ASSERT_EQ(socket->write(bytes), bytes.size());
    }

    // The count is the total received, including payloads next() has already taken; next() asks
    // for taken + 1.
    bool waitForPayloads(int count)
    {
        return waitUntil([&] { return payloads.size() >= count; }, scaledMs(5000));
    }
    bool waitForLoss()
    {
        return waitUntil([&] { return !transport.isOpen(); }, scaledMs(5000));
    }

    // The next payload as an envelope; fails the test when none comes or it does not parse.
    xanoIpc::IpcMessage next()
    {
        xanoIpc::IpcMessage message;
        // On a timeout the envelope stays default-constructed and taken does not move, so later
        // checks see default values rather than crashing.
        if (!waitForPayloads(taken + 1)) {
            ADD_FAILURE() << "no message from the stand-in";
            return message;
        }
        const QByteArray& payload = payloads.at(taken++);
        // A payload that does not parse is printed in hex with the failure.
        EXPECT_TRUE(message.ParseFromArray(payload.constData(), payload.size())) << toHex(payload.toStdString());
        return message;
    }

    TcpClient transport;
    QList<QByteArray> payloads;
    // Index of the next payload next() hands out; a test may set it directly to skip payloads it
    // has already checked byte by byte.
    int taken = 0;
};

// What the agent sends, as its encodings are pinned.
const char kSettingsRequest[] = "08 07 10 01 1A 02 3A 00";
const char kAboutRequest[] = "08 02 10 01 1A 04 12 02 08 0A";
const char kCheckCommands[] = "08 02 10 01 1A 04 12 02 08 09";
const char kUnenroll[] = "08 02 10 01 1A 04 12 02 08 0B";
const char kSessionEnded[] = "08 0C 10 01 1A 06 5A 04 0A 00 10 02";
const char kAllowedByUser[] = "08 0C 10 01 1A 0C 5A 0A 0A 00 10 04 3A 00 42 00 58 02";
const char kEmptyTicket[] = "08 0B 10 01 1A 10 52 0E 0A 00 10 01 1A 00 20 01 2A 00 32 00 38 00";

// Builds the SETTINGS envelope with direction RESPONSE, the form in which the agent pushes its
// record; CopyFrom copies the record into the envelope.
xanoIpc::IpcMessage settingsFromAgent(const xanoIpc::IpcSettingsMessage& record)
{
    xanoIpc::IpcMessage message;
    message.set_type(xanoIpc::SETTINGS);
    message.set_direction(xanoIpc::RESPONSE);
    message.mutable_response()->mutable_settings()->mutable_settings()->CopyFrom(record);
    return message;
}

class Standin : public ::testing::Test
{
protected:
    void start(const QStringList& arguments = {})
    {
        QString error;
        ASSERT_TRUE(standin.start(arguments, scaledMs(10000), &error)) << error.toStdString();
    }

    void connectClient(Client& client)
    {
        // Counting events first means only a connected event logged after this point is accepted,
        // not one left by an earlier client.
        const int before = standin.events().size();
        ASSERT_TRUE(client.open(standin.port()));
        ASSERT_FALSE(standin.waitForEvent(str("connected"), scaledMs(5000), before).isEmpty());
    }

    // Every output line so far, for a search through all of them.
    QByteArray allOutput() const
    {
        QByteArray all;
        for (const QJsonObject& event : standin.events()) {
            // Compact JSON, one event per line, so substring searches see exact key and value
            // text, such as the masked password with no spaces around the colon.
            all += QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
        }
        return all;
    }

    StandinProcess standin;
    // The transport's own records of connections coming and going.
    testsupport::QtMessageCapture transportLog;
};

TEST_F(Standin, AnswersTheAgentAndLogsBothWays)
{
    // The --server value is expected back later as qozServer in the About answer and its log line.
    start({str("--server"), str("mgmt.test.example")});
    Client client;
    connectClient(client);

    client.send(hex(kSettingsRequest));
    xanoIpc::IpcMessage answer = client.next();
    EXPECT_EQ(answer.type(), xanoIpc::SETTINGS);
    EXPECT_EQ(answer.direction(), xanoIpc::RESPONSE);
    ASSERT_TRUE(answer.response().settings().has_settings());
    const xanoIpc::IpcSettingsMessage& defaults = answer.response().settings().settings();
    EXPECT_TRUE(defaults.isshowtrayicon());
    EXPECT_TRUE(defaults.isenableservicedesk());
    EXPECT_FALSE(defaults.isuseproxy());

    int at = 0;
    // at receives the index of the logged query; starting the out search there requires the
    // response to be logged after it.
    QJsonObject line = standin.waitForMessage("in", str("SETTINGS"), scaledMs(5000), 0, &at);
    EXPECT_EQ(line.value(str("direction")).toString(), str("QUERY"));
    EXPECT_EQ(line.value(str("payload")).toObject(), QJsonObject());
    line = standin.waitForMessage("out", str("SETTINGS"), scaledMs(5000), at);
    EXPECT_EQ(line.value(str("direction")).toString(), str("RESPONSE"));
    EXPECT_EQ(line["payload"].toObject()["settings"].toObject().value(str("isShowTrayIcon")), QJsonValue(true));

    // The About command is answered with an ABOUT_INFO envelope whose direction is QUERY, carrying
    // the server name and a non-empty last-communication time.
    client.send(hex(kAboutRequest));
    answer = client.next();
    EXPECT_EQ(answer.type(), xanoIpc::ABOUT_INFO);
    EXPECT_EQ(answer.direction(), xanoIpc::QUERY);
    EXPECT_EQ(answer.query().about().qozserver(), "mgmt.test.example");
    EXPECT_FALSE(answer.query().about().lastcommunicationtime().empty());
    line = standin.waitForMessage("in", str("COMMAND"), scaledMs(5000));
    EXPECT_EQ(line["payload"].toObject().value(str("command")).toString(), str("COMMAND_ABOUT_BOX_INFO"));
    line = standin.waitForMessage("out", str("ABOUT_INFO"), scaledMs(5000));
    EXPECT_EQ(line["payload"].toObject().value(str("qozServer")).toString(), str("mgmt.test.example"));

    // The agent's whole record (no isAutoUpdate) is adopted, password included,
    // and the password never reaches the log.
    xanoIpc::IpcSettingsMessage record;
    // Only these six fields are set; afterwards the service-desk flag still comes back true and
    // isAutoUpdate is present.
    record.set_isshowtrayicon(false);
    record.set_isuseproxy(true);
    record.set_proxyhost("proxy.local");
    record.set_proxyport(3128);
    record.set_proxyuser("alice");
    record.set_proxypassword("hunter2");
    client.send(settingsFromAgent(record));
    // Waiting for the adopted event before querying again keeps the next answer from coming out of
    // the old record.
    ASSERT_FALSE(standin.waitForEvent(str("settings-adopted"), scaledMs(5000)).isEmpty());
    client.send(hex(kSettingsRequest));
    answer = client.next();
    const xanoIpc::IpcSettingsMessage& adopted = answer.response().settings().settings();
    EXPECT_FALSE(adopted.isshowtrayicon());
    EXPECT_EQ(adopted.proxyhost(), "proxy.local");
    EXPECT_EQ(adopted.proxyport(), 3128u);
    EXPECT_EQ(adopted.proxypassword(), "hunter2");
    EXPECT_TRUE(adopted.isenableservicedesk());
    EXPECT_TRUE(adopted.has_isautoupdate());
    // The password must appear nowhere in the output, while the logged record shows eight
    // asterisks in its place.
    EXPECT_FALSE(allOutput().contains("hunter2"));
    EXPECT_TRUE(allOutput().contains("\"proxyPassword\":\"********\""));

    // What the daemon only records.
    struct Case
    {
        const char* bytes;
        const char* what;
    };
    // check-commands appears twice so its running count can be seen going from 1 to 2.
    const Case recorded[] = {
        {kCheckCommands, "check-commands"},
        {kUnenroll, "unenroll"},
        {kSessionEnded, "remote-stop"},
        {kAllowedByUser, "remote-allow"},
        {kEmptyTicket, "ticket"},
        {kCheckCommands, "check-commands"},
    };
    int checks = 0;
    for (const Case& c : recorded) {
        SCOPED_TRACE(c.what);
        // Each case takes its own starting index, so the recorded event matched is the one caused
        // by this send.
        const int before = standin.events().size();
        client.send(hex(c.bytes));
        const QJsonObject event = standin.waitForEvent(str("recorded"), scaledMs(5000), before);
        EXPECT_EQ(event.value(str("what")).toString(), str(c.what));
        if (QLatin1String(c.what) == QLatin1String("check-commands")) {
            // The pre-increment expects count 1 on the first check-commands case and 2 on the
            // last.
            EXPECT_EQ(event.value(str("count")).toInt(), ++checks);
        }
    }
    const QJsonObject ticket = standin.waitForMessage("in", str("SERVICE_DESK_TICKET"), scaledMs(5000));
    EXPECT_EQ(ticket["payload"].toObject().value(str("department")).toString(), str("MAINTENANCE"));
    EXPECT_EQ(ticket["payload"].toObject().value(str("includeDeviceData")), QJsonValue(false));
    // Three payloads in all: the two settings answers and the About answer; the six recorded sends
    // add none.
    EXPECT_EQ(client.payloads.size(), 3); // nothing answers what is only recorded
    EXPECT_TRUE(standin.errorLines().isEmpty()) << standin.errorLines().join('\n').toStdString();
}

TEST_F(Standin, ScriptCommandsSendTheirFrames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(str("demo.txt"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The comment line ends in CR LF, the others in LF, and the last has no newline. Of the 14
    // lines, nine send a payload; the comment, wait, sleep, drop and the final notify do not.
    file.write("# waits for the agent, then runs through the prompts\r\n"
               "wait 20000\n"
               "notify network-error\n"
               "sleep 10\n"
               "notify ok All well\n"
               "auth proxy proxy.local:3128\n"
               "remote start user=al time=5 show=0 endbutton=1\n"
               "remote approve policy=ask-then-allow timeout=30 user=bob jid=j1 token=t1\n"
               "remote stop\n"
               "about\n"
               "settings isUseProxy=true proxyPort=8080 proxyPassword=s3cret\n"
               "raw 00 00 00 02 08 07\n"
               "drop\n"
               "notify ok");
    file.close();

    start({str("--server"), str("scripted.example"), str("--script"), script});
    Client client;
    connectClient(client);
    ASSERT_TRUE(client.waitForPayloads(9));
    ASSERT_TRUE(client.waitForLoss());

    // Compared as hex text so a mismatch prints readable bytes for the first six frames.
    const char* expected[] = {
        "08 09 10 01 1A 04 42 02 08 02",
        "08 09 10 01 1A 0E 42 0C 08 01 12 08 41 6C 6C 20 77 65 6C 6C",
        "08 01 10 01 1A 16 0A 14 08 02 12 10 70 72 6F 78 79 2E 6C 6F 63 61 6C 3A 33 31 32 38",
        "08 0C 10 01 1A 0E 5A 0C 0A 02 61 6C 10 01 18 05 48 01 50 00",
        "08 0C 10 01 1A 15 5A 13 0A 03 62 6F 62 10 03 20 02 28 1E 3A 02 6A 31 42 02 74 31",
        "08 0C 10 01 1A 04 5A 02 10 02",
    };
    ASSERT_EQ(client.payloads.size(), 9);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(toHex(client.payloads.at(i).toStdString()), toHex(testsupport::fromHex(expected[i])));
    }
    // Skips the six frames already checked byte by byte.
    client.taken = 6;
    xanoIpc::IpcMessage about = client.next();
    EXPECT_EQ(about.type(), xanoIpc::ABOUT_INFO);
    EXPECT_EQ(about.query().about().qozserver(), "scripted.example");
    xanoIpc::IpcMessage pushed = client.next();
    EXPECT_EQ(pushed.type(), xanoIpc::SETTINGS);
    EXPECT_EQ(pushed.direction(), xanoIpc::RESPONSE);
    EXPECT_TRUE(pushed.response().settings().settings().isuseproxy());
    EXPECT_EQ(pushed.response().settings().settings().proxyport(), 8080u);
    // Tray icon is still true: the settings line changes only the keys it names and keeps the rest
    // of the default record.
    EXPECT_TRUE(pushed.response().settings().settings().isshowtrayicon());
    // The raw bytes arrive as they were given: here, one frame of their making.
    EXPECT_EQ(toHex(client.payloads.at(8).toStdString()), "08 07");

    // After the drop the last line finds no agent: one error line names it.
    ASSERT_TRUE(standin.waitForErrorLines(1, scaledMs(5000)));
    EXPECT_TRUE(standin.errorLines().first().startsWith(str("mgmtd-standin: ") + script + str(":14: ")))
        << standin.errorLines().first().toStdString();
    // The script's proxy password is not written to the output either.
    EXPECT_FALSE(allOutput().contains("s3cret"));
}

TEST_F(Standin, ScriptsEndItOrStopTheStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(str("quit.txt"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("quit\nnotify ok\n");
    file.close();
    start({str("--script"), script});
    ASSERT_TRUE(standin.waitForExit(scaledMs(5000)));
    EXPECT_EQ(standin.process().exitCode(), 0);
    EXPECT_TRUE(standin.errorLines().isEmpty());

    StandinProcess missing;
    // A missing script makes start return false: exit code 2, no events and exactly one error
    // line.
    EXPECT_FALSE(missing.start({str("--script"), dir.filePath(str("missing.txt"))}, scaledMs(5000)));
    ASSERT_TRUE(missing.waitForExit(scaledMs(5000)));
    EXPECT_EQ(missing.process().exitCode(), 2);
    EXPECT_TRUE(missing.events().isEmpty());
    EXPECT_EQ(missing.errorLines().size(), 1);
}

TEST_F(Standin, SettingsFileRoundTrips)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(str("settings.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four keys on disk; the agent's record below touches two of them and adds a password.
    file.write(R"({"isShowTrayIcon": true, "isAutoUpdate": true, "proxyHost": "from.file", "proxyPort": 81})");
    file.close();

    start({str("--settings"), path});
    {
        Client client;
        connectClient(client);
        client.send(hex(kSettingsRequest));
        const xanoIpc::IpcMessage answer = client.next();
        // The serialised record is compared as whole bytes, so any field set beyond those from the
        // file would make it differ.
        EXPECT_EQ(toHex(answer.response().settings().settings().SerializePartialAsString()),
            toHex(testsupport::fromHex("08 01 10 01 22 09 66 72 6F 6D 2E 66 69 6C 65 28 51")));

        // proxyPort and isAutoUpdate stay unset here; on disk they keep the file's 81 and true.
        xanoIpc::IpcSettingsMessage record;
        record.set_isshowtrayicon(false);
        record.set_proxyhost("changed.by.agent");
        record.set_proxypassword("pw");
        client.send(settingsFromAgent(record));
        // The saved event names the file it wrote.
        const QJsonObject saved = standin.waitForEvent(str("settings-saved"), scaledMs(5000));
        EXPECT_EQ(saved.value(str("file")).toString(), path);
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject onDisk = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    // QJsonObject equality needs exactly these five keys: two changed by the agent, two kept from
    // the file, and the password written as given.
    EXPECT_EQ(onDisk,
        (QJsonObject {{str("isShowTrayIcon"), false}, {str("isAutoUpdate"), true},
            {str("proxyHost"), str("changed.by.agent")}, {str("proxyPort"), 81}, {str("proxyPassword"), str("pw")}}));
    // No read or write bits for group or others may be set on the saved file.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());

    // A second stand-in starts from what the first saved.
    StandinProcess second;
    QString error;
    ASSERT_TRUE(second.start({str("--settings"), path}, scaledMs(10000), &error)) << error.toStdString();
    Client client;
    ASSERT_TRUE(client.open(second.port()));
    client.send(hex(kSettingsRequest));
    const xanoIpc::IpcMessage answer = client.next();
    EXPECT_EQ(answer.response().settings().settings().proxyhost(), "changed.by.agent");
    EXPECT_FALSE(answer.response().settings().settings().isshowtrayicon());

    // A file that is not a settings record stops the start, and stays as it is.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // proxyPort holds a string where a number is needed.
    file.write(R"({"proxyPort": "eighty"})");
    file.close();
    StandinProcess refused;
    EXPECT_FALSE(refused.start({str("--settings"), path}, scaledMs(10000)));
    ASSERT_TRUE(refused.waitForExit(scaledMs(5000)));
    EXPECT_EQ(refused.process().exitCode(), 2);
    ASSERT_FALSE(refused.errorLines().isEmpty());
    EXPECT_TRUE(refused.errorLines().first().contains(str("proxyPort"))) << refused.errorLines().first().toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The refused file is still the same bytes afterwards.
    EXPECT_EQ(file.readAll(), QByteArray(R"({"proxyPort": "eighty"})"));
}

// What cannot be read as a file stops the start with one clear line, instead
// of a start that waits for a writer without a word.
TEST_F(Standin, SettingsThatAreNoRegularFileStopTheStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(str("settings.fifo"));
    // Mode 0600 keeps the FIFO to the owner; opening it for reading would block until some writer
    // opened it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case
    {
        const char* what;
        QString path;
        const char* reason;
    };
    QVector<Case> cases = {
        {"a FIFO", fifo, "not a regular file"},
        {"a folder", dir.path(), "not a regular file"},
    };
    // The same form as for a file that may not be read (root may read any).
    const QString locked = dir.filePath(str("locked.json"));
    // Root may read the file whatever its mode, so this case is only added for other users.
    if (::getuid() != 0) {
        QFile file(locked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Owner write only, so opening it for reading fails with the system's permission error.
        file.setPermissions(QFileDevice::WriteOwner);
        cases.append({"a file we may not read", locked, "Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandinProcess refused;
        EXPECT_FALSE(refused.start({str("--settings"), c.path}, scaledMs(10000)));
        ASSERT_TRUE(refused.waitForExit(scaledMs(5000)));
        EXPECT_EQ(refused.process().exitCode(), 2);
        // The whole list must equal that single line, so no further error lines may follow.
        EXPECT_EQ(
            refused.errorLines(), QStringList {str("mgmtd-standin: cannot read %1: %2").arg(c.path, str(c.reason))});
        EXPECT_TRUE(refused.events().isEmpty());
    }
}

TEST_F(Standin, BadControlLinesAreRejectedWithoutEffect)
{
    start();
    Client client;
    connectClient(client);

    // Six bad lines, one error each; the fifth is a single 100 KiB line, longer than the
    // 65536-byte limit.
    const QByteArray bad[] = {
        "bogus",
        "settings isUseProxy=1 proxyPort=eighty",
        "notify maybe",
        "raw 0g",
        QByteArray(100 * 1024, 'x'),
        "remote start show=1",
    };
    for (const QByteArray& line : bad) {
        standin.command(line);
    }
    // Control lines are handled in order, so an ABOUT_INFO arriving as the first payload shows
    // that none of the bad lines sent anything.
    standin.command("about");
    ASSERT_TRUE(standin.waitForErrorLines(6, scaledMs(5000)));
    const QStringList errors = standin.errorLines();
    for (int i = 0; i < errors.size(); ++i) {
        // Each error names stdin and its own line number, 1 to 6, and stays under 300 characters,
        // so the long line is not echoed whole.
        EXPECT_TRUE(errors.at(i).startsWith(QStringLiteral("mgmtd-standin: stdin:%1: ").arg(i + 1)))
            << errors.at(i).toStdString();
        EXPECT_LT(errors.at(i).size(), 300);
    }
    EXPECT_TRUE(errors.at(4).contains(str("longer than 65536 bytes"))) << errors.at(4).toStdString();

    // Nothing went out before the About data, and the record is unchanged.
    const xanoIpc::IpcMessage first = client.next();
    EXPECT_EQ(first.type(), xanoIpc::ABOUT_INFO);
    standin.command("settings");
    const xanoIpc::IpcMessage pushed = client.next();
    EXPECT_EQ(pushed.type(), xanoIpc::SETTINGS);
    // Proxy off and port 0: the rejected settings line changed nothing, not even isUseProxy, which
    // came before the bad port.
    EXPECT_FALSE(pushed.response().settings().settings().isuseproxy());
    EXPECT_EQ(pushed.response().settings().settings().proxyport(), 0u);
    // Still six: the about and settings lines drew no errors.
    EXPECT_EQ(standin.errorLines().size(), 6);

    standin.command("quit");
    ASSERT_TRUE(standin.waitForExit(scaledMs(5000)));
    // quit on the control channel ends the process normally with exit code 0.
    EXPECT_EQ(standin.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(standin.process().exitCode(), 0);
}

// Lines that pile up behind a pause are held back at the source, not lost.
TEST_F(Standin, LinesBehindAPauseAllRunInOrder)
{
    start();
    Client client;
    connectClient(client);
    constexpr int kLines = 3000;
    // All 3000 notify lines are written at once behind a 200 ms sleep.
    QByteArray lines = "sleep 200\n";
    for (int i = 0; i < kLines; ++i) {
        lines += "notify ok " + QByteArray::number(i) + '\n';
    }
    standin.process().write(lines);
    ASSERT_TRUE(waitUntil([&] { return client.payloads.size() >= kLines; }, scaledMs(20000))) << client.payloads.size();
    for (int i = 0; i < kLines; ++i) {
        // Each text must equal its index, so any lost or reordered line fails here.
        EXPECT_EQ(client.next().query().notification().text(), std::to_string(i));
    }
    EXPECT_TRUE(standin.errorLines().isEmpty());
}

TEST_F(Standin, BadFramesNeverStopIt)
{
    start();
    // Undecodable payloads: logged, and the connection stays.
    struct Undecodable
    {
        const char* name;
        QByteArray payload;
        const char* error;
    };
    // Each case's logged length must equal its payload size, 0 for the empty one.
    const Undecodable undecodable[] = {
        {"empty", QByteArray(), "missing required fields: type, direction"},
        {"kind outside the set", hex("08 03 10 01"), "missing required fields: type"},
        {"ticket without fields", hex("08 0B 10 01 1A 02 52 00"), "query.ticket.subject"},
        {"not protobuf", hex("FF FF FF FF"), "not a protocol-buffer message"},
    };
    Client client;
    connectClient(client);
    for (const Undecodable& c : undecodable) {
        SCOPED_TRACE(c.name);
        const int before = standin.events().size();
        client.send(c.payload);
        const QJsonObject event = standin.waitForEvent(str("undecodable"), scaledMs(5000), before);
        EXPECT_TRUE(event.value(str("error")).toString().contains(str(c.error)))
            << event.value(str("error")).toString().toStdString();
        EXPECT_EQ(event.value(str("length")).toInt(), c.payload.size());
    }
    // The same connection still answers after all four undecodable payloads.
    client.send(hex(kSettingsRequest));
    EXPECT_EQ(client.next().type(), xanoIpc::SETTINGS);

    // Length fields out of bounds: logged and the connection dropped.
    const QByteArray lengths[] = {hex("FF FF FF FF"), hex("80 00 00 00"), hex("7F FF FF FF"), hex("01 00 00 01")};
    for (const QByteArray& length : lengths) {
        SCOPED_TRACE(toHex(length.toStdString()));
        Client bad;
        connectClient(bad);
        const int before = standin.events().size();
        bad.sendRaw(length);
        const QJsonObject event = standin.waitForEvent(str("bad-length"), scaledMs(5000), before);
        // The field is read big-endian as signed 32-bit: FF FF FF FF gives -1, 7F FF FF FF gives
        // 2147483647; JSON numbers come back as doubles.
        EXPECT_EQ(event.value(str("length")).toDouble(), qint32(qFromBigEndian<quint32>(length.constData())));
        EXPECT_TRUE(bad.waitForLoss());
    }
    // And the stand-in goes on serving.
    Client after;
    connectClient(after);
    after.send(hex(kAboutRequest));
    EXPECT_EQ(after.next().type(), xanoIpc::ABOUT_INFO);
    // The process is still running after every rejected frame and dropped connection.
    EXPECT_EQ(standin.process().state(), QProcess::Running);
}

TEST_F(Standin, NewConnectionReplacesTheOld)
{
    start();
    Client first;
    connectClient(first);
    Client second;
    connectClient(second);
    // Opening a second connection logs replaced and closes the first.
    ASSERT_FALSE(standin.waitForEvent(str("replaced"), scaledMs(5000)).isEmpty());
    EXPECT_TRUE(first.waitForLoss());
    standin.command("notify ok");
    ASSERT_TRUE(second.waitForPayloads(1));
    // The notify reaches only the second client; the first received nothing.
    EXPECT_TRUE(first.payloads.isEmpty());
}

} // namespace
