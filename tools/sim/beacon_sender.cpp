/*
 * Collects the addresses to announce once, at construction, and then sends them as a JSON datagram
 * each time the device's clock fires the interval set by start().
 */
#include "sim/beacon_sender.h"

#include <QNetworkInterface>
#include <nlohmann/json.hpp>

#include "sim/sim_device.h"

namespace dravik::sim {

BeaconSender::BeaconSender(SimDevice& device, QHostAddress target, quint16 port,
                           const QHostAddress& listen)
    : device_(device), target_(std::move(target)), port_(port) {
    if (listen == QHostAddress::Any || listen == QHostAddress::AnyIPv4) {
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) {
                addresses_.push_back(a.toString().toStdString());
            }
        }
        // A machine with only loopback still announces an address, so the list is never empty.
        if (addresses_.empty()) addresses_.push_back("127.0.0.1");
    } else {
        addresses_.push_back(listen.toString().toStdString());
    }
}

BeaconSender::~BeaconSender() {
    // The timer's callback holds this object's pointer, so it must not outlive the object. A zero
    // id means start() never ran.
    if (timer_) device_.clock().cancel(timer_);
}

void BeaconSender::start() {
    // Call this once: timer_ holds a single id, and the destructor cancels only that one.
    timer_ = device_.clock().schedule_interval(1000, [this]() { send(); });
}

std::string BeaconSender::message() const {
    return nlohmann::json{{"beacon", {{"ip", addresses_}}}}.dump();
}

void BeaconSender::send() {
    // A logger that restarts or sits in its bootloader has no WiFi.
    if (device_.mode() != SimDevice::Mode::logger || device_.faults().mute) return;
    const std::string text = message();
    socket_.writeDatagram(text.data(), static_cast<qint64>(text.size()), target_, port_);
}

}  // namespace dravik::sim
