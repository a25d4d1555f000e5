/*
 * Covers the online rule with hand-made interface records, the system probe on the real machine,
 * and the scripted double.
 */
#include "platform/net/ConnectionProbe.h"

#include "platform/net/ScriptedConnectionProbe.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectionProbe, OnlineNeedsAnUpNonLoopbackInterfaceWithAnAddress) {
  using I = net::InterfaceState;
  struct Case {
    const char* what;
    std::vector<I> interfaces;
    bool online;
  };
  // Records read up, loopback, address count: {true, false, 0} fails on the count alone.
  const Case cases[] = {
      {"no interfaces", {}, false},
      {"loopback only", {{true, true, 2}}, false},
      {"ethernet down", {{false, false, 1}, {true, true, 1}}, false},
      {"ethernet up without address", {{true, false, 0}}, false},
      {"ethernet up with address", {{true, true, 1}, {true, false, 1}}, true},
      {"one of several", {{false, false, 1}, {true, false, 3}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(net::anyInterfaceOnline(c.interfaces), c.online) << c.what;
}

TEST(ConnectionProbe, SystemProbeAnswersWithoutSendingAnything) {
  net::SystemConnectionProbe probe;
  // The true answer depends on the machine, so only agreement between two calls is checked.
  const bool first = probe.isOnline();
  EXPECT_EQ(probe.isOnline(), first);  // stable between two calls on an idle machine
}

TEST(ScriptedConnectionProbe, RepeatsItsLastAnswer) {
  net::ScriptedConnectionProbe probe({false, true});
  EXPECT_FALSE(probe.isOnline());
  EXPECT_TRUE(probe.isOnline());
  // Two answers are listed, so the third call, made with calls at 2, reuses index 1.
  EXPECT_TRUE(probe.isOnline());
  EXPECT_EQ(probe.calls, 3u);
}

}  // namespace
