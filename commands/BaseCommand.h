#pragma once

#include <QString>

class MarvikMessage;

// Base of every command towards the daemon: where it goes, whether it repeats,
// what becomes of it when it cannot be delivered, and the wrapper it sends.
// Plain heap objects; whoever holds one (in the end the command director)
// deletes it through this base.
//
// Defined wholly in this header: the transmitter in ipc/, below this folder,
// drives commands through this interface without linking the commands.
class BaseCommand
{
public:
    // What a command whose send failed becomes: any value but 0 drops it.
    enum TDelivery : qint32 {
        DeliveryGuaranteed = 0,
        DeliveryBestEffort = 1,
    };

    // getReceiverType() values.
    enum ReceiverType : int {
        // Sent to the daemon through the transmitter.
        ReceiverTransmitter = 1,
        // Prepared on the global thread pool by the director, never sent.
        ReceiverConcurrent = 2,
    };

    BaseCommand() = default;
    virtual ~BaseCommand() = default;

    BaseCommand(const BaseCommand&) = delete;
    BaseCommand& operator=(const BaseCommand&) = delete;

    // Called once by the builder right after construction, before filling in.
    virtual void init() { }
    // Prepares the command just before it goes out; false: nothing to send.
    virtual bool beforeSend() { return true; }
    virtual void afterSend() { }
    // The wrapper to send; the command keeps it.
    virtual const MarvikMessage* getMessage() const = 0;

    virtual void makeCommandPeriodic(const QString& name, unsigned interval)
    {
        periodicName = name;
        periodicInterval = interval;
        periodic = true;
    }
    // In director ticks.
    virtual unsigned getPeriodicInterval() { return periodicInterval; }
    virtual void changePeriodicInterval(unsigned interval) { periodicInterval = interval; }
    virtual QString getPeriodicCommandName() const { return periodicName; }
    virtual bool isPeriodicCommand() const { return periodic; }
    // True when a failed send drops the command.
    virtual bool getDeliveryPriority() const { return delivery != DeliveryGuaranteed; }
    virtual void setDeliveryPriority(BaseCommand::TDelivery value) { delivery = value; }
    // A config command configures the transmitter instead of being sent.
    virtual bool isConfigCommand() const { return configCommand; }
    virtual void setConfigCommand(bool value) { configCommand = value; }
    virtual int getReceiverType() const = 0;

private:
    QString periodicName;
    quint32 periodicInterval = 0;
    TDelivery delivery = DeliveryGuaranteed;
    bool configCommand = false;
    bool periodic = false;
};
