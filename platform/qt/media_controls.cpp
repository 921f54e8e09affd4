// MPRIS 2 over Qt D-Bus. One object at /org/mpris/MediaPlayer2 answers both of its interfaces and the
// properties interface by hand (a virtual object: no moc). Calls may be handed to us on Qt's bus
// thread; each is answered later, on the GUI thread, where the published state lives.
#include "platform/media_controls.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <unistd.h>

#include "platform/qt/gui_internal.h"

namespace {

const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString rootInterface = QStringLiteral("org.mpris.MediaPlayer2");
const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// The name registered first; a second instance falls back to this name with ".instance" and its
// process id appended.
const QString busNameBase = QStringLiteral("org.mpris.MediaPlayer2.tundrel");

// The last values published. The publish functions compare against it so that a change signal goes
// out only on a real change, and answer builds every property reply from it.
struct Published {
    QString identity, desktopEntry;
    DesktopPlayback playback = DesktopPlayback::stopped;
    DesktopTrack track;
    double volume = 0;
    bool canGoNext = false, canGoPrevious = false;
};

class MprisObject;
MprisObject* object = nullptr;
QString busName;
Published state;
// Requests queued by answer on the GUI thread, each with its own desktop window event, and taken
// in order by takeDesktopRequest.
std::deque<DesktopRequestDetails> requests;

// Any playback state other than playing is reported as "Stopped".
QString playbackText() {
    return state.playback == DesktopPlayback::playing ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

// The track id is always the fixed no-track path. Artist is sent as a one-element string list.
// Title falls back to the station only when both title and artist are empty: station "S" with no
// title or artist gives title "S", but artist "A" with no title gives no title at all.
QVariantMap metadata() {
    QVariantMap map;
    // A radio has no tracks to address: MPRIS names a fixed path for "no track".
    map[QStringLiteral("mpris:trackid")] =
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
    const DesktopTrack& t = state.track;
    if (!t.station.empty()) map[QStringLiteral("xesam:album")] = toQString(t.station);
    if (!t.artist.empty()) map[QStringLiteral("xesam:artist")] = QStringList{toQString(t.artist)};
    // Without an announced title the station names what plays, as the screen's station line does.
    Text title = t.title.empty() && t.artist.empty() ? t.station : t.title;
    if (!title.empty()) map[QStringLiteral("xesam:title")] = toQString(title);
    return map;
}

// CanQuit is true because Quit is queued as a request. CanRaise is false even though Raise is
// answered with an empty reply.
QVariantMap rootProperties() {
    return {
        {QStringLiteral("CanQuit"), true},
        {QStringLiteral("CanRaise"), false},
        {QStringLiteral("HasTrackList"), false},
        {QStringLiteral("Identity"), state.identity},
        {QStringLiteral("DesktopEntry"), state.desktopEntry},
        {QStringLiteral("SupportedUriSchemes"), QStringList()},
        {QStringLiteral("SupportedMimeTypes"), QStringList()},
    };
}

// Rate is fixed at 1.0, Position is always 0 and CanSeek is false, matching the replies answer
// gives to Seek and SetPosition.
QVariantMap playerProperties() {
    return {
        {QStringLiteral("PlaybackStatus"), playbackText()},
        {QStringLiteral("Rate"), 1.0},
        {QStringLiteral("MinimumRate"), 1.0},
        {QStringLiteral("MaximumRate"), 1.0},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Volume"), state.volume},
        {QStringLiteral("Position"), QVariant::fromValue<qlonglong>(0)},
        {QStringLiteral("CanGoNext"), state.canGoNext},
        {QStringLiteral("CanGoPrevious"), state.canGoPrevious},
        {QStringLiteral("CanPlay"), true},
        // No pause on a radio: Pause stops, so shells may offer it.
        {QStringLiteral("CanPause"), true},
        {QStringLiteral("CanSeek"), false},
        {QStringLiteral("CanControl"), true},
    };
}

// Qt places this fragment into its own node element when it calls introspect. answer wraps it in a
// full document with the DTD header when an Introspectable call reaches it directly. Rate and
// Volume are declared writable; a Set of Rate is accepted and ignored.
const char* introspection = R"(
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="data" type="s" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get">
      <arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="GetAll">
      <arg name="interface" type="s" direction="in"/><arg name="values" type="a{sv}" direction="out"/>
    </method>
    <method name="Set">
      <arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="in"/>
    </method>
    <signal name="PropertiesChanged">
      <arg name="interface" type="s"/><arg name="changed" type="a{sv}"/><arg name="invalidated" type="as"/>
    </signal>
  </interface>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/><arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
)";

// Pairs each queued request with one desktop event, so the waiting window loop wakes and can take
// it. The volume is only meaningful for setVolume.
void request(DesktopRequest kind, double volume = 0) {
    requests.push_back({kind, volume});
    queueEvent(WindowEvent{EventKind::desktop});
}

QDBusMessage errorFor(const QDBusMessage& call, const QString& text) {
    return call.createErrorReply(QDBusError::InvalidArgs, text);
}

// On the GUI thread: the answer to one call, after queueing what it asks of the player.
QDBusMessage answer(const QDBusMessage& call) {
    // Dispatch order: Introspectable first, then Properties, then the player and root methods by
    // member name alone, whatever interface the call names.
    const QString member = call.member();
    const QList<QVariant> args = call.arguments();
    if (call.interface() == QLatin1String("org.freedesktop.DBus.Introspectable"))
        return call.createReply(QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object "
                                               "Introspection 1.0//EN\" \"http://www.freedesktop.org/standards/"
                                               "dbus/1.0/introspect.dtd\">\n<node>") +
                                QString::fromLatin1(introspection) + QStringLiteral("</node>\n"));
    if (call.interface() == propertiesInterface) {
        // The first argument names the interface. An unknown one yields an empty map, so GetAll
        // answers an empty dictionary and Get answers "No such property".
        QString iface = args.value(0).toString();
        QVariantMap all = iface == rootInterface     ? rootProperties()
                          : iface == playerInterface ? playerProperties()
                                                     : QVariantMap();
        if (member == QLatin1String("GetAll")) return call.createReply(QVariant(all));
        QString name = args.value(1).toString();
        if (member == QLatin1String("Get")) {
            if (!all.contains(name)) return errorFor(call, QStringLiteral("No such property"));
            return call.createReply(QVariant::fromValue(QDBusVariant(all.value(name))));
        }
        if (member == QLatin1String("Set")) {
            if (iface == playerInterface && name == QLatin1String("Volume")) {
                bool ok = false;
                // The value arrives wrapped in a variant. It is clamped, not rejected: 1.7 asks
                // for 1.0 and -0.2 asks for 0.0. The published volume changes only when the player
                // later calls publishDesktopVolume.
                double v = args.value(2).value<QDBusVariant>().variant().toDouble(&ok);
                if (!ok || std::isnan(v)) return errorFor(call, QStringLiteral("Volume is a number"));
                // Below zero is silence; the engine goes no louder than full.
                request(DesktopRequest::setVolume, v < 0 ? 0.0 : v > 1 ? 1.0 : v);
                return call.createReply();
            }
            // Only rate 1.0 exists, so any rate written is accepted without effect.
            if (iface == playerInterface && name == QLatin1String("Rate")) return call.createReply();
            // Every other property, including those of an unknown interface, is refused as
            // read-only.
            return call.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("Read-only"));
        }
        return call.createErrorReply(QDBusError::UnknownMethod, member);
    }
    // Each of these members only queues its request and answers empty at once; the player acts on
    // it later.
    static const std::pair<const char*, DesktopRequest> methods[] = {
        {"Play", DesktopRequest::play},           {"Pause", DesktopRequest::pause},
        {"PlayPause", DesktopRequest::playPause}, {"Stop", DesktopRequest::stop},
        {"Next", DesktopRequest::next},           {"Previous", DesktopRequest::previous},
        {"Quit", DesktopRequest::quit},
    };
    for (const auto& [name, kind] : methods)
        if (member == QLatin1String(name)) {
            request(kind);
            return call.createReply();
        }
    // Raise, Seek, SetPosition and OpenUri: nothing to do on a radio that is always shown.
    if (member == QLatin1String("Raise") || member == QLatin1String("Seek") ||
        member == QLatin1String("SetPosition") || member == QLatin1String("OpenUri"))
        return call.createReply();
    // Any other member is reported as unknown.
    return call.createErrorReply(QDBusError::UnknownMethod, member);
}

