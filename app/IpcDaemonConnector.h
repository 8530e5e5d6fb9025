#pragma once

#include <string>

class QDBusAbstractInterface;

// A second road to the management daemon, beside the TCP link: asks the
// daemon's D-Bus service "com.vornmark.qozdaemonconnector" on the system bus
// for the command address, the hardware identifier and the enrolment state.
//
// One proxy is cached for all connectors. It is bound to the process that
// owned the service name at look-up, as a connection would be, and is looked
// up again once that process has left the bus, after a failed call, or when a
// connector is constructed or releaseCmdAgent() is called. Every call blocks
// the calling thread, at most a few seconds.
class IpcDaemonConnector
{
public:
    // Drops the cached proxy.
    IpcDaemonConnector();

    // The cached proxy, or null when the service is not on the bus.
    QDBusAbstractInterface* qozDaemonConnector();

    // Store the answer as UTF-8. False, with `out` empty, when the answer
    // holds no text; false, with `out` untouched, without a service.
    bool getCommandURL(std::string& out);
    bool getHardwareUUID(std::string& out);
    bool isEnrolled();
};

// Drops the cached proxy; the next query looks the service up again.
void releaseCmdAgent();
