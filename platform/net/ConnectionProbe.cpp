/*
 * Reduces Qt's interface list to plain records and decides from those alone, so the rule can be
 * tested without real network hardware.
 */
#include "platform/net/ConnectionProbe.h"

#include <QNetworkInterface>

namespace net {

bool anyInterfaceOnline(const std::vector<InterfaceState>& interfaces) {
  for (const InterfaceState& i : interfaces) {
    if (i.up && !i.loopback && i.addresses > 0) return true;
  }
  return false;
}

bool SystemConnectionProbe::isOnline() {
  std::vector<InterfaceState> states;
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    const auto flags = i.flags();
    // Up can mean merely enabled, for instance with the cable unplugged, so running is required
    // too.
    states.push_back({flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning),
                      flags.testFlag(QNetworkInterface::IsLoopBack) || i.type() == QNetworkInterface::Loopback,
                      static_cast<int>(i.addressEntries().size())});
  }
  return anyInterfaceOnline(states);
}

}  // namespace net