// Registered as a virtual object, so it receives every call made on the object path without
// generated adaptor code.
class MprisObject : public QDBusVirtualObject {
  public:
    using QDBusVirtualObject::QDBusVirtualObject;
    QString introspect(const QString&) const override { return QString::fromLatin1(introspection); }
    // Messages other than method calls are left to Qt. A call is marked for a delayed reply, and
    // copies of the message and connection are captured by value. The reply is built and sent by a
    // queued call on qApp, so answer and the shared state are only touched on the GUI thread even
    // when this runs on the bus thread.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        message.setDelayedReply(true);
        QDBusConnection bus = connection;
        QMetaObject::invokeMethod(
            qApp, [message, bus]() mutable { bus.send(answer(message)); }, Qt::QueuedConnection);
        return true;
    }
};

// Does nothing before start or when nothing changed. The invalidated list is always empty, since
// every changed value is sent in full.
void signalChanged(const QString& iface, const QVariantMap& changed) {
    if (!object || changed.isEmpty()) return;
    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, propertiesInterface, QStringLiteral("PropertiesChanged"));
    signal << iface << QVariant(changed) << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

// libdbus would otherwise start a bus of its own (X11 autolaunch) when the desktop has none.
bool sessionBusAnnounced() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && *runtime &&
           QFileInfo(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus")).exists();
}

} // namespace

