#pragma once
// The logger's WiFi beacon: {"beacon": {"ip": [...]}} sent by UDP once a
// second while the logger runs, so the application finds the addresses it
// can connect to.
#include <QHostAddress>
#include <QUdpSocket>
#include <string>
#include <vector>

#include "core/clock.h"

namespace dravik::sim {

class SimDevice;

class BeaconSender {
  public:
    // `listen` is the TCP address the logger serves; for "any" every IPv4
    // address of the machine is announced.
    BeaconSender(SimDevice& device, QHostAddress target, quint16 port, const QHostAddress& listen);
    ~BeaconSender();
    void start();
    // The datagram's text.
    std::string message() const;

  private:
    void send();

    SimDevice& device_;
    QHostAddress target_;
    quint16 port_;
    std::vector<std::string> addresses_;
    QUdpSocket socket_;
    TimerId timer_ = 0;
};

}  // namespace dravik::sim
