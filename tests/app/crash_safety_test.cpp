// A SIGKILL at any moment, while commands write or while the exit seal runs,
// loses no row whose write the program acknowledged: the next start finds
// every one of them.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "support/mt_invoke.hpp"
#include "support/temp_dir.hpp"

namespace mt {
namespace {

using namespace mt::testing;

json shift_input(int number) {
  return json{{"input",
               {{"name", "S" + std::to_string(number)},
                {"start_time", "08:00"},
                {"end_time", "16:00"},
                {"color", "#336699"},
                {"target", 1},
                {"sort_order", number}}},
              {"id", nullptr}};
}

std::set<std::string> stored_shift_names(Invoker& program) {
  const json reply = program.call("get_shift_defs");
  EXPECT_TRUE(reply.contains("ok")) << reply.dump();
  std::set<std::string> names;
  if (reply.contains("ok")) {
    for (const auto& shift : reply["ok"]) names.insert(shift["name"].get<std::string>());
  }
  return names;
}

// Sends `count` writes at once and reads replies until `wanted` more have
// succeeded (or every reply is in); the rest may still be running.
struct Writes {
  Invoker& program;
  int replies = 0;
  std::set<std::string> acknowledged{};

  void read_until(std::size_t wanted, int sent) {
    while (acknowledged.size() < wanted && replies < sent) {
      const json reply = program.next();
      if (reply.is_null()) return;
      ++replies;
      if (reply.contains("ok")) acknowledged.insert(reply["ok"]["name"].get<std::string>());
      else ADD_FAILURE() << reply.dump();
    }
  }
};

void send_writes(Invoker& program, int first, int count) {
  for (int k = first; k < first + count; ++k) {
    json request{{"cmd", "save_shift_def"}, {"args", shift_input(k)}, {"id", k}};
    program.send(request.dump());
  }
}

TEST(CrashSafety, AKillDuringWritesOrTheSealLosesNoAcknowledgedRow) {
  TempDir temp;
  std::set<std::string> acknowledged{};
  int next = 0;
  // Rounds alternate: a kill while writes are in flight, then a kill at some
  // point after end of input, while the seal may be running.
  for (int round = 0; round < 6; ++round) {
    Invoker program(temp.path());
    constexpr int kSent = 40;
    send_writes(program, next, kSent);
    next += kSent;
    Writes writes{program};
    writes.read_until(20 + round, kSent);
    if (round % 2 == 1) {
      // Let every write answer, then end input and kill somewhere in the
      // seal; the pause widens each round to land at different points.
      writes.read_until(kSent, kSent);
      program.end_input();
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
    }
    acknowledged.insert(writes.acknowledged.begin(), writes.acknowledged.end());
    program.kill_now();

    Invoker after(temp.path());
    const auto stored = stored_shift_names(after);
    for (const auto& name : acknowledged) EXPECT_TRUE(stored.count(name)) << "round " << round << " lost " << name;
    acknowledged.insert(stored.begin(), stored.end());
    EXPECT_EQ(after.finish(), 0);
  }
  EXPECT_GE(acknowledged.size(), 120u);
}

}  // namespace
}  // namespace mt
