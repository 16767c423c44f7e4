// What other folders use of the terminal link: the protocol session, bulk
// reads, identity queries, the decoded users and punches, and the terminal
// commands of the interface, network discovery, layout probing and the USB
// export files.
#pragma once

#include "terminal/capabilities.hpp"
#include "terminal/device.hpp"
#include "terminal/layout_probe.hpp"
#include "terminal/network_discovery.hpp"
#include "terminal/terminal_text.hpp"
#include "terminal/usb_import_commands.hpp"
#include "terminal/zk_protocol.hpp"
#include "terminal/zk_records.hpp"
