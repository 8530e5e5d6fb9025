/*
 * Turns one control line into a ControlCommand. parseControlLine() rejects over-long and non-UTF-8
 * lines, splits the rest into words with double-quote handling, treats an empty line or a first
 * word starting with # as a comment, and dispatches on the lowercased first word to a per-verb
 * parser. The notify, auth and remote parsers build an IPC query through envelope(); numbers go
 * through parseInteger(), which accepts only plain decimal text inside an inclusive range.
 * controlHelp() describes the same command set for --help.
 */
#include "tools/standin/ControlCommand.h"

#include "tools/standin/StandinSettings.h"

#include <QHash>
#include <QStringList>
#include <QTextCodec>

#include <limits>

namespace standin {

namespace {

using Remote = xanoIpc::RemoteConnectionMessage;

// Words are separated by blanks; double quotes keep blanks inside a word and
// take \" and \\ as escapes: message="Please allow this".
bool splitWords(const QString& line, QStringList& words, QString& error)
{
    // inWord marks a word as begun even while it is still empty, so a bare pair of quotes yields
    // an empty word; quoted is true between an opening and a closing quote.
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted) {
            // Inside quotes a backslash escapes only a following double quote or backslash; any
            // other backslash is kept, so "a\b" gives a\b.
            if (c == QLatin1Char('\\') && i + 1 < line.size()
                && (line.at(i + 1) == QLatin1Char('"') || line.at(i + 1) == QLatin1Char('\\'))) {
                word += line.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // Outside quotes only space and tab separate words, and a run of them ends the current
            // word once.
            if (inWord) {
                words << word;
                word.clear();
                inWord = false;
            }
        } else {
            inWord = true;
            // A quote may open in the middle of a word, so message="Please allow this" becomes the
            // single word message=Please allow this.
            if (c == QLatin1Char('"')) {
                quoted = true;
            } else {
                word += c;
            }
        }
    }
    // An unclosed quote fails the whole line rather than keeping a partial word.
    if (quoted) {
        error = QStringLiteral("a double quote is not closed");
        return false;
    }
    if (inWord) {
        words << word;
    }
    return true;
}

bool decodeUtf8(const QByteArray& bytes, QString& text)
{
    QTextCodec::ConverterState state;
    text = QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    // The conversion state counts invalid sequences and bytes left over from a sequence cut off at
    // the end; either one rejects the line.
    return state.invalidChars == 0 && state.remainingChars == 0;
}

// KEY=VALUE words into a table; each key at most once and one of `allowed`.
bool keyValues(const QStringList& words, const QStringList& allowed, QHash<QString, QString>& values, QString& error)
{
    for (const QString& word : words) {
        const int equals = word.indexOf(QLatin1Char('='));
        // indexOf gives -1 without an equals sign and 0 for an empty key, both rejected; only the
        // first '=' splits, so a value may contain '=' or be empty.
        if (equals <= 0) {
            error = QStringLiteral("\"%1\" is not KEY=VALUE").arg(word);
            return false;
        }
        // Keys are lowercased before both checks, so User=x matches user, and User=x next to
        // user=y counts as given twice; values keep their case.
        const QString key = word.left(equals).toLower();
        if (!allowed.contains(key)) {
            error = QStringLiteral("unknown key \"%1\" (known: %2)").arg(key, allowed.join(QStringLiteral(", ")));
            return false;
        }
        if (values.contains(key)) {
            error = QStringLiteral("\"%1\" is given twice").arg(key);
            return false;
        }
        values.insert(key, word.mid(equals + 1));
    }
    return true;
}

bool parseFlag(const QString& key, const QString& text, bool& value, QString& error)
{
    // Only the exact texts 1 and 0, or true and false in any case, are accepted; yes or 2 fail
    // with an error naming the key.
    if (text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    error = QStringLiteral("%1 takes 0 or 1, not \"%2\"").arg(key, text);
    return false;
}

// Decimal, optionally signed; nothing else.
bool parseInteger(const QString& text, qint64 minimum, qint64 maximum, qint64& value)
{
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok, 10);
    // toLongLong fails on overflow and non-digits; the trimmed() comparison rejects surrounding
    // whitespace and the '+' test a leading plus, so 42 and -7 pass while " 42" and "+42" fail.
    if (!ok || text.trimmed() != text || text.startsWith(QLatin1Char('+')) || parsed < minimum || parsed > maximum) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseMs(const QString& text, int& ms, QString& error)
{
    qint64 value = 0;
    // Zero and kMaxWaitMs are both allowed.
    if (!parseInteger(text, 0, kMaxWaitMs, value)) {
        error = QStringLiteral("\"%1\" is not a number of milliseconds from 0 to %2").arg(text).arg(kMaxWaitMs);
        return false;
    }
    ms = static_cast<int>(value);
    return true;
}

bool noMoreWords(const QStringList& words, int used, const QString& usage, QString& error)
{
    // used counts the words already consumed and the first surplus word is named, so "about now"
    // gives: unexpected "now"; usage: about.
    if (words.size() > used) {
        error = QStringLiteral("unexpected \"%1\"; usage: %2").arg(words.at(used), usage);
        return false;
    }
    return true;
}

xanoIpc::IpcMessage envelope(xanoIpc::IpcMessageType type)
{
    xanoIpc::IpcMessage message;
    message.set_type(type);
    message.set_direction(xanoIpc::QUERY);
    return message;
}

bool parseNotify(const QStringList& words, ControlCommand& command, QString& error)
{
    static const QHash<QString, xanoIpc::NotificationQuery::Notification> kinds {
        {QStringLiteral("ok"), xanoIpc::NotificationQuery::NOTIFICATION_OK},
        {QStringLiteral("network-error"), xanoIpc::NotificationQuery::NOTIFICATION_NETWORK_ERROR},
        {QStringLiteral("new-version"), xanoIpc::NotificationQuery::NOTIFICATION_AGENT_NEW_VERSION_AVAILABLE},
    };
    const QString usage = QStringLiteral("notify ok|network-error|new-version [text]");
    // The kind is matched case-insensitively; a missing or unknown kind gives the usage text.
    if (words.size() < 2 || !kinds.contains(words.at(1).toLower())) {
        error = QStringLiteral("usage: ") + usage;
        return false;
    }
    command.kind = ControlCommand::Kind::Send;
    command.message = envelope(xanoIpc::NOTIFICATION);
    xanoIpc::NotificationQuery* notification = command.message.mutable_query()->mutable_notification();
    notification->set_notification(kinds.value(words.at(1).toLower()));
    if (words.size() > 2) {
        // The text is the remaining words joined by single spaces after quotes were removed, so
        // notify ok "a  b" c sends "a  b c"; without more words no text is set.
        notification->set_text(words.mid(2).join(QLatin1Char(' ')).toStdString());
    }
    return true;
}

bool parseAuth(const QStringList& words, ControlCommand& command, QString& error)
{
    const QString usage = QStringLiteral("auth proxy HOST:PORT | auth generic");
    // value(1) yields an empty string when the word is missing, which falls through to the usage
    // error.
    const QString kind = words.value(1).toLower();
    // The message is filled before the checks; parseControlLine() discards it when a check fails.
    command.message = envelope(xanoIpc::AUTH);
    xanoIpc::AuthQuery* auth = command.message.mutable_query()->mutable_auth();
    if (kind == QLatin1String("generic")) {
        if (!noMoreWords(words, 2, usage, error)) {
            return false;
        }
        auth->set_authtype(xanoIpc::AuthQuery::AUTH_GENERIC);
        // A generic request carries an explicitly empty realm.
        auth->set_realm(std::string());
    } else if (kind == QLatin1String("proxy")) {
        if (words.size() != 3) {
            error = QStringLiteral("usage: ") + usage;
            return false;
        }
        // The agent splits the realm at every colon: one colon, a host and a port.
        const QStringList parts = words.at(2).split(QLatin1Char(':'));
        qint64 port = 0;
        // Example: host:8080 splits into two parts with port 8080 and passes, while host:0, :8080
        // and a:b:80 fail; the realm sent is the word exactly as given.
        if (parts.size() != 2 || parts.at(0).isEmpty() || !parseInteger(parts.at(1), 1, 65535, port)) {
            error = QStringLiteral("\"%1\" is not HOST:PORT with a port from 1 to 65535").arg(words.at(2));
            return false;
        }
        auth->set_authtype(xanoIpc::AuthQuery::AUTH_PROXY);
        auth->set_realm(words.at(2).toStdString());
    } else {
        error = QStringLiteral("usage: ") + usage;
        return false;
    }
    command.kind = ControlCommand::Kind::Send;
    return true;
}

bool parsePolicy(const QString& text, Remote::Policy& policy)
{
    static const QHash<QString, Remote::Policy> policies {
        {QStringLiteral("always-allow"), Remote::ALWAYS_ALLOW},
        {QStringLiteral("ask-then-allow"), Remote::ASK_THEN_ALLOW},
        {QStringLiteral("ask-then-deny"), Remote::ASK_THEN_DENY},
        {QStringLiteral("always-deny"), Remote::ALWAYS_DENY},
    };
    // Lowercasing and turning underscores into hyphens lets ASK_THEN_DENY and ask_then_deny both
    // match ask-then-deny.
    const QString name = text.toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (!policies.contains(name)) {
        return false;
    }
    policy = policies.value(name);
    return true;
}

bool parseRemote(const QStringList& words, qint64 nowSeconds, ControlCommand& command, QString& error)
{
    const QString action = words.value(1).toLower();
    // Every word after the action goes to keyValues(), which rejects any that is not KEY=VALUE.
    const QStringList arguments = words.mid(2);
    command.message = envelope(xanoIpc::REMOTE_CONNECTION);
    Remote* remote = command.message.mutable_query()->mutable_remoteconnection();
    QHash<QString, QString> values;

    if (action == QLatin1String("start")) {
        const QStringList keys {
            QStringLiteral("user"), QStringLiteral("time"), QStringLiteral("show"), QStringLiteral("endbutton")};
        if (!keyValues(arguments, keys, values, error)) {
            return false;
        }
        if (!values.contains(QStringLiteral("user"))) {
            error = QStringLiteral("usage: remote start user=NAME [time=EPOCH] [show=0|1] [endbutton=0|1]");
            return false;
        }
        // Without time= the start time is the caller's nowSeconds; a given time may be any 64-bit
        // value, negatives included.
        qint64 startTime = nowSeconds;
        if (values.contains(QStringLiteral("time"))
            && !parseInteger(values.value(QStringLiteral("time")), std::numeric_limits<qint64>::min(),
                std::numeric_limits<qint64>::max(), startTime)) {
            error = QStringLiteral("time takes a whole number, not \"%1\"").arg(values.value(QStringLiteral("time")));
            return false;
        }
        bool show = true;
        bool endButton = true;
        // parseFlag() writes its own error, so a failure returns with that message; show and
        // endbutton stay true unless given.
        if ((values.contains(QStringLiteral("show"))
                && !parseFlag(QStringLiteral("show"), values.value(QStringLiteral("show")), show, error))
            || (values.contains(QStringLiteral("endbutton"))
                && !parseFlag(
                    QStringLiteral("endbutton"), values.value(QStringLiteral("endbutton")), endButton, error))) {
            return false;
        }
        remote->set_action(Remote::START);
        remote->set_username(values.value(QStringLiteral("user")).toStdString());
        remote->set_starttime(startTime);
        remote->set_showremoteconnection(show);
        remote->set_showendsessionbutton(endButton);
    } else if (action == QLatin1String("stop")) {
        if (!noMoreWords(words, 2, QStringLiteral("remote stop"), error)) {
            return false;
        }
        remote->set_action(Remote::STOP);
    } else if (action == QLatin1String("approve")) {
        const QStringList keys {QStringLiteral("policy"), QStringLiteral("timeout"), QStringLiteral("user"),
            QStringLiteral("message"), QStringLiteral("jid"), QStringLiteral("token")};
        if (!keyValues(arguments, keys, values, error)) {
            return false;
        }
        // Every approve key is optional, and only the keys given are set on the message.
        remote->set_action(Remote::APPROVE);
        if (values.contains(QStringLiteral("policy"))) {
            // This initial value is used only as a target that parsePolicy() overwrites on
            // success.
            Remote::Policy policy = Remote::ALWAYS_ALLOW;
            if (!parsePolicy(values.value(QStringLiteral("policy")), policy)) {
                error = QStringLiteral("policy takes always-allow, ask-then-allow, ask-then-deny or always-deny, "
                                       "not \"%1\"")
                            .arg(values.value(QStringLiteral("policy")));
                return false;
            }
            remote->set_policy(policy);
        }
        if (values.contains(QStringLiteral("timeout"))) {
            qint64 timeout = 0;
            // Any value that fits 32 signed bits passes, zero and negatives included.
            if (!parseInteger(values.value(QStringLiteral("timeout")), std::numeric_limits<qint32>::min(),
                    std::numeric_limits<qint32>::max(), timeout)) {
                error = QStringLiteral("timeout takes a 32-bit whole number, not \"%1\"")
                            .arg(values.value(QStringLiteral("timeout")));
                return false;
            }
            remote->set_timeout(static_cast<qint32>(timeout));
        }
        if (values.contains(QStringLiteral("user"))) {
            remote->set_username(values.value(QStringLiteral("user")).toStdString());
        }
        if (values.contains(QStringLiteral("message"))) {
            remote->set_message(values.value(QStringLiteral("message")).toStdString());
        }
        if (values.contains(QStringLiteral("jid"))) {
            remote->set_jid(values.value(QStringLiteral("jid")).toStdString());
        }
        if (values.contains(QStringLiteral("token"))) {
            remote->set_token(values.value(QStringLiteral("token")).toStdString());
        }
    } else {
        error = QStringLiteral("usage: remote start|stop|approve ...");
        return false;
    }
    command.kind = ControlCommand::Kind::Send;
    return true;
}

bool parseHex(const QString& text, QByteArray& bytes, QString& error)
{
    QByteArray digits;
    for (const QChar c : text) {
        // Blanks can still appear here from a quoted word, as in raw "0a 1b"; they are skipped.
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            continue;
        }
        // Accepts 0 to 9 and a to f in either case; the error names the first other character.
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))) {
            error = QStringLiteral("\"%1\" is not a hex digit").arg(c);
            return false;
        }
        digits.append(static_cast<char>(c.toLatin1()));
    }
    // An empty or odd count of digits fails because bytes need pairs: raw abc is rejected, raw
    // 0a1B gives the two bytes 0x0a and 0x1b.
    if (digits.isEmpty() || digits.size() % 2 != 0) {
        error = QStringLiteral("raw takes hex digits in pairs, at least one pair");
        return false;
    }
    bytes = QByteArray::fromHex(digits);
    return true;
}

} // namespace

