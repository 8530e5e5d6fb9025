// The agent's icon as a StatusNotifierItem: on a private session bus the
// test plays the desktop's watcher and host, and reads the item and its menu
// over D-Bus as a desktop's panel does. The agent still runs on a display of
// the test's own, as the xcb platform needs one.

#include "PrivateDBus.h"
#include "TestWait.h"
#include "TrayTest.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFont>
#include <QPainter>
#include <QVariantMap>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace traytest;
using testsupport::waitUntil;

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// What the desktop's watcher keeps: the items and hosts registered with it.
class Watcher : public QObject
{
    Q_OBJECT
public:
    QStringList items;
    QStringList hosts;
};

// The watcher's interface, as much of it as an item needs to find a host.
class WatcherAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)

public:
    explicit WatcherAdaptor(Watcher* watcher)
        : QDBusAbstractAdaptor(watcher)
        , m_watcher(watcher)
    { }

    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const { return m_watcher->items; }

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
    {
        // An item may name only its object path on the caller's connection.
        const QString name = service.startsWith(QLatin1Char('/')) ? message.service() : service;
        m_watcher->items << name;
        emit StatusNotifierItemRegistered(name);
    }
    void RegisterStatusNotifierHost(const QString& service)
    {
        m_watcher->hosts << service;
        emit StatusNotifierHostRegistered();
    }

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierItemUnregistered(const QString& service);
    void StatusNotifierHostRegistered();

private:
    Watcher* m_watcher;
};

// One entry of the exported menu, with the properties a host draws it by.
struct MenuEntry
{
    int id = 0;
    QString label;
    bool separator = false;
    bool visible = true;
    bool enabled = true;
};

// The entries, one text each: the label as exported ('_' marks the
// mnemonic), "---" for a separator, and what differs from the default.
QStringList describe(const QVector<MenuEntry>& entries)
{
    QStringList texts;
    for (const MenuEntry& entry : entries) {
        QString text = entry.separator ? QStringLiteral("---") : entry.label;
        if (!entry.visible) {
            text += QStringLiteral(" (hidden)");
        }
        // A host never shows a hidden entry, enabled or not.
        if (entry.visible && !entry.enabled) {
            text += QStringLiteral(" (disabled)");
        }
        texts << text;
    }
    return texts;
}

// ARGB32 pixmaps in network byte order, as the item exports its icons.
QVector<QImage> pixmapsOf(const QDBusArgument& argument)
{
    QVector<QImage> images;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        if (width <= 0 || height <= 0 || bytes.size() != width * height * 4) {
            continue;
        }
        QImage image(width, height, QImage::Format_ARGB32);
        const auto* pixel = reinterpret_cast<const uchar*>(bytes.constData());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x, pixel += 4) {
                image.setPixel(x, y, qRgba(pixel[1], pixel[2], pixel[3], pixel[0]));
            }
        }
        images << image;
    }
    argument.endArray();
    return images;
}

// What the item shows at one moment.
struct ItemState
{
    QString status;
    QString toolTip;
    QImage icon;
    QVector<MenuEntry> menu;
};

