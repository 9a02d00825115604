#pragma once
#include <memory>
#include <string>

#include "metrics/metrics_address.h"
#include "metrics/pack_metrics.h"

namespace prometheus {
class Exposer;
}

namespace kxr::metrics {

// True when the HTTP server library was built with IPv6 (Debian 12's was not).
bool ServesIpv6();

// The HTTP endpoint /metrics, served by prometheus-cpp's exposer on a thread of its own for
// as long as this object lives.
class MetricsServer {
  public:
    // Binds to `at` and serves `metrics`; null with the reason in `error` when the address
    // cannot be bound ("Address already in use", "Cannot assign requested address").
    static std::unique_ptr<MetricsServer> Start(const MetricsAddress& at,
                                                const PackMetrics& metrics, std::string& error);
    ~MetricsServer();

    // The port bound (the free port chosen for port 0).
    int Port() const { return port_; }
    // "http://127.0.0.1:9464/metrics".
    std::string Url() const;

  private:
    MetricsServer() = default;
    std::unique_ptr<prometheus::Exposer> exposer_;
    MetricsAddress at_;
    int port_ = 0;
};

}  // namespace kxr::metrics