bool parseControlLine(const QByteArray& line, qint64 nowSeconds, ControlCommand& command, QString& error)
{
    // Reset first, so a failing line leaves a default command behind.
    command = ControlCommand();
    // Checked before any decoding or splitting work is spent on the line.
    if (line.size() > kMaxControlLineLength) {
        error = QStringLiteral("the line is longer than %1 bytes").arg(kMaxControlLineLength);
        return false;
    }
    QString text;
    if (!decodeUtf8(line, text)) {
        error = QStringLiteral("the line is not UTF-8 text");
        return false;
    }
    QStringList words;
    if (!splitWords(text, words, error)) {
        return false;
    }
    // An empty line, or one whose first word starts with #, succeeds with the default command; the
    // test runs after quote removal, so a quoted "#x" is a comment too.
    if (words.isEmpty() || words.first().startsWith(QLatin1Char('#'))) {
        return true;
    }

    // Each verb fills a separate command that is copied out only on success, so a failed parse
    // never leaves part of a command in the caller's.
    ControlCommand parsed;
    const QString verb = words.first().toLower();
    bool ok = false;
    if (verb == QLatin1String("notify")) {
        ok = parseNotify(words, parsed, error);
    } else if (verb == QLatin1String("auth")) {
        ok = parseAuth(words, parsed, error);
    } else if (verb == QLatin1String("remote")) {
        ok = parseRemote(words, nowSeconds, parsed, error);
    } else if (verb == QLatin1String("settings")) {
        ok = true;
        // Each word is one assignment and the first bad one stops the loop with its error;
        // settings alone yields a Settings command with no assignments.
        for (const QString& word : words.mid(1)) {
            if (!parseSettingAssignment(word, parsed.settings, error)) {
                ok = false;
                break;
            }
        }
        parsed.kind = ControlCommand::Kind::Settings;
    } else if (verb == QLatin1String("raw")) {
        // Words after raw are joined without separators, so raw 0 a is the single byte 0x0a.
        ok = parseHex(words.mid(1).join(QString()), parsed.bytes, error);
        parsed.kind = ControlCommand::Kind::Raw;
    } else if (verb == QLatin1String("sleep")) {
        // The comma expression sets the usage error and yields false for a wrong word count.
        ok = words.size() == 2 ? parseMs(words.at(1), parsed.ms, error)
                               : (error = QStringLiteral("usage: sleep MS"), false);
        parsed.kind = ControlCommand::Kind::Sleep;
    } else if (verb == QLatin1String("wait")) {
        // The default serves a bare wait; parseMs() overwrites it when a value is given.
        parsed.ms = kDefaultConnectionWaitMs;
        ok = words.size() == 1 || (words.size() == 2 && parseMs(words.at(1), parsed.ms, error));
        // A bad value already carries parseMs()'s error; only three or more words reach the usage
        // text here.
        if (!ok && error.isEmpty()) {
            error = QStringLiteral("usage: wait [MS]");
        }
        parsed.kind = ControlCommand::Kind::WaitForAgent;
    } else if (verb == QLatin1String("about") || verb == QLatin1String("drop") || verb == QLatin1String("quit")) {
        // These verbs take no arguments; the usage in an error is the lowercased verb.
        ok = noMoreWords(words, 1, verb, error);
        parsed.kind = verb == QLatin1String("about") ? ControlCommand::Kind::About
            : verb == QLatin1String("drop")          ? ControlCommand::Kind::Drop
                                                     : ControlCommand::Kind::Quit;
    } else {
        // ok stays false, so the line fails with this error.
        error = QStringLiteral("unknown command \"%1\" (see --help)").arg(words.first());
    }
    if (!ok) {
        return false;
    }
    command = parsed;
    return true;
}