// Returns true at once if already started. It returns false when there is no application object,
// no announced session bus or no connection. The object is registered before any bus name, so the
// name only appears once the object can answer. A failure at either step undoes the object
// registration, and a second failed name does the same.
bool startDesktopControls(const Text& identity, const Text& desktopEntry) {
    if (object || !qApp || !sessionBusAnnounced()) return object != nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    state.identity = toQString(identity);
    state.desktopEntry = toQString(desktopEntry);
    object = new MprisObject(qApp);
    if (!bus.registerVirtualObject(objectPath, object)) {
        delete object;
        object = nullptr;
        return false;
    }
    // A second radio running at once registers under an instance name of its own.
    busName = busNameBase;
    if (!bus.registerService(busName)) {
        // With process id 4242, for example, the name is the base name followed by
        // ".instance4242".
        busName = busNameBase + QStringLiteral(".instance") + QString::number(::getpid());
        if (!bus.registerService(busName)) {
            bus.unregisterObject(objectPath);
            delete object;
            object = nullptr;
            return false;
        }
    }
    return true;
}

// Releases the bus name before the object, then drops any requests not yet taken.
void stopDesktopControls() {
    if (!object) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(busName);
    bus.unregisterObject(objectPath);
    delete object;
    object = nullptr;
    requests.clear();
}

// Hands out requests in arrival order; an empty queue gives a default DesktopRequestDetails.
DesktopRequestDetails takeDesktopRequest() {
    if (requests.empty()) return {};
    DesktopRequestDetails next = requests.front();
    requests.pop_front();
    return next;
}

void publishDesktopPlayback(DesktopPlayback playback) {
    if (playback == state.playback) return;
    state.playback = playback;
    signalChanged(playerInterface, {{QStringLiteral("PlaybackStatus"), playbackText()}});
}

// Compares only station, artist and title, so a track that differs in nothing else sends no
// signal.
void publishDesktopTrack(const DesktopTrack& track) {
    if (track.station == state.track.station && track.artist == state.track.artist &&
        track.title == state.track.title)
        return;
    state.track = track;
    signalChanged(playerInterface, {{QStringLiteral("Metadata"), metadata()}});
}

void publishDesktopVolume(double volume) {
    // Exact comparison: any difference at all, however small, is published.
    if (volume == state.volume) return;
    state.volume = volume;
    signalChanged(playerInterface, {{QStringLiteral("Volume"), volume}});
}

void publishDesktopNavigation(bool canGoNext, bool canGoPrevious) {
    if (canGoNext == state.canGoNext && canGoPrevious == state.canGoPrevious) return;
    state.canGoNext = canGoNext;
    state.canGoPrevious = canGoPrevious;
    // Both flags go out in one signal even when only one of them changed.
    signalChanged(playerInterface, {{QStringLiteral("CanGoNext"), canGoNext},
                                    {QStringLiteral("CanGoPrevious"), canGoPrevious}});
}