class StatusNotifierTray : public TrayTest
{
protected:
    void SetUp() override
    {
        TrayTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        QString error;
        ASSERT_TRUE(m_bus.start(&error)) << error;
        m_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("tray-test-watcher")));
        ASSERT_TRUE(m_connection->isConnected()) << m_connection->lastError().message();
        new WatcherAdaptor(&m_watcher);
        ASSERT_TRUE(m_connection->registerObject(
            QStringLiteral("/StatusNotifierWatcher"), &m_watcher, QDBusConnection::ExportAdaptors));
        ASSERT_TRUE(m_connection->registerService(kWatcherService));
        agent = startAgent(m_bus.address());
    }

    void TearDown() override
    {
        if (agent && agent->isRunning()) {
            agent->kill();
        }
        if (m_connection) {
            m_connection->unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
            m_connection.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("tray-test-watcher"));
        }
    }

    // The service of the agent's item once it has registered; empty when it does not.
    QString waitForItem()
    {
        waitUntil([&] { return !m_watcher.items.isEmpty() || !agent->isRunning(); }, scaledMs(15000));
        return m_watcher.items.value(0);
    }

    // Calls the agent while answering its own calls to the watcher meanwhile.
    QDBusMessage call(
        const QString& path, const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(m_item, path, interface, method);
        message.setArguments(arguments);
        return m_connection->call(message, QDBus::BlockWithGui, scaledMs(5000));
    }

    QVariant property(const QString& name)
    {
        const QDBusMessage reply = call(QStringLiteral("/StatusNotifierItem"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {kItemInterface, name});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return QVariant();
        }
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // The top level of the exported menu, in its order.
    QVector<MenuEntry> menu()
    {
        QVector<MenuEntry> entries;
        const QDBusMessage reply
            = call(m_menuPath, kMenuInterface, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
            return entries;
        }
        // (revision, (id, properties, children)): the root's children are the entries.
        const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
        int rootId = 0;
        QVariantMap rootProperties;
        root.beginStructure();
        root >> rootId >> rootProperties;
        root.beginArray();
        while (!root.atEnd()) {
            QDBusVariant child;
            root >> child;
            const QDBusArgument item = child.variant().value<QDBusArgument>();
            MenuEntry entry;
            QVariantMap properties;
            item.beginStructure();
            item >> entry.id >> properties;
            // Sub-menus are not expected; their entries are skipped.
            item.beginArray();
            while (!item.atEnd()) {
                QDBusVariant skipped;
                item >> skipped;
            }
            item.endArray();
            item.endStructure();
            entry.label = properties.value(QStringLiteral("label")).toString();
            entry.separator = properties.value(QStringLiteral("type")).toString() == QLatin1String("separator");
            entry.visible = properties.value(QStringLiteral("visible"), true).toBool();
            entry.enabled = properties.value(QStringLiteral("enabled"), true).toBool();
            entries << entry;
        }
        root.endArray();
        root.endStructure();
        return entries;
    }

    ItemState state()
    {
        ItemState now;
        now.status = property(QStringLiteral("Status")).toString();
        // (icon name, pixmaps, title, description): the desktop shows the title.
        const QDBusArgument toolTip = property(QStringLiteral("ToolTip")).value<QDBusArgument>();
        if (toolTip.currentType() == QDBusArgument::StructureType) {
            QString iconName;
            QString title;
            QString description;
            toolTip.beginStructure();
            toolTip >> iconName;
            pixmapsOf(toolTip);
            toolTip >> title >> description;
            toolTip.endStructure();
            now.toolTip = title;
        }
        // The largest of the pixmaps, as a host picks for its panel.
        const QVector<QImage> pixmaps = pixmapsOf(property(QStringLiteral("IconPixmap")).value<QDBusArgument>());
        for (const QImage& pixmap : pixmaps) {
            if (pixmap.width() > now.icon.width()) {
                now.icon = pixmap;
            }
        }
        now.menu = menu();
        return now;
    }

    // Waits until the item shows `toolTip` and `menu`; the last state seen.
    ItemState waitForState(const QString& toolTip, const QStringList& menuTexts)
    {
        ItemState now;
        waitUntil(
            [&] {
                now = state();
                return now.toolTip == toolTip && describe(now.menu) == menuTexts;
            },
            scaledMs(15000));
        return now;
    }

    // Whether `exported` is the agent's picture `name` at its size. The
    // export carries straight colours that the toolkit took back from
    // premultiplied ones, so faint pixels may differ by a rounding step.
    static bool isIcon(const QImage& exported, const char* name)
    {
        const QImage expected = trayIcon(name)
                                    .scaled(exported.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage shown = exported.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (shown.isNull() || shown.size() != expected.size()) {
            return false;
        }
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                if (qAlpha(a) != qAlpha(b) || std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1
                    || std::abs(qBlue(a) - qBlue(b)) > 1) {
                    return false;
                }
            }
        }
        return true;
    }

    bool click(const QVector<MenuEntry>& entries, const QString& label)
    {
        for (const MenuEntry& entry : entries) {
            if (entry.label == label) {
                const QDBusMessage reply = call(m_menuPath, kMenuInterface, QStringLiteral("Event"),
                    {entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
                return reply.type() == QDBusMessage::ReplyMessage;
            }
        }
        return false;
    }

    std::unique_ptr<ChildProcess> agent;
    QString m_item;
    QString m_menuPath;

private:
    testsupport::PrivateDBus m_bus;
    std::unique_ptr<QDBusConnection> m_connection;
    Watcher m_watcher;
};

// Draws what the item exports, as a panel would show it: the icon, its
// tooltip and the menu's visible entries, disabled ones greyed.
QImage drawExported(const QVector<QPair<QString, ItemState>>& states)
{
    constexpr int kColumn = 290;
    constexpr int kMargin = 14;
    constexpr int kRow = 24;
    int rows = 0;
    for (const auto& state : states) {
        const auto& menu = state.second.menu;
        rows = std::max(rows,
            static_cast<int>(std::count_if(menu.begin(), menu.end(), [](const MenuEntry& e) { return e.visible; })));
    }
    QImage picture(kMargin + states.size() * (kColumn + kMargin), 140 + rows * kRow, QImage::Format_ARGB32);
    picture.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    int x = kMargin;
    for (const auto& state : states) {
        const ItemState& item = state.second;
        QFont bold = font;
        bold.setBold(true);
        painter.setFont(bold);
        painter.setPen(Qt::black);
        painter.drawText(QRect(x, 8, kColumn, 20), Qt::AlignLeft | Qt::AlignVCenter, state.first);
        painter.setFont(font);
        // The panel: the icon at twice its size, and the tooltip beside it.
        painter.fillRect(QRect(x, 34, kColumn, 40), QColor(0x30, 0x34, 0x3a));
        painter.drawImage(QRect(x + 6, 38, 32, 32), item.icon);
        painter.setPen(Qt::white);
        painter.drawText(QRect(x + 46, 34, kColumn - 50, 40), Qt::AlignLeft | Qt::AlignVCenter, item.toolTip);
        // The menu.
        int y = 84;
        QVector<MenuEntry> visible;
        for (const MenuEntry& entry : item.menu) {
            if (entry.visible) {
                visible << entry;
            }
        }
        const QRect box(x, y, kColumn, visible.size() * kRow + 8);
        painter.fillRect(box, Qt::white);
        painter.setPen(QColor(0xa0, 0xa0, 0xa0));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        y += 4;
        for (const MenuEntry& entry : visible) {
            if (entry.separator) {
                painter.setPen(QColor(0xc8, 0xc8, 0xc8));
                painter.drawLine(x + 8, y + kRow / 2, x + kColumn - 8, y + kRow / 2);
            } else {
                QString label = entry.label;
                label.remove(QLatin1Char('_'));
                painter.setPen(entry.enabled ? Qt::black : QColor(0x9a, 0x9a, 0x9a));
                painter.drawText(QRect(x + 16, y, kColumn - 24, kRow), Qt::AlignLeft | Qt::AlignVCenter, label);
            }
            y += kRow;
        }
        x += kColumn + kMargin;
    }
    painter.setPen(QColor(0x50, 0x50, 0x50));
    QFont small = font;
    small.setPixelSize(11);
    painter.setFont(small);
    painter.drawText(QRect(kMargin, picture.height() - 34, picture.width() - 2 * kMargin, 30),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
        QStringLiteral("Drawn by the tray test from what the agent exports over D-Bus: the item's icon pixmap and "
                       "tooltip, and its menu's entries (com.canonical.dbusmenu)."));
    return picture;
}

TEST_F(StatusNotifierTray, ItemFollowsTheLinkAndItsMenuReachesTheDaemon)
{
    m_item = waitForItem();
    ASSERT_FALSE(m_item.isEmpty()) << "no item registered" << agent->describe();
    m_menuPath = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    ASSERT_FALSE(m_menuPath.isEmpty()) << "the item names no menu";

    waitForLinkUp(*agent);
    ASSERT_FALSE(HasFatalFailure());
    // The portal entry went with the first disconnected state; tickets are on in the stand-in's settings.
    const QStringList linked {QStringLiteral("Open TAVRIN portal (hidden)"), QStringLiteral("Submit ticket..."),
        QStringLiteral("---"), QStringLiteral("_Options..."), QStringLiteral("_About"), QStringLiteral("---"),
        QStringLiteral("Show session info (hidden)"), QStringLiteral("Quit")};
    const ItemState up = waitForState(QStringLiteral("VORNMARK Client - Communication"), linked);
    EXPECT_EQ(up.toolTip, QStringLiteral("VORNMARK Client - Communication"));
    EXPECT_EQ(describe(up.menu), linked);
    EXPECT_EQ(up.status, QStringLiteral("Active"));
    EXPECT_TRUE(isIcon(up.icon, "normal_16.png")) << "exported " << up.icon.width() << "x" << up.icon.height();
    EXPECT_FALSE(isIcon(up.icon, "offline_16.png"));

    // About through the menu, as a host forwards a click.
    ASSERT_TRUE(click(up.menu, QStringLiteral("_About")));
    EXPECT_FALSE(waitForCommand(QStringLiteral("COMMAND_ABOUT_BOX_INFO"), scaledMs(10000)).isEmpty())
        << agent->describe();
    EXPECT_FALSE(standin.waitForMessage("out", QStringLiteral("ABOUT_INFO"), scaledMs(10000)).isEmpty());
    EXPECT_TRUE(waitUntil(
        [&] {
            return !display
                        .search({QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                    QStringLiteral("^About VORNMARK TAVRIN Agent$")},
                            scaledMs(5000))
                        .isEmpty();
        },
        scaledMs(10000)))
        << "the About dialog opened on the display";

    // The daemon goes away: offline icon, the link's tooltip, tickets disabled.
    const quint16 port = standin.port();
    standin.command("quit");
    ASSERT_TRUE(standin.waitForExit(scaledMs(10000)));
    const QStringList unlinked {QStringLiteral("Open TAVRIN portal (hidden)"),
        QStringLiteral("Submit ticket... (disabled)"), QStringLiteral("---"), QStringLiteral("_Options..."),
        QStringLiteral("_About"), QStringLiteral("---"), QStringLiteral("Show session info (hidden)"),
        QStringLiteral("Quit")};
    const ItemState down = waitForState(QStringLiteral("Connecting to server..."), unlinked);
    EXPECT_EQ(down.toolTip, QStringLiteral("Connecting to server..."));
    EXPECT_EQ(describe(down.menu), unlinked);
    EXPECT_EQ(down.status, QStringLiteral("Active"));
    EXPECT_TRUE(isIcon(down.icon, "offline_16.png"));

    // Back within one connect period: the normal state again.
    StandinProcess restarted;
    QString error;
    ASSERT_TRUE(restarted.start({QStringLiteral("--port"), QString::number(port)}, scaledMs(10000), &error)) << error;
    ASSERT_FALSE(restarted.waitForEvent(QStringLiteral("connected"), scaledMs(12000)).isEmpty()) << agent->describe();
    const ItemState again = waitForState(QStringLiteral("VORNMARK Client - Communication"), linked);
    EXPECT_EQ(describe(again.menu), linked);
    EXPECT_TRUE(isIcon(again.icon, "normal_16.png"));

    savePicture(drawExported({{QStringLiteral("Link up"), up}, {QStringLiteral("Link down"), down}}),
        QStringLiteral("tray-statusnotifier.png"));
    stopAgent(*agent);
}

} // namespace

#include "test_tray_sni.moc"
