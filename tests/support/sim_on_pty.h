// The virtual instrument served on a pseudo-terminal from a thread of the
// test itself, so the test can look into the engine (memory, requests,
// transcript, firmware writes) while and after the tool talks to it.
//
//   lumo::sim::InstrumentOptions options;
//   options.mismatch_address = 0x80;
//   lumo::testing::SimOnPty sim(options);
//   port.OpenPort(sim.Path());
//   ...
//   auto rows = sim.WithEngine([](auto& e) { return e.WrittenRows(); });
//
// Every engine access goes through WithEngine, which holds the engine's lock.
#pragma once

#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "sim/pty_server.h"
#include "sim/virtual_instrument.h"

namespace lumo::testing {

class SimOnPty {
 public:
  explicit SimOnPty(sim::InstrumentOptions options = {}, int baud = 0)
      : engine_(std::move(options)), server_(engine_, mutex_, baud) {
    if (server_.Ok()) thread_ = std::thread([this] { server_.Run(); });
  }
  ~SimOnPty() {
    server_.Stop();
    if (thread_.joinable()) thread_.join();
  }
  SimOnPty(const SimOnPty&) = delete;
  SimOnPty& operator=(const SimOnPty&) = delete;

  bool Ok() const { return server_.Ok(); }
  const std::string& Error() const { return server_.Error(); }
  const std::string& Path() const { return server_.SlavePath(); }

  // Runs f(engine) under the engine's lock and returns what f returns. A
  // pending restart into the firmware is applied first.
  template <typename F>
  auto WithEngine(F&& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    engine_.Poll();
    return std::forward<F>(f)(engine_);
  }

 private:
  std::mutex mutex_;
  sim::VirtualInstrument engine_;
  sim::PtyServer server_;
  std::thread thread_;
};

}  // namespace lumo::testing
