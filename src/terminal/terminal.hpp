// What other folders use of the terminal link: the protocol session, bulk
// reads, identity queries and the decoded users and punches.
#pragma once

#include "terminal/zk_protocol.hpp"
#include "terminal/terminal_text.hpp"
#include "terminal/zk_records.hpp"