QString controlHelp()
{
    // Nothing checks this text against the parsers above, so a command or key added there needs
    // its line here too.
    return QStringLiteral(
        "Control commands, one per line, from standard input and from --script FILE:\n"
        "  notify ok|network-error|new-version [text]\n"
        "      send a notification, with the rest of the line as its text\n"
        "  auth proxy HOST:PORT        ask the agent for proxy credentials\n"
        "  auth generic                send a generic credential request (the agent ignores it)\n"
        "  remote start user=NAME [time=EPOCH] [show=0|1] [endbutton=0|1]\n"
        "      announce a remote session (time: now; show and endbutton: 1 unless given)\n"
        "  remote stop                 end the remote session\n"
        "  remote approve [policy=NAME] [timeout=N] [user=NAME] [message=TEXT] [jid=X] [token=Y]\n"
        "      ask the user to approve a session; fields not given are not sent\n"
        "      policy: always-allow, ask-then-allow, ask-then-deny, always-deny\n"
        "  settings [KEY=VALUE ...]    change the settings record, save it and push it to the agent\n"
        "      keys: isShowTrayIcon, isAutoUpdate, isUseProxy, proxyHost, proxyPort,\n"
        "      isUseProxyAuthorization, proxyUser, proxyPassword, isEnableServiceDesk,\n"
        "      isFollowLoginSwitch; booleans take 1/0/true/false\n"
        "  about                       send the About data unasked\n"
        "  drop                        close the agent's connection\n"
        "  raw HEX                     send these bytes as they are, without a frame around them\n"
        "  sleep MS                    pause this channel\n"
        "  wait [MS]                   pause this channel until an agent is connected (at most MS,\n"
        "                              default 60000)\n"
        "  quit                        end the stand-in\n"
        "Values with blanks go in double quotes: message=\"Please allow\". Lines starting with #\n"
        "are comments. A bad line is reported on standard error and changes nothing.\n"
        "Lines that find no agent connected are reported the same way; settings are still changed.\n");
}

} // namespace standin
