// What other folders use of the terminal link: the protocol session, bulk
// reads, identity queries, the decoded users and punches, and the terminal
// commands of the interface.
#pragma once

#include "terminal/capabilities.hpp"
#include "terminal/device.hpp"
#include "terminal/zk_protocol.hpp"
#include "terminal/terminal_text.hpp"
#include "terminal/zk_records.hpp"
