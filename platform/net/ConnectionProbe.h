// ConnectionProbe.h - is this machine online?
//
// "Online" means what a desktop's own connection indicator means: some
// network interface other than loopback is up and has an address. Nothing
// is sent over the network; a server can still be unreachable.
#pragma once

#include <vector>

namespace net {

class ConnectionProbe {
 public:
  virtual ~ConnectionProbe() = default;
  virtual bool isOnline() = 0;
};

// What the decision needs to know of one interface.
struct InterfaceState {
  bool up = false;
  bool loopback = false;
  int addresses = 0;
};

bool anyInterfaceOnline(const std::vector<InterfaceState>& interfaces);

// Asks the operating system for its interfaces each time.
class SystemConnectionProbe final : public ConnectionProbe {
 public:
  bool isOnline() override;
};

}  // namespace net
